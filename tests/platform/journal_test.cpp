#include "platform/Journal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/CatalogLock.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Writes through the file seam, as the record files and the index engine do.
void WriteThrough(const std::filesystem::path& p, int64_t offset, std::string_view text) {
    io::Fd fd;
    ASSERT_EQ(io::OpenReadWrite(p, fd, io::Create::IfMissing), 0);
    ASSERT_EQ(io::WriteAt(fd.Get(), text.data(), text.size(), offset), 0);
}

bool Exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

// A change over two files: an overwrite, an append, a file created.
struct TwoFiles {
    TempDir dir;
    std::filesystem::path a = dir / "CARDS.DAT", b = dir / "CARDS.DA2", c = dir / "CARDS.DA3";
    TwoFiles() {
        WriteBytes(a, Bytes("AAAAAAAAAA"));
        WriteBytes(b, Bytes("BBBB"));
    }
    void Change(Journal& j) {
        ASSERT_EQ(j.Begin("save"), 0);
        ASSERT_EQ(j.Track(a), 0);
        ASSERT_EQ(j.Track(b), 0);
        ASSERT_EQ(j.Track(c), 0);
        WriteThrough(a, 2, "xyz");       // kept by the guard
        WriteThrough(a, 8, "12345");     // old bytes 8..9, then an append
        WriteThrough(b, 0, "bbbbbbbb");  // overwrite and append
        WriteThrough(c, 0, "new");       // a file that was not there
        WriteThrough(a, 3, "QQ");        // a region partly kept already
    }
    void ExpectOld() {
        EXPECT_EQ(ReadBytes(a), Bytes("AAAAAAAAAA"));
        EXPECT_EQ(ReadBytes(b), Bytes("BBBB"));
        EXPECT_FALSE(Exists(c));
    }
};

// Regions kept out of order, overlapping and touching, some with the bytes
// the caller read itself: a rollback gives back every original byte once.
TEST(Journal, ManyScatteredRegionsRollBackToTheOriginal) {
    TempDir dir;
    const auto file = dir / "CARDS.DAT";
    std::vector<uint8_t> original(4096);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>('a' + i % 26);
    WriteBytes(file, original);
    Journal j(JournalPathFor(file));
    ASSERT_EQ(j.Begin("revalue"), 0);
    ASSERT_EQ(j.Track(file), 0);
    const int64_t regions[][2] = {{3000, 8}, {100, 8}, {108, 4}, {96, 6}, {2000, 10}, {2005, 20}, {0, 1}, {4090, 6}};
    for (size_t i = 0; i < std::size(regions); ++i) {
        const auto [at, size] = regions[i];
        if (i % 2)
            ASSERT_EQ(j.Keep(file, at, static_cast<size_t>(size)), 0);
        else
            ASSERT_EQ(
                j.KeepBytes(file, at, std::span(original).subspan(static_cast<size_t>(at), static_cast<size_t>(size))),
                0);
    }
    ASSERT_EQ(j.Flush(), 0);
    for (const auto& [at, size] : regions) WriteThrough(file, at, std::string(static_cast<size_t>(size), '#'));
    WriteThrough(file, 1000, "unkept: the guard keeps it");
    ASSERT_NE(ReadBytes(file), original);
    ASSERT_EQ(j.RollBack(), 0);
    EXPECT_EQ(ReadBytes(file), original);
    EXPECT_FALSE(Exists(JournalPathFor(file)));
}

TEST(Journal, CommitKeepsTheChangeAndRemovesTheJournal) {
    TwoFiles f;
    Journal j(JournalPathFor(f.a));
    EXPECT_EQ(j.Path(), f.dir / "CARDS.JNL");
    f.Change(j);
    EXPECT_TRUE(Exists(j.Path()));
    ASSERT_EQ(j.Commit(), 0);
    EXPECT_FALSE(Exists(j.Path()));
    EXPECT_EQ(ReadBytes(f.a), Bytes("AAxQQAAA12345"));
    EXPECT_EQ(ReadBytes(f.b), Bytes("bbbbbbbb"));
    EXPECT_EQ(ReadBytes(f.c), Bytes("new"));
    // Writes after the change are not journalled.
    WriteThrough(f.a, 0, "Z");
    EXPECT_FALSE(Exists(j.Path()));
}

TEST(Journal, RollBackAndRecoveryPutEveryByteBack) {
    {
        TwoFiles f;
        Journal j(JournalPathFor(f.a));
        f.Change(j);
        ASSERT_EQ(j.RollBack(), 0);
        f.ExpectOld();
        EXPECT_FALSE(Exists(j.Path()));
    }
    {
        // A change abandoned (the program killed): the next start's recovery.
        TwoFiles f;
        const pid_t child = ::fork();
        if (child == 0) {
            Journal j(JournalPathFor(f.a));
            f.Change(j);
            ::_exit(0);  // no destructor, no rollback
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(Exists(f.dir / "CARDS.JNL"));
        JournalRecovery r;
        ASSERT_EQ(RecoverJournal(f.dir / "CARDS.JNL", r), 0);
        EXPECT_TRUE(r.found);
        EXPECT_TRUE(r.rolledBack);
        EXPECT_EQ(r.what, "save");
        f.ExpectOld();
        EXPECT_FALSE(Exists(f.dir / "CARDS.JNL"));
        // Nothing to do the second time.
        ASSERT_EQ(RecoverJournal(f.dir / "CARDS.JNL", r), 0);
        EXPECT_FALSE(r.found);
    }
    {
        // A Journal that goes with its change open takes it back.
        TwoFiles f;
        {
            Journal j(JournalPathFor(f.a));
            f.Change(j);
        }
        f.ExpectOld();
    }
}

// The record format as written down, with a CRC-32 computed bit by bit:
// a journal made by hand is rolled back, and one that the journal itself
// writes checks out the same way (a faster CRC must give the same numbers).
uint32_t BitwiseCrc32(const std::vector<uint8_t>& data, uint32_t seed) {
    uint32_t crc = ~seed;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::vector<uint8_t> Record(char type, const std::vector<uint8_t>& payload, uint32_t seed) {
    std::vector<uint8_t> r{static_cast<uint8_t>(type)};
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(payload.size() >> (8 * i)));
    r.insert(r.end(), payload.begin(), payload.end());
    const uint32_t crc = BitwiseCrc32(r, seed);
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return r;
}

void PutLe(std::vector<uint8_t>& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(Journal, TheRecordChecksAreTheCrc32OfTheFormat) {
    EXPECT_EQ(BitwiseCrc32(Bytes("123456789"), 0), 0xCBF43926u);  // the check value of CRC-32
    TempDir dir;
    const auto file = dir.Path() / "CARDS.DAT";
    WriteBytes(file, Bytes("NEW BYTES AND MORE OF THE FILE THAN EIGHT BYTES"));
    constexpr uint32_t kChange = 0x1234abcd;
    std::vector<uint8_t> header = Bytes("CARDCAT JOURNAL 1\n");
    PutLe(header, kChange, 4);
    const std::vector<uint8_t> what = Bytes("save");
    header.insert(header.end(), what.begin(), what.end());
    std::vector<uint8_t> image;
    PutLe(image, 9, 2);
    const std::vector<uint8_t> name = Bytes("CARDS.DAT"), old = Bytes("OLD");
    image.insert(image.end(), name.begin(), name.end());
    PutLe(image, 0, 8);
    PutLe(image, old.size(), 4);
    image.insert(image.end(), old.begin(), old.end());
    std::vector<uint8_t> journal = Record('H', header, 0);
    const std::vector<uint8_t> rec = Record('I', image, kChange);
    journal.insert(journal.end(), rec.begin(), rec.end());
    WriteBytes(JournalPathFor(file), journal);
    JournalRecovery r;
    ASSERT_EQ(RecoverJournal(JournalPathFor(file), r), 0);
    EXPECT_TRUE(r.rolledBack);
    EXPECT_EQ(ReadBytes(file), Bytes("OLD BYTES AND MORE OF THE FILE THAN EIGHT BYTES"));

    // The journal's own records, long and short, pass the same check.
    {
        Journal j(JournalPathFor(file));
        ASSERT_EQ(j.Begin("save"), 0);
        ASSERT_EQ(j.Keep(file, 0, 47), 0);
        ASSERT_EQ(j.Flush(), 0);
        const std::vector<uint8_t> written = ReadBytes(JournalPathFor(file));
        size_t at = 0, records = 0;
        uint32_t seed = 0;
        while (at + 9 <= written.size()) {
            size_t n = 0;
            for (int i = 0; i < 4; ++i) n |= static_cast<size_t>(written[at + 1 + static_cast<size_t>(i)]) << (8 * i);
            const std::vector<uint8_t> body(written.begin() + static_cast<long>(at),
                                            written.begin() + static_cast<long>(at + 5 + n));
            uint32_t crc = 0;
            for (int i = 0; i < 4; ++i)
                crc |= static_cast<uint32_t>(written[at + 5 + n + static_cast<size_t>(i)]) << (8 * i);
            EXPECT_EQ(BitwiseCrc32(body, seed), crc) << "record " << records;
            if (records == 0)
                for (int i = 0; i < 4; ++i)
                    seed |= static_cast<uint32_t>(body[5 + 18 + static_cast<size_t>(i)]) << (8 * i);
            at += 5 + n + 4;
            ++records;
        }
        EXPECT_GE(records, 3u);  // header, length, image
        ASSERT_EQ(j.RollBack(), 0);
    }
}

// Stops the n-th write of any kind (the journal's own included) with an
// error, or kills the process there.
struct StopAt final : io::WriteGuard {
    int n = 0, seen = 0;
    bool kill = false;
    int BeforeWrite(int, int64_t, size_t) override {
        if (++seen != n) return 0;
        if (kill) ::_exit(9);
        return err::DiskFull;
    }
};

TEST(Journal, AKillAtEveryWriteLeavesTheOldFilesOrTheNewOnes) {
    for (int n = 1;; ++n) {
        TwoFiles f;
        const pid_t child = ::fork();
        if (child == 0) {
            StopAt stop;
            stop.n = n;
            stop.kill = true;
            io::GuardWrites g(stop);
            Journal j(JournalPathFor(f.a));
            f.Change(j);
            if (j.Commit() != 0) ::_exit(2);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        JournalRecovery r;
        ASSERT_EQ(RecoverJournal(f.dir / "CARDS.JNL", r), 0) << n;
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(ReadBytes(f.a), Bytes("AAxQQAAA12345")) << n;
            break;  // every write had its turn
        }
        ASSERT_EQ(WEXITSTATUS(status), 9) << n;
        f.ExpectOld();
        EXPECT_FALSE(Exists(f.dir / "CARDS.JNL")) << n;
        ASSERT_LT(n, 100);
    }
}

TEST(Journal, ATornTailEndsTheJournalThere) {
    TwoFiles f;
    const auto jnl = f.dir / "CARDS.JNL";
    const pid_t child = ::fork();
    if (child == 0) {
        Journal j(jnl);
        f.Change(j);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Cut the last record (the old bytes of CARDS.DA2) in half: the records
    // before it still take the rest of the change back. (In a crash the
    // write that record precedes would not have happened yet.)
    auto bytes = ReadBytes(jnl);
    bytes.resize(bytes.size() - 3);
    WriteBytes(jnl, bytes);
    JournalRecovery r;
    ASSERT_EQ(RecoverJournal(jnl, r), 0);
    EXPECT_TRUE(r.rolledBack);
    EXPECT_EQ(ReadBytes(f.a), Bytes("AAAAAAAAAA"));
    EXPECT_EQ(ReadBytes(f.b), Bytes("bbbb"));  // its old length, not its old bytes
    EXPECT_FALSE(Exists(f.c));
    // A journal with no sound header has changed nothing: it only goes.
    WriteBytes(jnl, Bytes("garbage"));
    ASSERT_EQ(RecoverJournal(jnl, r), 0);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.rolledBack);
    EXPECT_FALSE(Exists(jnl));
}

TEST(Journal, AReusedFileHoldsOnlyItsLastChangeAndGoesWithClose) {
    Journal::Options o;
    o.reuseFile = true;
    {
        TwoFiles f;
        const auto jnl = JournalPathFor(f.a);
        {
            Journal j(jnl, o);
            f.Change(j);
            ASSERT_EQ(j.Commit(), 0);
            EXPECT_TRUE(Exists(jnl));  // kept, describing nothing
            const auto kept = ReadBytes(jnl);
            JournalRecovery r;
            ASSERT_EQ(RecoverJournal(jnl, r), 0);
            EXPECT_TRUE(r.found);
            EXPECT_FALSE(r.rolledBack);
            EXPECT_EQ(ReadBytes(f.a), Bytes("AAxQQAAA12345"));
            WriteBytes(jnl, kept);
        }
        EXPECT_FALSE(Exists(jnl));  // Close (the destructor) removes it
    }
    // A short change after a long one, abandoned: only its own records
    // count, not the earlier change's still further on in the file.
    TwoFiles f;
    const pid_t child = ::fork();
    if (child == 0) {
        Journal j(JournalPathFor(f.a), o);
        f.Change(j);
        if (j.Commit() != 0) ::_exit(2);
        if (j.Begin("save") != 0 || j.Track(f.a) != 0) ::_exit(3);
        WriteThrough(f.a, 0, "Z");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    JournalRecovery r;
    ASSERT_EQ(RecoverJournal(JournalPathFor(f.a), r), 0);
    EXPECT_TRUE(r.rolledBack);
    EXPECT_EQ(ReadBytes(f.a), Bytes("AAxQQAAA12345"));
    EXPECT_EQ(ReadBytes(f.b), Bytes("bbbbbbbb"));
    EXPECT_EQ(ReadBytes(f.c), Bytes("new"));
}

TEST(Journal, ASecondChangeWaitsForTheFirstOnesRecovery) {
    TwoFiles f;
    Journal one(JournalPathFor(f.a)), two(JournalPathFor(f.a));
    ASSERT_EQ(one.Begin("save"), 0);
    EXPECT_EQ(two.Begin("save"), err::PathFileAccess);
    ASSERT_EQ(one.Commit(), 0);
    EXPECT_EQ(two.Begin("save"), 0);
    EXPECT_EQ(two.Commit(), 0);
}

// A set of three files put in place, as a restore or an index build does.
struct FileSet {
    TempDir dir;
    std::vector<std::filesystem::path> finals{dir / "CARDSX01.NDX", dir / "CARDSX02.NDX", dir / "CARDSX03.NDX"};
    std::vector<std::filesystem::path> temps;
    FileSet() {
        WriteBytes(finals[0], Bytes("old1"));
        WriteBytes(finals[1], Bytes("old2"));  // slot 3 has no old file
        for (size_t i = 0; i < finals.size(); ++i) {
            io::Fd fd;
            std::filesystem::path made;
            EXPECT_EQ(io::CreateTemporary(finals[i], fd, made), 0);
            const std::string text = "new" + std::to_string(i + 1);
            EXPECT_EQ(io::WriteAt(fd.Get(), text.data(), text.size(), 0), 0);
            temps.push_back(made);
        }
    }
    void Register(Journal& j) {
        ASSERT_EQ(j.Begin("index build"), 0);
        for (size_t i = 0; i < finals.size(); ++i) ASSERT_EQ(j.Replace(temps[i], finals[i]), 0);
    }
    bool Old() const {
        return ReadBytes(finals[0]) == Bytes("old1") && ReadBytes(finals[1]) == Bytes("old2") && !Exists(finals[2]);
    }
    bool New() const {
        for (size_t i = 0; i < finals.size(); ++i)
            if (ReadBytes(finals[i]) != Bytes("new" + std::to_string(i + 1))) return false;
        return true;
    }
    // Files beside the set: the journal, old files put aside, and (with
    // `temporaries`) the new files not put in place.
    size_t Others(bool temporaries = true) const {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            const auto name = e.path().filename().string();
            if (name.ends_with(".JNL") || name.ends_with("~oldset")) ++n;
            if (temporaries && name.find('~') != std::string::npos && !name.ends_with("~oldset")) ++n;
        }
        return n;
    }
};

TEST(JournalFileSet, AFailureAtEveryRenameLeavesTheOldSetWhole) {
    for (int n = 1; n <= 5; ++n) {  // 5 renames: two old files aside, three new in
        FileSet s;
        Journal j(JournalPathFor(s.dir / "CARDS.DAT"));
        s.Register(j);
        FaultPlan faults;
        faults.FailRename(n, err::PermissionDenied);
        EXPECT_EQ(j.PutInPlace(&faults), err::PermissionDenied) << n;
        EXPECT_TRUE(s.Old()) << n;
        ASSERT_EQ(j.RollBack(), 0);
        EXPECT_TRUE(s.Old()) << n;
        EXPECT_EQ(s.Others(), 0u) << n;  // temporaries and the journal gone
    }
    FileSet s;
    Journal j(JournalPathFor(s.dir / "CARDS.DAT"));
    s.Register(j);
    ASSERT_EQ(j.PutInPlace(), 0);
    ASSERT_EQ(j.Commit(), 0);
    EXPECT_TRUE(s.New());
    EXPECT_EQ(s.Others(), 0u);
}

void KillHere(long) { ::_exit(9); }

TEST(JournalFileSet, AKillAtEveryWriteAndRenameIsRolledBackOrFinished) {
    bool sawNew = false, sawOld = false;
    for (const bool atRename : {false, true}) {
        for (int n = 1;; ++n) {
            FileSet s;
            const pid_t child = ::fork();
            if (child == 0) {
                StopAt stop;  // the journal's own writes
                stop.n = atRename ? 0 : n;
                stop.kill = true;
                io::GuardWrites g(stop);
                FaultPlan faults;
                if (atRename) {
                    faults.failRenameAt = n;
                    faults.onFailRename = KillHere;
                }
                Journal j(JournalPathFor(s.dir / "CARDS.DAT"));
                s.Register(j);
                if (j.PutInPlace(&faults) != 0 || j.Commit() != 0) ::_exit(2);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            JournalRecovery r;
            ASSERT_EQ(RecoverJournal(s.dir / "CARDS.JNL", r), 0);
            ASSERT_TRUE(s.Old() || s.New()) << n << " " << atRename;
            sawOld = sawOld || s.Old();
            sawNew = sawNew || s.New();
            // Temporaries made before the journal named them are the
            // catalog recovery's to remove (index/CatalogRecovery.h).
            EXPECT_EQ(s.Others(false), 0u) << n << " " << atRename;
            if (s.New()) {
                EXPECT_EQ(s.Others(), 0u) << n << " " << atRename;
            }
            if (WEXITSTATUS(status) == 0) break;
            ASSERT_EQ(WEXITSTATUS(status), 9);
            ASSERT_LT(n, 100);
        }
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST(CatalogLock, OneHolderAtATimeAndALockDiesWithItsProgram) {
    TempDir dir;
    const auto cat = dir / "CARDS.DAT";
    EXPECT_FALSE(CatalogInUse(cat));
    CatalogLock first, second;
    ASSERT_EQ(first.Take(cat), CatalogLock::Taken);
    EXPECT_TRUE(Exists(cat));
    EXPECT_EQ(first.Take(cat), CatalogLock::Taken);  // held already
    EXPECT_EQ(second.Take(cat), CatalogLock::InUse);
    EXPECT_TRUE(CatalogInUse(cat));
    // Another catalog in the same folder is free.
    EXPECT_EQ(second.Take(dir / "COINS.DAT"), CatalogLock::Taken);
    first.Release();
    EXPECT_FALSE(CatalogInUse(cat));
    EXPECT_EQ(second.Take(cat), CatalogLock::Taken);
    second.Release();

    // A program killed with the lock held leaves nothing that blocks.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        CatalogLock held;
        if (held.Take(cat) != CatalogLock::Taken) ::_exit(1);
        char c = 1;
        (void)::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(CatalogInUse(cat));
    EXPECT_EQ(first.Take(cat), CatalogLock::InUse);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(CatalogInUse(cat));
    EXPECT_EQ(first.Take(cat), CatalogLock::Taken);
    ::close(ready[0]);
    ::close(ready[1]);
    // No lock file anywhere: the folder holds the catalog file alone.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.path() != dir / "COINS.DAT";
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace cardcat
