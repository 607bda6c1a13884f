// Drills of one save with the index on, at every write it makes (the
// records, the master file, every index page and header, and the journal's
// own): a kill there, then the next start; a full disk there. Afterwards the
// catalog holds the entry as it was or as it was saved, whole in every
// file, the three index files are sound and hold exactly the catalog's keys,
// and no journal or temporary file is left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "IndexSetSupport.h"
#include "app/App.h"
#include "index/CatalogRecovery.h"
#include "platform/Io.h"
#include "platform/Journal.h"
#include "shell/Run.h"

namespace cardcat::test {
namespace {

const KeySeq Enter = key::Enter;
const KeySeq Down = key::Scan(key::Down);
const KeySeq PgDn = key::Scan(key::PgDn);

// Stops the n-th positioned write from the moment it is armed: by a kill
// (ends the process) or with a full disk.
struct StopAtWrite final : io::WriteGuard {
    long n = 0;
    bool kill = false;
    bool armed = false;
    long seen = 0;
    int BeforeWrite(int, int64_t, size_t) override {
        if (!armed || ++seen != n) return 0;
        if (kill) ::_exit(9);
        return err::DiskFull;
    }
};

// Sixty entries at DETAIL, so that the new keys land in full pages and the
// save splits some of them.
std::vector<CardEntry> Prefilled() {
    std::vector<CardEntry> out;
    for (int i = 1; i <= 60; ++i) {
        const std::string n = std::to_string(100 + i);
        out.push_back({"PLAYER " + n, "COMPANY " + n, "N" + n});
    }
    return out;
}

struct Drill {
    const char* what;
    KeySeq before;  // up to the form, with the new entry typed
    int64_t entry;  // the entry the save writes
};

std::vector<Drill> Drills() {
    // NAME, COMPANY and NUMBER typed (over the shown ones when editing), the
    // LOCATION on page 3.
    auto typed = [](KeySeq k) {
        k.Add(Script("PLAYER 130A", Down, "COMPANY 130A", Down, "N130A", PgDn, PgDn, "SHELF 9"));
        return k;
    };
    return {
        {"a new entry", typed(Script("1")), 61},
        {"an edited entry", typed(Script("2", "7", Enter)), 7},
    };
}

// The keys that go on after the save's F5: leave the screen, then the program.
KeySeq AfterSave() { return Script(key::Escape, key::Escape); }

struct Files {
    std::vector<uint8_t> dat, da2, da3, mdr;
    std::vector<std::vector<uint8_t>> ndx;
};

Files Snapshot(const Flow& f) {
    Files s{f.FileBytes("CARDS.DAT"), f.FileBytes("CARDS.DA2"), f.FileBytes("CARDS.DA3"), f.FileBytes("CARDS.MDR"), {}};
    for (int slot = 1; slot <= 3; ++slot) s.ndx.push_back(f.FileBytes("CARDSX0" + std::to_string(slot) + ".NDX"));
    return s;
}

template <typename Part>
std::vector<uint8_t> RecordOf(const std::vector<uint8_t>& file, int64_t entry) {
    const size_t at = static_cast<size_t>(entry - 1) * sizeof(Part);
    if (file.size() < at + sizeof(Part)) return {};
    return {file.begin() + static_cast<std::ptrdiff_t>(at),
            file.begin() + static_cast<std::ptrdiff_t>(at + sizeof(Part))};
}

// The entry is in one of the two states, the same in all three files.
void ExpectOldOrNew(const Flow& f, const Files& oldFiles, const Files& newFiles, int64_t entry, bool& isNew) {
    const Files now = Snapshot(f);
    const bool wasNew = RecordOf<MainPart>(now.dat, entry) == RecordOf<MainPart>(newFiles.dat, entry) &&
                        RecordOf<InvestorPart>(now.da2, entry) == RecordOf<InvestorPart>(newFiles.da2, entry) &&
                        RecordOf<DetailPart>(now.da3, entry) == RecordOf<DetailPart>(newFiles.da3, entry);
    if (wasNew) {
        EXPECT_EQ(now.dat, newFiles.dat);
        EXPECT_EQ(now.da2, newFiles.da2);
        EXPECT_EQ(now.da3, newFiles.da3);
    } else {
        // Byte for byte as before, lengths included.
        EXPECT_EQ(now.dat, oldFiles.dat);
        EXPECT_EQ(now.da2, oldFiles.da2);
        EXPECT_EQ(now.da3, oldFiles.da3);
        // The counter of the last save is the one thing a new entry's save
        // stores first; taken back with the rest.
        EXPECT_EQ(now.mdr, oldFiles.mdr);
    }
    isNew = wasNew;
    ExpectIndexesAgree(f);
    for (const auto& e : std::filesystem::directory_iterator(f.dir.Path())) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with(".JNL") || name.find('~') != std::string::npos) << "left behind: " << name;
    }
}

// The program runs `keys`; the guard is armed as the F5 is read.
void RunArmed(Flow& f, const KeySeq& keys, size_t f5At, StopAtWrite& stop) {
    HookTerminal term(keys, f5At, [&stop] { stop.armed = true; });
    App app(term, f.dir.Path());
    io::GuardWrites g(stop);
    try {
        RunProgram(app, Place::Start);
    } catch (const ScriptEnd&) {}
}

TEST(SaveDrill, AKillAtEveryWriteOfASaveLeavesTheOldEntryOrTheNewOneWholeAndTheIndexAgrees) {
    for (const Drill& d : Drills()) {
        SCOPED_TRACE(d.what);
        KeySeq keys = d.before;
        const size_t f5At = keys.keys.size() + 1;  // the F5 is the next key read
        keys.Add(KeySeq(key::F5));
        keys.Add(AfterSave());

        // The two states: before the save, and after it, done without a fault.
        Flow ref;
        WriteIndexedCatalog(ref, Prefilled(), true, true, LevelCodeDetail);
        const Files oldFiles = Snapshot(ref);
        ASSERT_TRUE(ref.Run(keys));
        const Files newFiles = Snapshot(ref);
        ASSERT_NE(RecordOf<MainPart>(newFiles.dat, d.entry), RecordOf<MainPart>(oldFiles.dat, d.entry));
        bool split = false;
        for (int s = 0; s < 3; ++s) split = split || newFiles.ndx[s].size() > oldFiles.ndx[s].size();
        EXPECT_TRUE(split) << "the drill should split an index page";

        bool sawOld = false, sawNew = false;
        long writes = 0;
        for (long n = 1;; ++n) {
            writes = n;
            SCOPED_TRACE("killed at write " + std::to_string(n));
            Flow f;
            WriteIndexedCatalog(f, Prefilled(), true, true, LevelCodeDetail);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                StopAtWrite stop;
                stop.n = n;
                stop.kill = true;
                RunArmed(f, keys, f5At, stop);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // The next start recovers, before anything reads the catalog.
            f.Run(Script(key::Escape));
            bool isNew = false;
            ExpectOldOrNew(f, oldFiles, newFiles, d.entry, isNew);
            (isNew ? sawNew : sawOld) = true;
            if (WEXITSTATUS(status) == 0) break;  // the save ran past its last write
            ASSERT_EQ(WEXITSTATUS(status), 9);
            ASSERT_LT(n, 400);
        }
        EXPECT_TRUE(sawOld);
        EXPECT_TRUE(sawNew);
        // The journal's records, four records, the index pages and headers.
        EXPECT_GT(writes, 20);
        std::cout << d.what << ": killed at each of " << writes - 1 << " writes\n";
    }
}

TEST(SaveDrill, AFullDiskAtEveryWriteOfASaveLeavesTheEntryAsItWas) {
    for (const Drill& d : Drills()) {
        SCOPED_TRACE(d.what);
        KeySeq keys = d.before;
        const size_t f5At = keys.keys.size() + 1;
        keys.Add(KeySeq(key::F5));
        Flow ref;
        WriteIndexedCatalog(ref, Prefilled(), true, true, LevelCodeDetail);
        const Files oldFiles = Snapshot(ref);
        for (long n = 1;; ++n) {
            SCOPED_TRACE("full at write " + std::to_string(n));
            Flow f;
            WriteIndexedCatalog(f, Prefilled(), true, true, LevelCodeDetail);
            StopAtWrite stop;
            stop.n = n;
            RunArmed(f, keys, f5At, stop);
            if (stop.seen < n) break;  // the save made fewer writes: all had their turn
            // The trap told of a full disk about a save that is not there.
            EXPECT_EQ(f.FileBytes("CARDS.DAT"), oldFiles.dat);
            EXPECT_EQ(f.FileBytes("CARDS.DA2"), oldFiles.da2);
            EXPECT_EQ(f.FileBytes("CARDS.DA3"), oldFiles.da3);
            EXPECT_EQ(f.FileBytes("CARDS.MDR"), oldFiles.mdr);
            for (int slot = 1; slot <= 3; ++slot)
                EXPECT_EQ(f.FileBytes("CARDSX0" + std::to_string(slot) + ".NDX"), oldFiles.ndx[slot - 1]) << slot;
            EXPECT_FALSE(f.Exists("CARDS.JNL"));
            ASSERT_LT(n, 400);
        }
    }
}

TEST(SaveDrill, TheTrapShowsTheFullDiskAfterTheSaveWasTakenBack) {
    Flow f;
    WriteIndexedCatalog(f, Prefilled(), true, true, LevelCodeDetail);
    const Files oldFiles = Snapshot(f);
    KeySeq keys = Drills()[1].before;
    const size_t f5At = keys.keys.size() + 1;
    keys.Add(KeySeq(key::F5));
    StopAtWrite stop;
    stop.n = 12;  // among the index pages
    HookTerminal term(keys, f5At, [&stop] { stop.armed = true; });
    App app(term, f.dir.Path());
    io::GuardWrites g(stop);
    try {
        RunProgram(app, Place::Start);
    } catch (const ScriptEnd&) {}
    EXPECT_EQ(app.screen.RowText(app.screen.VisualPage(), 1).substr(1, 18), "Your disk is full.");
    EXPECT_EQ(f.FileBytes("CARDS.DAT"), oldFiles.dat);
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_EQ(f.FileBytes("CARDSX0" + std::to_string(slot) + ".NDX"), oldFiles.ndx[slot - 1]) << slot;
}

TEST(SaveRecovery, AnIndexFoundDamagedAfterTheRollBackIsRebuiltFromTheCatalog) {
    Flow f;
    WriteIndexedCatalog(f, Prefilled(), true, true, LevelCodeDetail);
    const Files oldFiles = Snapshot(f);
    KeySeq keys = Drills()[1].before;
    const size_t f5At = keys.keys.size() + 1;
    keys.Add(KeySeq(key::F5));
    const pid_t child = ::fork();
    if (child == 0) {
        StopAtWrite stop;
        stop.n = 16;  // among the index pages
        stop.kill = true;
        RunArmed(f, keys, f5At, stop);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    ASSERT_TRUE(f.Exists("CARDS.JNL"));
    // Damage the change did not make (a power loss, a bad sector): a key
    // count beyond the page in every page; the rollback mends the pages the
    // save wrote, the check finds the others.
    auto ndx = f.FileBytes("CARDSX02.NDX");
    for (size_t page = 1; page * 512 < ndx.size(); ++page) ndx[page * 512] = 0xFF;
    f.WriteFile("CARDSX02.NDX", ndx);

    CatalogFiles files;
    ASSERT_EQ(CatalogFilesOf(f.app->paths, DeriveNames("CARDS.DAT"), files), 0);
    const CatalogRecovery r = RecoverCatalog(files);
    EXPECT_EQ(r.error, 0) << r.message;
    EXPECT_TRUE(r.journal.rolledBack);
    EXPECT_TRUE(r.indexRebuilt);
    EXPECT_EQ(f.FileBytes("CARDS.DAT"), oldFiles.dat);
    ExpectIndexesAgree(f);
}

TEST(SaveRecovery, KeysThatDisagreeWithTheRolledBackEntryAreFound) {
    // What a power loss can leave: the index sound, but holding the new keys
    // of a save whose records were taken back.
    Flow f;
    std::vector<CardEntry> entries = Prefilled();
    WriteIndexedCatalog(f, entries, true, true, LevelCodeDetail);
    CatalogFiles files;
    ASSERT_EQ(CatalogFilesOf(f.app->paths, DeriveNames("CARDS.DAT"), files), 0);
    SaveNote note;
    note.entry = 7;
    note.replacesKeys = true;
    note.oldKeys = {SlotKey(0, "PLAYER 107"), SlotKey(1, "COMPANY 107"), SlotKey(2, "N107")};
    note.newKeys = {SlotKey(0, "ZED"), SlotKey(1, "ZED CO"), SlotKey(2, "Z1")};
    EXPECT_TRUE(IndexAgreesAfterRollback(files, {note}));
    const auto decoded = SaveNote::Decode(note.Encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->newKeys, note.newKeys);
    EXPECT_EQ(decoded->entry, 7);

    AddEntries(SlotFile(f.dir.Path(), "CARDSX", 2), {{SlotKey(1, "ZED CO"), 7}});
    EXPECT_FALSE(IndexAgreesAfterRollback(files, {note}));
    // An old key missing is as wrong.
    WriteIndexedCatalog(f, entries, true, true, LevelCodeDetail);
    note.oldKeys[2] = SlotKey(2, "N999");
    EXPECT_FALSE(IndexAgreesAfterRollback(files, {note}));
}

TEST(SaveRecovery, TheStartRemovesTemporariesOfTheCatalogsOwnNamingOnly) {
    Flow f;
    WriteIndexedCatalog(f, Prefilled(), true, true, LevelCodeDetail);
    for (const char* name : {"CARDSX01.NDX~k3J9aQ", "CARDS.DAT~000000", "CARDS.DA2~oldset"}) f.WriteFile(name, {1});
    for (const char* name : {"COINS.DAT~k3J9aQ", "CARDS.DAT~toolong1", "NOTES.TXT"}) f.WriteFile(name, {1});
    // Enough of them that the folder is listed in several reads, with files
    // removed between the reads.
    char many[32];
    for (int i = 0; i < 400; ++i) {
        std::snprintf(many, sizeof many, "CARDS.MDR~m%05d", i);
        f.WriteFile(many, {1});
    }
    EXPECT_FALSE(f.Run(Script()).has_value());
    for (int i = 0; i < 400; ++i) {
        std::snprintf(many, sizeof many, "CARDS.MDR~m%05d", i);
        EXPECT_FALSE(f.Exists(many)) << many;
    }
    EXPECT_FALSE(f.Exists("CARDSX01.NDX~k3J9aQ"));
    EXPECT_FALSE(f.Exists("CARDS.DAT~000000"));
    EXPECT_FALSE(f.Exists("CARDS.DA2~oldset"));
    EXPECT_TRUE(f.Exists("COINS.DAT~k3J9aQ"));
    EXPECT_TRUE(f.Exists("CARDS.DAT~toolong1"));
    EXPECT_TRUE(f.Exists("NOTES.TXT"));
}

}  // namespace
}  // namespace cardcat::test

namespace cardcat::test {
namespace {

TEST(SaveRecovery, AJournalThatNamesOtherFilesIsNotAppliedAtAll) {
    EXPECT_TRUE(JournalNameIsPlain("CARDS.DAT"));
    for (const char* name : {"", ".", "..", "../CARDS.DAT", "/etc/passwd", "A/B"})
        EXPECT_FALSE(JournalNameIsPlain(name)) << name;

    struct Case {
        const char* what;
        std::function<void(Flow&)> plant;  // before the journal is written
        std::string file;                  // the file the journal names
    };
    const std::vector<Case> cases{
        {"a file that is not the catalog's",
         [](Flow& f) {
             f.WriteFile("NOTES.TXT", {'n', 'o', 't', 'e'});
         },
         "NOTES.TXT"},
        {"a catalog file that is a link to another file",
         [](Flow& f) {
             f.WriteFile("ELSEWHERE", {'n', 'o', 't', 'e'});
             std::filesystem::remove(f.PathOf("CARDS.DA2"));
             std::filesystem::create_symlink(f.PathOf("ELSEWHERE"), f.PathOf("CARDS.DA2"));
         },
         "CARDS.DA2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow f;
        WriteIndexedCatalog(f, Prefilled(), true, true, LevelCodeDetail);
        c.plant(f);
        const auto target = std::filesystem::canonical(f.PathOf(c.file));
        // A change that overwrote the file, left unfinished.
        const pid_t child = ::fork();
        if (child == 0) {
            Journal j(f.PathOf("CARDS.JNL"));
            if (j.Begin("save") != 0 || j.Track(f.PathOf(c.file)) != 0) ::_exit(2);
            io::Fd fd;
            if (io::OpenReadWrite(f.PathOf(c.file), fd, io::Create::No) != 0) ::_exit(3);
            if (io::WriteAt(fd.Get(), "XXXX", 4, 0) != 0) ::_exit(4);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // What the journal now holds is what such a file would hold: the
        // old bytes of that file, to be written back.
        std::filesystem::remove(target);
        test::WriteBytes(target, {'m', 'i', 'n', 'e'});

        CatalogFiles files;
        ASSERT_EQ(CatalogFilesOf(f.app->paths, DeriveNames("CARDS.DAT"), files), 0);
        const CatalogRecovery r = RecoverCatalog(files);
        EXPECT_NE(r.error, 0);
        EXPECT_TRUE(r.journal.foreign);
        EXPECT_NE(r.message.find("names files that are not the catalog's"), std::string::npos) << r.message;
        EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
        EXPECT_TRUE(f.Exists("CARDS.JNL"));  // kept, for the user to look at
        // The program says so and offers another catalog.
        EXPECT_FALSE(f.Run(Script()).has_value());
        EXPECT_AT(f, 1, 1, "THE JOURNAL CARDS.JNL WAS NOT APPLIED.");
        EXPECT_AT(f, 6, 1, "Push any key to change filename... ");
        EXPECT_FALSE(f.Run(Script(" ")).has_value());
        EXPECT_NE(f.Row(3).find("Enter drive and file name to use: "), std::string::npos) << f.Dump();
        EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    }
}

}  // namespace
}  // namespace cardcat::test
