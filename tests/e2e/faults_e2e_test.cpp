// The built program when the space for the catalog runs out: on a full file
// system (a small tmpfs; needs root and the right to mount, skipped
// otherwise) and under a file-size limit (`ulimit -f`, no root needed). The
// save that meets the end of the space shows "Your disk is full." and is
// taken back whole: no part of that entry is left in any file, every entry
// saved before is intact byte for byte, no journal is left, the program goes
// on, and once there is room the same entry number is saved whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Tmux.h"
#include "data/Bytes.h"
#include "data/Level.h"
#include "data/Mbf.h"
#include "data/Records.h"
#include "support/TestFiles.h"

namespace cardcat::e2e {
namespace {

using Bytes = std::vector<uint8_t>;

// 22 entries at DETAIL: the .DA2 file then ends 25 bytes short of 4,096, so
// entry 23 still fits in 4,096 bytes and entry 24 does not.
constexpr int kPrefilled = 22;
constexpr size_t kLimit = 4096;

// The parts a save of a form with only NAME typed writes.
MainPart MainWithName(const std::string& name) {
    MainPart r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = (i >= 34 && i < 39) ? 0 : ' ';
    SetText(r, mainpart::Name, name);
    SetWord(r, mainpart::Status.offset, StatusActive);
    return r;
}
InvestorPart BlankInvestor() {
    InvestorPart r{};
    r.fill(' ');
    SetWord(r, investorpart::Status.offset, StatusActive);
    return r;
}
DetailPart BlankDetail() {
    DetailPart r{};
    r.fill(' ');
    SetWord(r, detailpart::Status.offset, StatusActive);
    return r;
}

std::string NameOf(int entry) { return "PLAYER " + std::to_string(entry); }

template <size_t N>
void Append(Bytes& file, const std::array<uint8_t, N>& rec) {
    file.insert(file.end(), rec.begin(), rec.end());
}

// What the catalog files must hold for entries 1..n.
struct Catalog {
    Bytes dat, da2, da3;
    explicit Catalog(int n) {
        for (int e = 1; e <= n; ++e) {
            Append(dat, MainWithName(NameOf(e)));
            Append(da2, BlankInvestor());
            Append(da3, BlankDetail());
        }
    }
};

// A catalog of kPrefilled entries at DETAIL, LastEntryNumber kPrefilled.
void WritePrefilledCatalog(const std::filesystem::path& dir) {
    const Catalog c(kPrefilled);
    test::WriteBytes(dir / "CARDS.DAT", c.dat);
    test::WriteBytes(dir / "CARDS.DA2", c.da2);
    test::WriteBytes(dir / "CARDS.DA3", c.da3);
    Bytes mdr(5 * MasterRecordSize, 0);
    SetWord(mdr, 0, LevelCodeDetail);
    const auto last = DoubleToMbfDouble(kPrefilled);
    std::copy(last.begin(), last.end(), mdr.begin() + 2);
    test::WriteBytes(dir / "CARDS.MDR", mdr);
    Bytes bms(2 * SettingsRecordSize, 0);
    SetWord(bms, 0, 7);
    SetText(bms, FieldPlace{4, 14}, "CARDS.DAT");
    test::WriteBytes(dir / "CARDCAT.BMS", bms);
}

// The number after "ENTRY:" on the screen, or -1.
long ShownEntry(const Tmux::Lines& rows) {
    for (const std::string& row : rows) {
        const size_t at = row.find("ENTRY:");
        if (at == std::string::npos) continue;
        size_t i = at + 6;
        while (i < row.size() && row[i] == ' ') ++i;
        long n = 0;
        bool any = false;
        for (; i < row.size() && row[i] >= '0' && row[i] <= '9'; ++i, any = true) n = n * 10 + (row[i] - '0');
        if (any) return n;
    }
    return -1;
}

// Shows the entry screen and saves entries with only NAME typed, from the
// number it offers, until the screen shows something else than the next
// number. Returns the number of the save that did not end on the next entry.
long SaveUntilStopped(Tmux& t, long first, long last) {
    t.SendKeys({"1"});
    EXPECT_TRUE(t.WaitFor([&](const Tmux::Lines& r) { return ShownEntry(r) == first; })) << t.Screen();
    for (long e = first; e <= last; ++e) {
        t.SendText(NameOf(static_cast<int>(e)));
        t.SendKeys({"F5"});
        const bool next = t.WaitFor([&](const Tmux::Lines& r) {
            return ShownEntry(r) == e + 1 || r[0].find("Your disk is full.") != std::string::npos;
        });
        EXPECT_TRUE(next) << t.Screen();
        if (!next || ShownEntry(t.Capture()) != e + 1) return e;
    }
    return last + 1;
}

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
        work = dir.Path() / "disk";
        std::filesystem::create_directory(work);
    }
    void TearDown() override {
        if (mounted) ::umount2(work.c_str(), MNT_DETACH);
    }
    std::unique_ptr<Tmux> Start(const std::string& prefix = "") {
        auto t = std::make_unique<Tmux>(
            prefix + std::string(CARDCAT_PATH) + "; echo \"EXIT=$?\"; read x",
            TmuxOptions().Workdir(work.string()).Env("XDG_CONFIG_HOME", (dir.Path() / "config").string()));
        EXPECT_TRUE(t->Running()) << t->Error();
        EXPECT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
        return t;
    }
    Bytes File(const std::string& name) const { return test::ReadBytes(work / name); }

    // The run that meets the end of the space, then what it must leave.
    void SaveIntoTheFault(const std::string& prefix) {
        auto t = Start(prefix);
        const long stopped = SaveUntilStopped(*t, kPrefilled + 1, kPrefilled + 2);
        EXPECT_EQ(stopped, kPrefilled + 2);
        EXPECT_EQ(t->Row(1), " Your disk is full.  If you are using floppies, you should start using") << t->Screen();
        EXPECT_EQ(t->Row(2), "another floppy.  If you are using a hard disk, you will need to");
        ASSERT_TRUE(t->WaitForRow(5, "Push any key to start over...")) << t->Screen();
        // Still answering: the key starts over at the menu, Escape ends the program.
        t->SendKeys({"Enter"});
        ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
        t->SendKeys({"Escape"});
        ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();

        // Entry 24: its .DAT part was written before the .DA2 write failed
        // and was taken back with it; every file ends with entry 23, whole.
        const Catalog want(kPrefilled + 1);
        EXPECT_EQ(File("CARDS.DAT"), want.dat);
        EXPECT_EQ(File("CARDS.DA2"), want.da2);
        EXPECT_EQ(File("CARDS.DA3"), want.da3);
        EXPECT_EQ(File("CARDS.MDR").size() % MasterRecordSize, 0u);
        EXPECT_EQ(File("CARDCAT.BMS").size() % SettingsRecordSize, 0u);
        EXPECT_FALSE(std::filesystem::exists(work / "CARDS.JNL"));
    }

    // With room again: entry 24, of which nothing was kept, is offered and
    // saved whole.
    void SaveWithRoomAgain() {
        auto t = Start();
        EXPECT_EQ(SaveUntilStopped(*t, kPrefilled + 2, kPrefilled + 2), kPrefilled + 3);
        t->SendKeys({"Escape"});
        ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
        t->SendKeys({"Escape"});
        ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
        const Bytes dat = File("CARDS.DAT"), da2 = File("CARDS.DA2"), da3 = File("CARDS.DA3");
        const int n = kPrefilled + 2;
        ASSERT_EQ(dat.size(), n * MainPartSize);
        ASSERT_EQ(da2.size(), n * InvestorPartSize);
        ASSERT_EQ(da3.size(), n * DetailPartSize);
        const MainPart main = MainWithName(NameOf(n));
        const InvestorPart investor = BlankInvestor();
        const DetailPart detail = BlankDetail();
        EXPECT_TRUE(std::equal(main.begin(), main.end(), dat.end() - MainPartSize));
        EXPECT_TRUE(std::equal(investor.begin(), investor.end(), da2.end() - InvestorPartSize));
        EXPECT_TRUE(std::equal(detail.begin(), detail.end(), da3.end() - DetailPartSize));
        const Catalog before(kPrefilled + 1);
        EXPECT_TRUE(std::equal(before.da2.begin(), before.da2.end(), da2.begin()));
    }

    test::TempDir dir;
    std::filesystem::path work;
    bool mounted = false;
};

TEST_F(FaultsTest, AFileSizeLimitEndsASaveAsAFullDiskAndLosesNothing) {
    WritePrefilledCatalog(work);
    // A soft limit of 4,096 bytes on every file the program writes.
    SaveIntoTheFault("prlimit --fsize=" + std::to_string(kLimit) + ": ");
    SaveWithRoomAgain();
}

TEST_F(FaultsTest, AFullFileSystemEndsASaveAndLosesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root to mount; the full-disk drill is skipped";
    if (::mount("tmpfs", work.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); the full-disk drill is skipped";
    }
    mounted = true;
    WritePrefilledCatalog(work);
    // Fill every page that is left but one, for the save's journal: the
    // files then grow only within the pages they have, and .DA2 has room for
    // entry 23 and not for 24.
    {
        std::ofstream ballast(work / "BALLAST", std::ios::binary);
        const std::string block(512, 'x');
        while (ballast.write(block.data(), static_cast<std::streamsize>(block.size())) && ballast.flush()) {}
    }
    std::filesystem::resize_file(work / "BALLAST", std::filesystem::file_size(work / "BALLAST") / 4096 * 4096 - 4096);
    SaveIntoTheFault("");
    std::filesystem::remove(work / "BALLAST");
    SaveWithRoomAgain();
}

}  // namespace
}  // namespace cardcat::e2e
