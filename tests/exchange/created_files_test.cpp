// The files the exchange creates (exports, backups, the duplicates report):
// the usual mode less the user's umask, and never through a link or into a
// FIFO at the name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ExchangeFixture.h"
#include "exchange/Backup.h"
#include "exchange/Csv.h"
#include "exchange/Duplicates.h"

namespace cardcat::test {
namespace {

// Sets the process's umask for the test and puts the old one back.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

struct Writer {
    const char* what;
    std::function<exchange::Result(const exchange::StoredCatalog&, const std::filesystem::path&)> write;
};

const Writer Writers[] = {
    {"export", [](const auto& cat, const auto& out) { return exchange::ExportCsv(cat, out); }},
    {"backup", [](const auto& cat, const auto& out) { return exchange::WriteBackup(cat, out); }},
    {"duplicates report",
     [](const auto& cat, const auto& out) { return exchange::WriteDuplicatesReport(cat, {}, out); }},
};

mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

TEST(CreatedFiles, TakeTheUsualModeLessTheUmask) {
    for (const Writer& w : Writers) {
        for (const mode_t mask : {mode_t{077}, mode_t{002}, mode_t{022}}) {
            TempDir dir;
            WriteCatalog(dir.Path(), 0, {{{{fld::Name, "ALAN"}}, StatusActive}}, {});
            Umask umask(mask);
            ASSERT_TRUE(w.write(Load(dir.Path()), dir / "OUT").Ok()) << w.what;
            EXPECT_EQ(ModeOf(dir / "OUT") & 07777, 0666 & ~mask) << w.what << " under umask " << std::oct << mask;
        }
    }
}

TEST(CreatedFiles, ALinkOrFifoAtTheNameIsReplacedNeverFollowedOrWaitedOn) {
    for (const Writer& w : Writers) {
        TempDir dir, elsewhere;
        WriteCatalog(dir.Path(), 0, {{{{fld::Name, "ALAN"}}, StatusActive}}, {});
        WriteText(elsewhere / "target", "KEEP");
        std::filesystem::create_symlink(elsewhere / "target", dir / "LINKED");
        ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0666), 0);
        for (const char* name : {"LINKED", "PIPE"}) {
            ASSERT_TRUE(w.write(Load(dir.Path()), dir / name).Ok()) << w.what << " " << name;
            EXPECT_TRUE(S_ISREG(ModeOf(dir / name))) << w.what << " " << name << ": a plain file in its place";
        }
        const std::vector<uint8_t> kept = ReadBytes(elsewhere / "target");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "KEEP") << w.what << ": the link's target is untouched";
    }
}

}  // namespace
}  // namespace cardcat::test
