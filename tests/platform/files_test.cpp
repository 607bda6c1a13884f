#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::ReadBytes;
using test::RecordingSink;
using test::TempDir;
using test::WriteBytes;

std::vector<uint8_t> Filled(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

class RecordFileTest : public ::testing::Test {
protected:
    TempDir dir;
    PathResolver paths{dir.Path()};
    RecordingSink sink;
};

TEST_F(RecordFileTest, MissingFileIsCreatedEmpty) {
    RecordFile f(sink, paths);
    f.Open("NEW.DAT", 10);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_TRUE(std::filesystem::exists(dir / "NEW.DAT"));
    EXPECT_EQ(std::filesystem::file_size(dir / "NEW.DAT"), 0u);
    EXPECT_EQ(f.RecordCount(), 0);
    EXPECT_TRUE(sink.numbers.empty());
}

TEST_F(RecordFileTest, BytesPastTheEndReadAsZero) {
    std::vector<uint8_t> bytes = Filled(10, 'A');
    bytes.insert(bytes.end(), 5, 'B');  // record 2 is cut after 5 bytes
    WriteBytes(dir / "CUT.DAT", bytes);
    RecordFile f(sink, paths);
    f.Open("CUT.DAT", 10);
    EXPECT_EQ(f.RecordCount(), 2) << "a trailing partial record counts";

    std::vector<uint8_t> rec = Filled(10, 0xEE);
    f.Read(2, rec);
    EXPECT_EQ(rec, (std::vector<uint8_t>{'B', 'B', 'B', 'B', 'B', 0, 0, 0, 0, 0}));
    f.Read(3, rec);
    EXPECT_EQ(rec, Filled(10, 0));
    f.Read(100000, rec);  // far past the read-ahead block
    EXPECT_EQ(rec, Filled(10, 0));
    f.Read(1, rec);
    EXPECT_EQ(rec, Filled(10, 'A'));
    EXPECT_EQ(ReadBytes(dir / "CUT.DAT").size(), 15u) << "reading must not grow the file";
}

TEST_F(RecordFileTest, WritesAreSeenByLaterReadsThroughTheReadAhead) {
    RecordFile f(sink, paths);
    f.Open("RA.DAT", 8);
    for (int k = 1; k <= 3; ++k) f.Write(k, Filled(8, static_cast<uint8_t>('0' + k)));
    std::vector<uint8_t> rec(8);
    f.Read(1, rec);  // fills the block, which reaches past the end of the file

    f.Write(2, Filled(8, 'x'));      // inside the file and the block
    f.Write(6, Filled(8, 'y'));      // grows the file, still inside the block
    f.Write(20000, Filled(8, 'z'));  // outside the block
    f.Read(2, rec);
    EXPECT_EQ(rec, Filled(8, 'x'));
    f.Read(6, rec);
    EXPECT_EQ(rec, Filled(8, 'y'));
    f.Read(5, rec);
    EXPECT_EQ(rec, Filled(8, 0)) << "the gap before a grown record";
    f.Read(20000, rec);
    EXPECT_EQ(rec, Filled(8, 'z'));
    f.Read(3, rec);
    EXPECT_EQ(rec, Filled(8, '3'));

    // Writing is immediate: another reader sees it without a close.
    const std::vector<uint8_t> onDisk = ReadBytes(dir / "RA.DAT");
    ASSERT_EQ(onDisk.size(), 20000u * 8);
    EXPECT_EQ(std::vector<uint8_t>(onDisk.begin() + 8, onDisk.begin() + 16), Filled(8, 'x'));
}

// A scan reads runs of records in place; every record of a run is what Read
// gives for it, also past the end of the file and after writes.
TEST_F(RecordFileTest, ReadAheadRunsAreTheRecordsReadWouldGive) {
    constexpr size_t Len = 104;
    std::vector<uint8_t> bytes;
    for (int k = 1; k <= 1500; ++k) bytes.resize(k * Len, static_cast<uint8_t>(k % 251));
    bytes.resize(bytes.size() - 50);  // the last record is cut
    WriteBytes(dir / "RUN.DAT", bytes);
    RecordFile f(sink, paths);
    f.Open("RUN.DAT", Len);
    f.Write(700, Filled(Len, 'w'));

    struct Case {
        int64_t from, most;
    };
    for (const Case c : {Case{1, 2000}, Case{1, 1}, Case{630, 5}, Case{1490, 40}, Case{1501, 3}, Case{90000, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " " << c.most);
        const std::span<const uint8_t> run = f.ReadAhead(c.from, c.most);
        ASSERT_EQ(run.size() % Len, 0u);
        const int64_t count = static_cast<int64_t>(run.size() / Len);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, c.most);
        const std::vector<uint8_t> got(run.begin(), run.end());
        for (int64_t i = 0; i < count; ++i) {
            std::vector<uint8_t> rec(Len);
            f.Read(c.from + i, rec);
            ASSERT_TRUE(std::equal(rec.begin(), rec.end(), got.begin() + i * Len)) << "record " << c.from + i;
        }
    }
    // A long scan from 1 covers every record in runs.
    int64_t seen = 0;
    for (int64_t n = 1; n <= 1500;) {
        const int64_t count = static_cast<int64_t>(f.ReadAhead(n, 1501 - n).size() / Len);
        n += count;
        seen += count;
    }
    EXPECT_EQ(seen, 1500);
    EXPECT_TRUE(sink.numbers.empty());
}

// A walk in an order of its own reads through a mapping of the whole file:
// the records Read gives without it, writes seen at once, a file grown or cut
// short by another program read as it now is (zero bytes past its end), and
// no fault.
TEST_F(RecordFileTest, MappedReadsGiveWhatReadGivesAcrossWritesGrowthAndACut) {
    constexpr size_t Len = 104;
    std::vector<uint8_t> bytes;
    for (int k = 1; k <= 3000; ++k) bytes.resize(k * Len, static_cast<uint8_t>(k % 251));
    WriteBytes(dir / "MAP.DAT", bytes);
    RecordFile f(sink, paths);
    f.Open("MAP.DAT", Len);
    f.BeginMappedReads();
    std::vector<uint8_t> rec(Len);
    for (int64_t n : {2999, 1, 1500, 3000, 7}) {
        f.Read(n, rec);
        EXPECT_EQ(rec, Filled(Len, static_cast<uint8_t>(n % 251))) << n;
    }
    f.Read(3001, rec);
    EXPECT_EQ(rec, Filled(Len, 0)) << "past the end";

    f.Write(1500, Filled(Len, 'w'));
    f.Write(3002, Filled(Len, 'g'));  // grows the file past the mapping
    f.Read(1500, rec);
    EXPECT_EQ(rec, Filled(Len, 'w'));
    f.Read(3002, rec);
    EXPECT_EQ(rec, Filled(Len, 'g'));

    // Another program cuts the file to 10 records under the mapping.
    const int fd = ::open((dir / "MAP.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 10 * Len), 0);
    ::close(fd);
    for (int64_t n : {2500, 1500, 11}) {
        f.Read(n, rec);
        EXPECT_EQ(rec, Filled(Len, 0)) << n;
    }
    f.Read(10, rec);
    EXPECT_EQ(rec, Filled(Len, 10));
    f.EndMappedReads();
    f.Read(3, rec);
    EXPECT_EQ(rec, Filled(Len, 3));
    EXPECT_TRUE(sink.numbers.empty());
}

// Scan tests records in place. What each test saw is kept without
// allocating (a test may be abandoned part-way when the file is cut short);
// a test may also cut the file itself, as another program could.
struct ScanProbe {
    static constexpr size_t Len = 104;
    std::vector<uint32_t> seen;  // first four bytes of each record tested
    size_t used = 0;
    uint32_t stopAt = 0;     // record mark that stops the scan (0: none)
    int cutFd = -1;          // when >= 0, the file is cut to cutTo bytes
    uint32_t cutWhenAt = 0;  // on reaching the record with this mark
    off_t cutTo = 0;

    static uint32_t Mark(const uint8_t* rec) {
        uint32_t m;
        std::memcpy(&m, rec, sizeof m);
        return m;
    }
    static bool Test(void* context, const uint8_t* rec) {
        auto& p = *static_cast<ScanProbe*>(context);
        const uint32_t mark = Mark(rec);
        if (p.cutFd >= 0 && mark == p.cutWhenAt) (void)::ftruncate(p.cutFd, p.cutTo);
        p.seen[p.used++] = mark;
        return p.stopAt != 0 && mark == p.stopAt;
    }
};

std::vector<uint8_t> MarkedRecords(uint32_t count) {
    std::vector<uint8_t> bytes(count * ScanProbe::Len);
    for (uint32_t k = 1; k <= count; ++k) {
        uint8_t* rec = bytes.data() + (k - 1) * ScanProbe::Len;
        std::memcpy(rec, &k, sizeof k);
        std::memset(rec + sizeof k, static_cast<int>(k % 251), ScanProbe::Len - sizeof k);
    }
    return bytes;
}

// A scan covers several mapped windows; it stops where the test says, sees
// the program's own writes and records added by another program, and reads
// records past the end, also those cut off under it, as zero bytes.
TEST_F(RecordFileTest, ScanTestsEveryRecordInOrderAsTheFileStands) {
    constexpr size_t Len = ScanProbe::Len;
    constexpr uint32_t Count = 30000;  // about three mapped windows
    struct Case {
        const char* what;
        uint32_t stopAt;
        int64_t most;
        uint32_t cutWhenAt;    // 0: not cut
        uint32_t keptRecords;  // records left after the cut
    };
    const Case cases[] = {
        {"whole file, no stop", 0, Count, 0, 0},
        {"stops in the third window", 25000, Count, 0, 0},
        {"past the end", 0, Count + 7, 0, 0},
        {"cut behind the scan", 0, Count, 12000, 9000},
        {"cut ahead within the window", 0, Count, 100, 150},
        {"cut to nothing, stop never found", 20000, Count, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir / "SCAN.DAT", MarkedRecords(Count));
        RecordFile f(sink, paths);
        f.Open("SCAN.DAT", Len);
        ScanProbe probe;
        probe.seen.resize(Count + 10);
        probe.stopAt = c.stopAt;
        const int other = ::open((dir / "SCAN.DAT").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        if (c.cutWhenAt != 0) {
            probe.cutFd = other;
            probe.cutWhenAt = c.cutWhenAt;
            probe.cutTo = static_cast<off_t>(c.keptRecords) * Len;
        }
        std::vector<uint8_t> last(Len, 0xEE);
        const RecordFile::ScanResult r = f.Scan(1, c.most, ScanProbe::Test, &probe, last);
        ::close(other);

        const uint32_t cut = c.cutWhenAt != 0 ? std::max(c.cutWhenAt, c.keptRecords) : Count;
        const int64_t expectLooked = c.stopAt != 0 && c.stopAt <= cut ? c.stopAt : c.most;
        EXPECT_EQ(r.looked, expectLooked);
        EXPECT_EQ(r.stopped, c.stopAt != 0 && c.stopAt <= cut);
        ASSERT_EQ(probe.used, static_cast<size_t>(expectLooked)) << "each record tested once";
        for (int64_t k = 1; k <= expectLooked; ++k) {
            // Before the cut a record has its own mark; once cut off, zero.
            const uint32_t want = k <= static_cast<int64_t>(std::min(cut, Count)) ? static_cast<uint32_t>(k) : 0;
            ASSERT_EQ(probe.seen[k - 1], want) << "record " << k;
        }
        std::vector<uint8_t> expectLast(Len, 0);
        if (expectLooked <= static_cast<int64_t>(std::min(cut, Count)))
            f.Read(expectLooked, expectLast);  // still in the file
        EXPECT_EQ(last, expectLast);
        EXPECT_TRUE(sink.numbers.empty());
    }
}

TEST_F(RecordFileTest, ScanSeesWritesAndGrowthBetweenItsRuns) {
    constexpr size_t Len = ScanProbe::Len;
    WriteBytes(dir / "GROW.DAT", MarkedRecords(20000));
    RecordFile f(sink, paths);
    f.Open("GROW.DAT", Len);
    ScanProbe probe;
    probe.seen.resize(30000);
    probe.stopAt = 100;
    std::vector<uint8_t> last(Len);
    ASSERT_TRUE(f.Scan(1, 20000, ScanProbe::Test, &probe, last).stopped);
    // A save from a shown match, in a window already mapped, and records
    // another program adds at the end.
    std::vector<uint8_t> saved(Len, 's');
    const uint32_t mark = 777777;
    std::memcpy(saved.data(), &mark, sizeof mark);
    f.Write(150, saved);
    const std::vector<uint8_t> more = MarkedRecords(25000);
    const int other = ::open((dir / "GROW.DAT").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::write(other, more.data() + 20000 * Len, 5000 * Len), static_cast<ssize_t>(5000 * Len));
    ::close(other);

    probe.stopAt = 0;
    const RecordFile::ScanResult r = f.Scan(101, 25000 - 100, ScanProbe::Test, &probe, last);
    EXPECT_EQ(r.looked, 24900);
    ASSERT_EQ(probe.used, 25000u);
    EXPECT_EQ(probe.seen[149], mark);
    EXPECT_EQ(probe.seen[24999], 25000u);
    EXPECT_EQ(ScanProbe::Mark(last.data()), 25000u);
    EXPECT_TRUE(sink.numbers.empty());
}

TEST_F(RecordFileTest, ScanOfAClosedFileIsError52) {
    RecordFile f(sink, paths);
    ScanProbe probe;
    probe.seen.resize(4);
    std::vector<uint8_t> last(ScanProbe::Len);
    EXPECT_ANY_THROW(f.Scan(1, 4, ScanProbe::Test, &probe, last));
    EXPECT_EQ(sink.numbers, std::vector<int>{err::BadFileNumber});
}

// The scan's SIGBUS handler takes only faults inside a scan: any other goes
// to the handling there was before, and still ends the program.
TEST(RecordFileDeathTest, BusErrorsOutsideAScanStillEndTheProgram) {
    TempDir dir;
    PathResolver paths{dir.Path()};
    RecordingSink sink;
    WriteBytes(dir / "B.DAT", MarkedRecords(100));
    EXPECT_EXIT(
        {
            RecordFile f(sink, paths);
            f.Open("B.DAT", ScanProbe::Len);
            ScanProbe probe;
            probe.seen.resize(100);
            std::vector<uint8_t> last(ScanProbe::Len);
            f.Scan(1, 100, ScanProbe::Test, &probe, last);
            const int fd = ::open((dir / "B.DAT").c_str(), O_RDWR | O_CLOEXEC);
            void* at = ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
            (void)::ftruncate(fd, 0);
            std::_Exit(static_cast<const volatile uint8_t*>(at)[100]);
        },
        // By SIGBUS itself, or by the handler that was there before the
        // scan's (a sanitizer's aborts): not a return from the fault.
        [](int status) { return WIFSIGNALED(status) && (WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT); },
        "");
}

TEST_F(RecordFileTest, ShortBufferIsWrittenAsAWholeRecordPaddedWithZeroBytes) {
    RecordFile f(sink, paths);
    f.Open("PAD.DAT", 6);
    f.Write(1, Filled(6, 'a'));
    f.Write(1, std::vector<uint8_t>{'b', 'b'});
    f.Write(2, Filled(9, 'c'));  // a longer buffer: only the record's bytes
    EXPECT_EQ(ReadBytes(dir / "PAD.DAT"), (std::vector<uint8_t>{'b', 'b', 0, 0, 0, 0, 'c', 'c', 'c', 'c', 'c', 'c'}));
}

TEST_F(RecordFileTest, RecordNumbersBelowOneAreError63) {
    RecordFile f(sink, paths);
    f.Open("R.DAT", 4);
    std::vector<uint8_t> rec(4);
    EXPECT_ANY_THROW(f.Read(0, rec));
    EXPECT_ANY_THROW(f.Write(-1, rec));
    EXPECT_EQ(sink.numbers, (std::vector<int>{err::BadRecordNumber, err::BadRecordNumber}));
    EXPECT_EQ(ReadBytes(dir / "R.DAT").size(), 0u);
}

TEST_F(RecordFileTest, UsingAClosedFileIsError52) {
    RecordFile f(sink, paths);
    EXPECT_ANY_THROW(f.ReadAhead(1, 10));
    EXPECT_EQ(sink.numbers, std::vector<int>{err::BadFileNumber});
    sink.numbers.clear();
    std::vector<uint8_t> rec(4);
    EXPECT_ANY_THROW(f.Read(1, rec));
    EXPECT_EQ(sink.numbers, std::vector<int>{err::BadFileNumber});
}

TEST_F(RecordFileTest, InjectedFaultIsReportedAndTheRetrySucceeds) {
    RecordingSink retrying(10);  // returns: the operation tries again
    FaultPlan faults;
    faults.FailWrite(2, err::DiskFull);
    faults.FailOpen(2, err::DiskNotReady);
    RecordFile f(retrying, paths, &faults);
    f.Open("F.DAT", 4);
    f.Write(1, Filled(4, '1'));
    f.Write(2, Filled(4, '2'));  // the plan's second write: fails once, then goes through
    f.Write(3, Filled(4, '3'));
    EXPECT_EQ(retrying.numbers, std::vector<int>{err::DiskFull});
    EXPECT_EQ(faults.writes, 4) << "three writes and one retry";
    EXPECT_EQ(ReadBytes(dir / "F.DAT"),
              (std::vector<uint8_t>{'1', '1', '1', '1', '2', '2', '2', '2', '3', '3', '3', '3'}));

    f.Open("G.DAT", 4);  // the plan's second open
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(retrying.numbers, (std::vector<int>{err::DiskFull, err::DiskNotReady}));
}

// Three whole records of 10 bytes ('1', '2', '3'), then a write of record
// `record` that fails after putting down `written` bytes (an injected
// fault), or that crosses a file-size limit `limit` bytes long.
struct FailedWrite {
    const char* what;
    int64_t record;
    size_t written;  // injected fault: bytes down before it fails
    rlim_t limit;    // 0: no limit, the fault fails the write
};

TEST_F(RecordFileTest, AFailedWriteLeavesWholeRecordsAndTheNextWriteSucceeds) {
    const FailedWrite cases[] = {
        {"fails before a byte is written", 4, 0, 0},
        {"fails after one byte", 4, 1, 0},
        {"fails after all but one byte", 4, 9, 0},
        {"fails far past the end", 9, 5, 0},
        {"crosses a file-size limit", 4, 0, 35},
        {"meets a file-size limit at the end", 4, 0, 30},
        {"crosses a file-size limit far past the end", 6, 0, 55},
    };
    for (const FailedWrite& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("F") + std::to_string(&c - cases) + ".DAT";
        RecordingSink trap;
        FaultPlan faults;
        RecordFile f(trap, paths, &faults);
        f.Open(name, 10);
        for (uint8_t r = 1; r <= 3; ++r) f.Write(r, Filled(10, static_cast<uint8_t>('0' + r)));
        const std::vector<uint8_t> before = ReadBytes(dir / name);
        {
            std::optional<test::FileSizeLimit> limit;
            if (c.limit != 0)
                limit.emplace(c.limit);
            else
                faults.FailWrite(1, err::DiskFull, c.written);
            EXPECT_ANY_THROW(f.Write(c.record, Filled(10, 'N')));
        }
        EXPECT_EQ(trap.numbers, std::vector<int>{err::DiskFull});
        EXPECT_EQ(ReadBytes(dir / name), before);
        EXPECT_EQ(f.RecordCount(), 3);
        std::vector<uint8_t> rec(10);
        f.Read(c.record, rec);
        EXPECT_EQ(rec, Filled(10, 0));

        // With room again the same write goes through and reads back whole.
        RecordingSink after;
        RecordFile g(after, paths);
        g.Open(name, 10);
        g.Write(c.record, Filled(10, 'N'));
        g.Read(c.record, rec);
        EXPECT_EQ(rec, Filled(10, 'N'));
        EXPECT_EQ(ReadBytes(dir / name).size(), static_cast<size_t>(c.record) * 10);
        EXPECT_TRUE(after.numbers.empty());
    }
}

TEST_F(RecordFileTest, OpenFailuresMapToTheProgramsNumbers) {
    {
        PathResolver missing(dir / "no-such-folder");
        RecordFile f(sink, missing);
        EXPECT_ANY_THROW(f.Open("CARDS.DAT", 4));
        EXPECT_FALSE(f.IsOpen());
    }
    {
        RecordFile f(sink, paths);
        EXPECT_ANY_THROW(f.Open("B:CARDS.DAT", 4));  // no drive B configured
    }
    {
        std::filesystem::create_directory(dir / "FOLDER.DAT");
        RecordFile f(sink, paths);
        EXPECT_ANY_THROW(f.Open("FOLDER.DAT", 4));
    }
    EXPECT_EQ(sink.numbers, (std::vector<int>{err::PathNotFound, err::PathNotFound, err::PathFileAccess}));
}

// Write protection. Root may write any file, so as root the open runs in a
// child process that gives up root first.
TEST_F(RecordFileTest, ReadOnlyFileIsError70) {
    WriteBytes(dir / "RO.DAT", Filled(4, 'r'));
    ASSERT_EQ(::chmod((dir / "RO.DAT").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    auto tryOpen = [this]() -> int {
        RecordingSink once;
        RecordFile f(once, paths);
        try {
            f.Open("RO.DAT", 4);
        } catch (const std::exception&) {}
        return once.numbers.empty() ? 0 : once.numbers.front();
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(tryOpen(), err::PermissionDenied);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(200);
        ::_exit(tryOpen());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 200) << "could not give up root";
    EXPECT_EQ(WEXITSTATUS(status), err::PermissionDenied);
    EXPECT_EQ(ReadBytes(dir / "RO.DAT"), Filled(4, 'r'));
}

TEST(PathResolverTest, DriveLettersNameTheirConfiguredFolders) {
    PathResolver paths("/work/here");
    paths.MapDrive('a', "/media/floppy");
    std::filesystem::path out;
    EXPECT_EQ(paths.Resolve("A:COINS.DAT", out), 0);
    EXPECT_EQ(out, std::filesystem::path("/media/floppy/COINS.DAT"));
    EXPECT_EQ(paths.Resolve("a:coins.dat", out), 0);
    EXPECT_EQ(out, std::filesystem::path("/media/floppy/coins.dat")) << "the name keeps its case";
    EXPECT_EQ(paths.Resolve("CARDS.DAT", out), 0);
    EXPECT_EQ(out, std::filesystem::path("/work/here/CARDS.DAT"));

    struct Case {
        const char* name;
        int error;
    };
    const Case refused[] = {
        {"B:COINS.DAT", err::PathNotFound}, {"", err::BadFileName},        {"A:", err::BadFileName},
        {"../X.DAT", err::BadFileName},     {"A:SUB/X", err::BadFileName}, {"X\\Y", err::BadFileName},
        {"..", err::BadFileName},           {"A:.", err::BadFileName},
    };
    for (const Case& c : refused) EXPECT_EQ(paths.Resolve(c.name, out), c.error) << c.name;
    EXPECT_EQ(paths.Resolve(std::string_view("A\0B", 3), out), err::BadFileName);
}

TEST_F(RecordFileTest, MappedDriveOpensInsideItsFolder) {
    std::filesystem::create_directory(dir / "floppy");
    paths.MapDrive('A', dir / "floppy");
    RecordFile f(sink, paths);
    f.Open("A:COINS.DAT", 4);
    f.Write(1, Filled(4, 'c'));
    EXPECT_EQ(ReadBytes(dir / "floppy" / "COINS.DAT"), Filled(4, 'c'));
    EXPECT_FALSE(std::filesystem::exists(dir / "COINS.DAT"));
}

TEST(FileSizeLimitTest, AWritePastTheLimitIsADiskFullErrorOnceTheSignalIsIgnored) {
    // In a child with a limit of 100 bytes: the write that crosses it either
    // ends the child with SIGXFSZ or, with the signal ignored as at program
    // start, is reported as error 61 and taken back.
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "signal ignored" : "signal left as it is");
        TempDir dir;
        PathResolver paths(dir.Path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            if (ignored) LetWritesPastTheSizeLimitFail();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 100;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            RecordingSink trap;
            RecordFile f(trap, paths);
            f.Open("L.DAT", 60);
            f.Write(1, Filled(60, '1'));
            try {
                f.Write(2, Filled(60, '2'));
            } catch (...) {}
            ::_exit(trap.numbers.size() == 1 ? trap.numbers[0] : 99);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (ignored) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), err::DiskFull);
            EXPECT_EQ(ReadBytes(dir / "L.DAT"), Filled(60, '1'));
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
    }
}

TEST(MapOsErrorTest, OperatingSystemErrorsBecomeProgramNumbers) {
    struct Case {
        int os, program;
    };
    const Case cases[] = {
        {0, 0},          {ENOENT, 76}, {ENOTDIR, 76},      {ELOOP, 76},  {EACCES, 70}, {EPERM, 70},  {EROFS, 70},
        {ETXTBSY, 70},   {ENOSPC, 61}, {EDQUOT, 61},       {EFBIG, 61},  {EIO, 72},    {ENXIO, 71},  {ENODEV, 71},
        {ENOMEDIUM, 71}, {EAGAIN, 71}, {ENAMETOOLONG, 64}, {EINVAL, 64}, {EILSEQ, 64}, {EMFILE, 67}, {ENFILE, 67},
        {EBADF, 52},     {EISDIR, 75}, {EEXIST, 75},       {EBUSY, 75},  {EPIPE, 57},  {ENOMEM, 57}, {ECONNRESET, 57},
    };
    for (const Case& c : cases) EXPECT_EQ(MapOsError(c.os), c.program) << "errno " << c.os;
}

TEST(TextFileTest, CreatesOrEmptiesAndEndsLinesWithCrLf) {
    TempDir dir;
    PathResolver paths(dir.Path());
    RecordingSink sink(10);
    FaultPlan faults;
    faults.FailWrite(2, err::DiskFull);
    test::WriteText(dir / "CARD.DOC", "old contents that must go");
    TextFile t(sink, paths, &faults);
    t.Create("CARD.DOC");
    t.WriteLine("FIRST");
    t.WriteLine("");  // fails once, written by the retry
    t.WriteLine("LAST");
    t.Close();
    const std::vector<uint8_t> bytes = ReadBytes(dir / "CARD.DOC");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "FIRST\r\n\r\nLAST\r\n");
    EXPECT_EQ(sink.numbers, std::vector<int>{err::DiskFull});
}

TEST(TextFileTest, ManyLinesArriveWholeAndInOrder) {
    TempDir dir;
    PathResolver paths(dir.Path());
    RecordingSink sink;
    TextFile t(sink, paths);
    t.Create("BIG.DOC");
    std::string expected;
    for (int i = 0; i < 20000; ++i) {  // several buffers' worth
        const std::string line = "LINE " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), '\xDB');
        t.WriteLine(line);
        expected += line + "\r\n";
    }
    t.Flush();
    const std::vector<uint8_t> flushed = ReadBytes(dir / "BIG.DOC");
    EXPECT_EQ(std::string(flushed.begin(), flushed.end()), expected) << "Flush hands every line over";
    t.WriteLine("END");
    t.Close();
    const std::vector<uint8_t> bytes = ReadBytes(dir / "BIG.DOC");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected + "END\r\n");
    EXPECT_TRUE(sink.numbers.empty());
}

TEST(TextFileTest, FullDiskAtFlushIsReportedUntilTheUserGivesUp) {
    TempDir dir;
    PathResolver paths(dir.Path());
    RecordingSink sink(3);  // two retries, then the user starts over
    TextFile t(sink, paths);
    t.Create("FULL.DOC");
    t.WriteLine("LINE");
    test::FileSizeLimit full(0);  // the file takes nothing more
    EXPECT_ANY_THROW(t.Flush());
    EXPECT_EQ(sink.numbers, (std::vector<int>{err::DiskFull, err::DiskFull, err::DiskFull}));
    t.CloseQuietly();  // the end of the program: no report, no throw
    EXPECT_FALSE(t.IsOpen());
}

}  // namespace
}  // namespace cardcat
