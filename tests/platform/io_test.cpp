#include "platform/Io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t m) : old_(::umask(m)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(IoOpen, CreatedFilesHaveTheUsualModeLessTheUmask) {
    TempDir dir;
    for (mode_t mask : {mode_t{077}, mode_t{002}}) {
        Umask um(mask);
        const auto file = dir / ("NEW" + std::to_string(mask) + ".DAT");
        io::Fd fd;
        ASSERT_EQ(io::OpenReadWrite(file, fd, io::Create::IfMissing), 0);
        EXPECT_EQ(ModeOf(file), 0666 & ~mask);

        // A temporary for a new name has the same; one that replaces a file
        // takes the mode of the file it replaces.
        io::Fd tmp;
        std::filesystem::path made;
        ASSERT_EQ(io::CreateTemporary(dir / "FRESH.NDX", tmp, made), 0);
        EXPECT_EQ(ModeOf(made), 0666 & ~mask);
        ::chmod(file.c_str(), 0640);
        ASSERT_EQ(io::CreateTemporary(file, tmp, made), 0);
        EXPECT_EQ(ModeOf(made), 0640u);
        EXPECT_TRUE(io::IsTemporaryFor(made.filename().string(), file.filename().string()));
    }
}

TEST(IoOpen, NamesThatAreNotPlainFilesAreRefusedWithoutWaiting) {
    TempDir dir;
    WriteBytes(dir / "ELSEWHERE", {1, 2, 3});
    std::filesystem::create_symlink(dir / "ELSEWHERE", dir / "LINK.DAT");
    ASSERT_EQ(::mkfifo((dir / "PIPE.DAT").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "FOLDER.DAT");

    io::Fd fd;
    // Creating through a planted link would write wherever it points.
    EXPECT_NE(io::OpenReadWrite(dir / "LINK.DAT", fd, io::Create::IfMissing), 0);
    EXPECT_EQ(ReadBytes(dir / "ELSEWHERE"), (std::vector<uint8_t>{1, 2, 3}));
    // A FIFO would block the open; a folder is no file.
    EXPECT_EQ(io::OpenReadWrite(dir / "PIPE.DAT", fd, io::Create::IfMissing), err::PathFileAccess);
    EXPECT_EQ(io::OpenRead(dir / "PIPE.DAT", fd), err::PathFileAccess);
    EXPECT_EQ(io::OpenRead(dir / "FOLDER.DAT", fd), err::PathFileAccess);
    EXPECT_FALSE(fd.IsOpen());
    // Missing: a file in a folder that exists, or a path that does not.
    EXPECT_EQ(io::OpenRead(dir / "NONE.DAT", fd), err::FileNotFound);
    EXPECT_EQ(io::OpenRead(dir / "NO" / "NONE.DAT", fd), err::PathNotFound);
    EXPECT_EQ(io::OpenRead(dir / "NONE.DAT", fd, true), 0);
    EXPECT_FALSE(fd.IsOpen());
}

TEST(IoTemporary, NamesAreRecognisedOnlyForTheirTarget) {
    EXPECT_TRUE(io::IsTemporaryFor("CARDS.DAT~aB3xY9", "CARDS.DAT"));
    EXPECT_FALSE(io::IsTemporaryFor("CARDS.DAT~aB3xY", "CARDS.DAT"));    // too short
    EXPECT_FALSE(io::IsTemporaryFor("CARDS.DAT~aB3xY9Z", "CARDS.DAT"));  // too long
    EXPECT_FALSE(io::IsTemporaryFor("CARDS.DA2~aB3xY9", "CARDS.DAT"));   // another file's
    EXPECT_FALSE(io::IsTemporaryFor("CARDS.DAT~aB3.Y9", "CARDS.DAT"));   // not letters
    EXPECT_FALSE(io::IsTemporaryFor("CARDS.DAT.aB3xY9", "CARDS.DAT"));   // no mark
}

// A guard that records what it saw and refuses the n-th write.
struct CountingGuard final : io::WriteGuard {
    std::vector<std::string>* log;
    std::string name;
    int refuseAt = 0;
    int seen = 0;
    int BeforeWrite(int, int64_t offset, size_t size) override {
        log->push_back(name + "@" + std::to_string(offset) + "+" + std::to_string(size));
        return ++seen == refuseAt ? err::DiskFull : 0;
    }
};

TEST(IoWrite, GuardsSeeEveryPositionedWriteOutermostFirstAndMayRefuseIt) {
    TempDir dir;
    io::Fd fd;
    ASSERT_EQ(io::OpenReadWrite(dir / "F.DAT", fd, io::Create::IfMissing), 0);
    std::vector<std::string> log;
    CountingGuard outer, inner;
    outer.log = inner.log = &log;
    outer.name = "outer";
    inner.name = "inner";
    inner.refuseAt = 2;
    {
        io::GuardWrites a(outer);
        io::GuardWrites b(inner);
        EXPECT_EQ(io::WriteAt(fd.Get(), "abc", 3, 0), 0);
        EXPECT_EQ(io::WriteAt(fd.Get(), "xyz", 3, 3), err::DiskFull);
        EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_EQ(io::WriteAt(fd.Get(), "de", 2, 3), 0);  // no guard any more
    EXPECT_EQ(log, (std::vector<std::string>{"outer@0+3", "inner@0+3", "outer@3+3", "inner@3+3"}));
    EXPECT_EQ(ReadBytes(dir / "F.DAT"), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
}

// A store through a writable mapping is a write like any other: the guards
// see it first and may refuse it (then nothing is stored), and it is in the
// file at once. Where the store faults, because the file was cut short under
// the mapping, the bytes still reach the file, by a plain write.
TEST(IoWrite, AMappedWritePassesTheGuardsAndSurvivesTheFileCutShortUnderIt) {
    TempDir dir;
    WriteBytes(dir / "M.NDX", std::vector<uint8_t>(8192, '.'));
    io::Fd fd;
    ASSERT_EQ(io::OpenReadWrite(dir / "M.NDX", fd, io::Create::No), 0);
    io::ClaimBusErrors();
    void* at = ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    ASSERT_NE(at, MAP_FAILED);
    auto* map = static_cast<uint8_t*>(at);
    std::vector<std::string> log;
    CountingGuard guard;
    guard.log = &log;
    guard.name = "g";
    guard.refuseAt = 2;
    {
        io::GuardWrites g(guard);
        EXPECT_EQ(io::WriteMapped(fd.Get(), map + 4096, "abc", 3, 4096), 0);
        EXPECT_EQ(io::WriteMapped(fd.Get(), map + 10, "xyz", 3, 10), err::DiskFull);
        EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"g@4096+3", "g@10+3"}));
    std::vector<uint8_t> want(8192, '.');
    want[4096] = 'a', want[4097] = 'b', want[4098] = 'c';
    EXPECT_EQ(ReadBytes(dir / "M.NDX"), want);  // by another route than the mapping

    // Another program cuts the file to its first page: the second page of
    // the mapping no longer has a page of the file behind it.
    ASSERT_EQ(::ftruncate(fd.Get(), 4096), 0);
    EXPECT_EQ(io::WriteMapped(fd.Get(), map + 4100, "def", 3, 4100), 0);
    want.resize(4103);
    want[4100] = 'd', want[4101] = 'e', want[4102] = 'f';
    for (size_t i = 4096; i < 4100; ++i) want[i] = 0;  // the hole the write left
    EXPECT_EQ(ReadBytes(dir / "M.NDX"), want);
    ::munmap(at, 8192);
}

TEST(IoWrite, TheFaultPlanCountsWritesAndRenames) {
    TempDir dir;
    FaultPlan faults;
    io::Fd fd;
    ASSERT_EQ(io::OpenReadWrite(dir / "A", fd, io::Create::IfMissing, &faults), 0);
    faults.FailWrite(2, err::DiskMedia);
    EXPECT_EQ(io::WriteAt(fd.Get(), "1", 1, 0, &faults), 0);
    EXPECT_EQ(io::WriteStream(fd.Get(), "2", 1, &faults), err::DiskMedia);
    EXPECT_EQ(io::WriteAt(fd.Get(), "3", 1, 1, &faults), 0);
    EXPECT_EQ(faults.writes, 3);

    faults.FailRename(2, err::PermissionDenied);
    WriteBytes(dir / "B", {9});
    EXPECT_EQ(io::Rename(dir / "A", dir / "C", &faults), 0);
    EXPECT_EQ(io::Rename(dir / "B", dir / "D", &faults), err::PermissionDenied);
    EXPECT_TRUE(std::filesystem::exists(dir / "B"));
    EXPECT_EQ(io::Rename(dir / "B", dir / "D", &faults), 0);
    EXPECT_EQ(ReadBytes(dir / "D"), (std::vector<uint8_t>{9}));
    EXPECT_EQ(io::Rename(dir / "NONE", dir / "E"), err::PathNotFound);
}

TEST(IoWrite, SizeTruncateAndSyncWork) {
    TempDir dir;
    io::Fd fd;
    ASSERT_EQ(io::OpenReadWrite(dir / "A", fd, io::Create::IfMissing), 0);
    ASSERT_EQ(io::WriteAt(fd.Get(), "hello", 5, 10), 0);
    int64_t size = 0;
    ASSERT_EQ(io::FileSize(fd.Get(), size), 0);
    EXPECT_EQ(size, 15);
    ASSERT_EQ(io::Truncate(fd.Get(), 12), 0);
    uint8_t buf[8];
    size_t got = 0;
    ASSERT_EQ(io::ReadAt(fd.Get(), buf, sizeof buf, 9, got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buf[1], 'h');
    EXPECT_EQ(io::Sync(fd.Get()), 0);
    EXPECT_EQ(io::SyncFolder(dir.Path()), 0);
    EXPECT_EQ(io::Remove(dir / "A"), 0);
    EXPECT_EQ(io::Remove(dir / "A"), 0);  // already gone
}

TEST(IoWords, EveryErrorNumberHasWords) {
    EXPECT_EQ(ErrorWords(61), "the disk is full");
    EXPECT_EQ(ErrorWords(70), "permission denied");
    EXPECT_EQ(ErrorWords(76), "path not found");
    EXPECT_EQ(ErrorWords(9999), "a file error");
    for (int e : {5, 25, 27, 52, 53, 57, 61, 63, 64, 67, 70, 71, 72, 75, 76})
        EXPECT_NE(ErrorWords(e), "a file error") << e;
}

}  // namespace
}  // namespace cardcat
