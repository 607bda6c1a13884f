// The files the exchange creates (exports, backups, the duplicates report):
// the usual mode less the user's umask, and never through a link or into a
// FIFO at the name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// A link at the name is replaced by the new file, never written through; a
// FIFO, a device or a folder there is no file of the user's and is refused
// without waiting, with nothing written (a backup to /dev/null must not
// turn the device into a file).
TEST(CreatedFiles, ALinkAtTheNameIsReplacedAndAFifoOrDeviceRefused) {
    for (const Writer& w : Writers) {
        TempDir dir, elsewhere;
        WriteCatalog(dir.Path(), 0, {{{{fld::Name, "ALAN"}}, StatusActive}}, {});
        WriteText(elsewhere / "target", "KEEP");
        std::filesystem::create_symlink(elsewhere / "target", dir / "LINKED");
        ASSERT_TRUE(w.write(Load(dir.Path()), dir / "LINKED").Ok()) << w.what;
        EXPECT_TRUE(S_ISREG(ModeOf(dir / "LINKED"))) << w.what << ": a plain file in its place";
        const std::vector<uint8_t> kept = ReadBytes(elsewhere / "target");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "KEEP") << w.what << ": the link's target is untouched";

        ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0666), 0);
        std::filesystem::create_directory(dir / "FOLDER");
        std::vector<std::filesystem::path> names{dir / "PIPE", dir / "FOLDER"};
        // A null device of the test's own (only root may make one): never the
        // system's, which a fault here would turn into a file.
        if (::mknod((dir / "NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) names.push_back(dir / "NULL");
        for (const std::filesystem::path& name : names) {
            const exchange::Result r = w.write(Load(dir.Path()), name);
            EXPECT_EQ(r.outcome, exchange::Outcome::Failed) << w.what << " " << name;
            EXPECT_NE(r.message.find("path or file access error"), std::string::npos) << r.message;
        }
        EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "PIPE"))) << w.what;
        if (names.size() == 3) {
            EXPECT_TRUE(S_ISCHR(ModeOf(dir / "NULL"))) << w.what;
        }
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path() << ": a temporary left";
    }
}

}  // namespace
}  // namespace cardcat::test
