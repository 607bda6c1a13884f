/*
 * Tests the backup writer and the restore by running them on real temporary folders and comparing
 * the bytes of the files before and after. A typical test lays out a catalog with WriteCatalog,
 * takes a backup of it with WriteBackup, overwrites the folder with a different catalog and then
 * calls RestoreBackup. The outcome, the message, the facts handed to the confirmation callback and
 * a map of file names to bytes are then checked. Bad backups come from two helpers: Sealed
 * recomputes the total of an edited text, and WriteCrafted lets the real writer wrap chosen bytes,
 * so a refusal can be tied to one fault. Disk failures come from a FaultPlan passed as the last
 * argument or just before it, which makes the nth write or rename fail.
 */
#include "exchange/Backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "ExchangeFixture.h"
#include "exchange/Sha256.h"

namespace cardcat::test {
namespace {

using exchange::BackupInfo;
using exchange::CatalogState;
using exchange::Outcome;

TEST(Sha256, GivesTheStandardDigestsHoweverTheBytesArrive) {
    // The third input is 56 bytes long. SHA-256 padding needs a marker byte and an 8-byte length,
    // and 56 + 9 = 65 does not fit in one 64-byte block, so this case makes the padding spill into
    // a second block. The million letters run through many blocks.
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        exchange::Sha256 whole, pieces;
        whole.Update(c.input);
        // The pieces are 1, 3, 7, 15, 31... bytes long, so their ends fall at 1, 4, 11, 26, 57...,
        // at uneven places within the 64-byte blocks. substr cuts the last piece to what is left:
        // for the 56-byte input it starts at 26 and has 30 bytes instead of 31. The empty input
        // gets no Update at all on this side.
        for (size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 2 + 1)
            pieces.Update(std::string_view(c.input).substr(at, step));
        EXPECT_EQ(whole.HexDigest(), c.digest) << c.input.size();
        EXPECT_EQ(pieces.HexDigest(), c.digest) << c.input.size();
    }
}

std::vector<TestEntry> SomeEntries(int n) {
    std::vector<TestEntry> out;
    // Each third entry, starting with index 2, is deleted, so n entries hold n - n / 3 active
    // ones: 6 give 4, 9 give 6, 9001 give 6001. Tests below rely on these counts. The \x82 in the
    // team puts a byte above 127 into the records, which has to survive the trip through a backup.
    for (int i = 0; i < n; ++i)
        out.push_back({{{fld::Name, "PLAYER " + std::to_string(i)}, {fld::Team, "TEAM\x82"}, {fld::Hot, "H"}},
                       i % 3 == 2 ? StatusDeleted : StatusActive});
    return out;
}

// The folder's files other than backups.
std::map<std::string, std::vector<uint8_t>> CatalogFiles(const std::filesystem::path& dir) {
    // Restores add a dated .BAK file to the folder and some tests keep their .ccb there, so both
    // are dropped before two states of a catalog are compared. Use Snapshot instead where a
    // leftover file of any kind must show up.
    auto files = Snapshot(dir);
    // The loop header has no increment: erase returns the iterator after the removed element, and
    // std::next moves on when the file is kept.
    for (auto it = files.begin(); it != files.end();)
        it = it->first.ends_with(".BAK") || it->first.ends_with(".ccb") ? files.erase(it) : std::next(it);
    return files;
}

TEST(Backup, RestoreGivesBackEveryFileAfterConfirmingAndKeepsWhatItReplaced) {
    for (int16_t level : AllLevels) {
        SCOPED_TRACE(level);
        TempDir dir, store;
        // The label makes the master file differ from the one written later without labels, so the
        // comparison at the end also shows that the master file came back.
        WriteCatalog(dir.Path(), level, SomeEntries(6), {{2, "CLUB"}});
        const auto original = CatalogFiles(dir.Path());
        auto saved = exchange::WriteBackup(Load(dir.Path()), store / "cards.ccb");
        ASSERT_TRUE(saved.Ok()) << saved.message;

        // The catalog moves on: more entries, another level, other settings.
        WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(9), {}, "CARDS", true);
        const auto changed = CatalogFiles(dir.Path());

        // The callback copies its arguments out, since they are checked after the restore has
        // returned. The backup's facts must describe the 6 saved entries, and the state the 9
        // entries that are about to be replaced.
        BackupInfo seen;
        CatalogState state;
        std::string kept;
        auto restored = exchange::RestoreBackup(
            PathResolver(dir.Path()), store / "cards.ccb",
            [&](const BackupInfo& b, const CatalogState& now) {
                seen = b;
                state = now;
                return true;
            },
            {}, nullptr, &kept);
        ASSERT_TRUE(restored.Ok()) << restored.message;
        EXPECT_EQ(seen.catalog, "CARDS.DAT");
        EXPECT_EQ(seen.entries, 6);
        EXPECT_EQ(seen.active, 4);
        EXPECT_EQ(seen.levelCode, level);
        EXPECT_TRUE(state.exists);
        EXPECT_EQ(state.entries, 9);
        EXPECT_EQ(state.active, 6);
        // The maps compare names as well as bytes. For a level with fewer record files than DETAIL
        // this also demands that the surplus files of the changed catalog are gone.
        EXPECT_EQ(CatalogFiles(dir.Path()), original);
        EXPECT_NE(restored.message.find(kept), std::string::npos);

        // What it replaced is a backup of its own, restorable in turn.
        ASSERT_TRUE(kept.starts_with("CARDS-") && kept.ends_with(".BAK")) << kept;
        std::filesystem::rename(dir / kept, store / "kept.ccb");
        // An empty confirmation callback means that nobody is asked and the restore goes ahead.
        // Many tests below use this form.
        auto again = exchange::RestoreBackup(PathResolver(dir.Path()), store / "kept.ccb", {});
        ASSERT_TRUE(again.Ok()) << again.message;
        // Its settings have the index switch on: the index files are built
        // with the restore.
        auto now = CatalogFiles(dir.Path());
        // The changed catalog was laid out by the fixture, which writes no index files, so they
        // have to leave the map before it is compared. That erase returns 1 shows that each one
        // was really there.
        for (const char* ndx : {"CARDSX01.NDX", "CARDSX02.NDX", "CARDSX03.NDX"}) EXPECT_EQ(now.erase(ndx), 1u) << ndx;
        EXPECT_EQ(now, changed);
        EXPECT_NE(again.message.find("The index files were rebuilt (6 active entries)."), std::string::npos)
            << again.message;
    }
}

TEST(Backup, RestoreIntoAnEmptyFolderKeepsNothingAside) {
    TempDir dir, empty;
    WriteCatalog(dir.Path(), LevelCodeInvestor, SomeEntries(3));
    ASSERT_TRUE(exchange::WriteBackup(Load(dir.Path()), dir / "a.ccb").Ok());
    // Starts with a value that no restore would give, so the check below shows that the restore
    // itself cleared it when there was nothing to set aside.
    std::string kept = "unset";
    auto r = exchange::RestoreBackup(PathResolver(empty.Path()), dir / "a.ccb", {}, {}, nullptr, &kept);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(kept, "");
    auto want = CatalogFiles(dir.Path());
    want.erase("a.ccb");
    EXPECT_EQ(CatalogFiles(empty.Path()), want);
}

TEST(Backup, ACollectorBackupRemovesTheCompanionFilesItDoesNotHold) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, SomeEntries(2));
    ASSERT_TRUE(exchange::WriteBackup(Load(dir.Path()), dir / "a.ccb").Ok());
    // The same catalog name is now at a higher level, so the folder holds companion files that the
    // backup knows nothing of. Left in place, they would lie beside a main file they do not belong
    // to.
    WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(2));
    ASSERT_TRUE(exchange::RestoreBackup(PathResolver(dir.Path()), dir / "a.ccb", {}).Ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "CARDS.DA2"));
    EXPECT_FALSE(std::filesystem::exists(dir / "CARDS.DA3"));
}

// A backup text with a correct total, for files crafted by hand: the total
// covers every line but the base64 lines inside the file sections.
std::string Sealed(const std::string& lines) {
    // The order of the two tests around the hashing decides what is covered. An "end " line
    // switches hashing back on before it is hashed itself, and a "file " line is hashed before it
    // switches hashing off, so both count and just the lines between them are left out. Base64 has
    // no spaces, so a data line cannot be taken for an "end " line.
    exchange::Sha256 h;
    bool inFile = false;
    // Each line of the input must end with a newline. Without one on the last line, find gives
    // npos, nl + 1 wraps to 0 and the loop starts over. Texts cut just before "total " fulfil
    // this.
    for (size_t at = 0; at < lines.size();) {
        const size_t nl = lines.find('\n', at);
        const std::string line = lines.substr(at, nl - at);
        if (line.starts_with("end ")) inFile = false;
        if (!inFile) h.Update(line + "\n");
        if (line.starts_with("file ")) inFile = true;
        at = nl + 1;
    }
    return lines + "total " + h.HexDigest() + "\n";
}

// Changes the first occurrence alone. A search text that is not found fails the test, since
// otherwise a case could go on with an undamaged backup and fail for a misleading reason.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(Backup, ADamagedOrForeignFileIsRefusedWithoutTouchingTheCatalog) {
    TempDir src;
    WriteCatalog(src.Path(), LevelCodeInvestor, SomeEntries(4));
    ASSERT_TRUE(exchange::WriteBackup(Load(src.Path()), src / "good.ccb").Ok());
    const std::string good = ReadString(src / "good.ccb");
    const std::string body = good.substr(0, good.rfind("total "));
    const std::string bmsLine = body.substr(body.find("file CARDCAT.BMS"));
    // Takes the first eight base64 characters of the settings file, found on the line after its
    // "file " line. Changing the third of them alters the data but leaves it valid base64. The
    // bytes 07 00 00 read "BwAA"; "BwBA" decodes to 07 00 40, so the length stays the same and the
    // checksum is what has to notice.
    const std::string firstData = bmsLine.substr(bmsLine.find('\n') + 1, 8);
    std::string flipped = firstData;
    flipped[2] = flipped[2] == 'A' ? 'B' : 'A';

    // Cases built from the good text keep the old total, so the expected message also fixes which
    // check speaks first: a changed data byte is reported by the checksum of its file, a changed
    // header by the total. The two cases with bad names go through Sealed, because the total must
    // be right for the name itself to be the reason. The size case works on 4 records of 104
    // bytes, 416 in all, and declares one byte less.
    struct Case {
        std::string name, text, expect;
    } cases[] = {
        {"a CSV file", "NAME,COMPANY\r\nA,B\r\n", "is not a catalog backup"},
        {"an empty file", "", "is not a catalog backup"},
        {"a later version", Replace(good, "CARDCAT BACKUP 1", "CARDCAT BACKUP 2"), "format version 2"},
        {"one byte changed", Replace(good, firstData, flipped), "checksum of CARDCAT.BMS does not match"},
        {"the header changed", Replace(good, "entries 4 active", "entries 5 active"), "total checksum"},
        {"a size changed", Replace(good, "file CARDS.DAT 416", "file CARDS.DAT 415"), "more bytes of CARDS.DAT"},
        {"cut short", good.substr(0, good.size() / 2), "line"},
        {"no total", body, "the end is missing"},
        {"not base64", Replace(good, firstData, "!!!!" + firstData.substr(4)), "not base64"},
        {"a file of another name", Sealed(Replace(body, "file CARDS.MDR", "file ../../etc/passwd")), "does not belong"},
        {"a catalog name with a path", Sealed(Replace(body, "catalog CARDS.DAT", "catalog ../X.DAT")),
         "no usable catalog name"},
        {"text after the total", good + "file X 1\n", "text after the total"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, store;
        WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(7));
        WriteText(store / "b.ccb", c.text);
        const auto before = Snapshot(dir.Path());
        bool asked = false;
        auto r = exchange::RestoreBackup(PathResolver(dir.Path()), store / "b.ccb",
                                         [&](const BackupInfo&, const CatalogState&) { return asked = true; });
        EXPECT_EQ(r.outcome, Outcome::Refused);
        EXPECT_NE(r.message.find(c.expect), std::string::npos) << r.message;
        EXPECT_FALSE(asked);
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
}

// A backup whose checksums are all right but whose contents are not:
// written by the backup writer itself from files laid out by hand, so that
// only the contents are at fault.
struct Crafted {
    std::string catalog;                                // the catalog name in the header
    std::map<std::string, std::vector<uint8_t>> files;  // file name -> bytes
};

// Builds the same settings layout as WriteCatalog but with free choice of name and colours: the
// text colour at byte 0, the background at byte 2 and the name at byte 4, padded with spaces to 14
// characters. The name is not checked, and resize would cut one longer than 14.
std::vector<uint8_t> SettingsNaming(const std::string& catalog, int16_t text = 7, int16_t back = 0,
                                    bool indexSwitch = false) {
    RecordImage bms(SettingsRecordSize, 2);
    std::string stored = catalog;
    stored.resize(14, ' ');
    bms.Put(1, 0, {static_cast<uint8_t>(text), 0, static_cast<uint8_t>(back), 0}).PutText(1, 4, stored);
    if (indexSwitch) bms.Put(2, 0, {1, 0});
    return bms.bytes();
}

void WriteCrafted(const Crafted& c, const std::filesystem::path& out) {
    // Drive A is mapped to a folder of its own so that a name such as "A:EVIL.DAT" resolves to a
    // place inside the test's temporary folders and can be written and read like the others.
    TempDir folder, driveA;
    PathResolver paths(folder.Path());
    paths.MapDrive('A', driveA.Path());
    for (const auto& [name, bytes] : c.files) {
        std::filesystem::path p;
        ASSERT_EQ(paths.Resolve(name, p), 0) << name;
        WriteBytes(p, bytes);
    }
    // The catalog is not loaded but given just its paths and names, because the contents laid out
    // here are often ones that make no proper catalog. The writer takes the bytes from the folder
    // as they are, and its checksums fit them.
    exchange::StoredCatalog cat;
    cat.paths = paths;
    cat.names = DeriveNames(c.catalog);
    auto r = exchange::WriteBackup(cat, out);
    // A failed ASSERT leaves this helper alone, not the test that called it, which then goes on
    // without a usable backup file.
    ASSERT_TRUE(r.Ok()) << r.message;
}

TEST(Backup, ABackupWithRightChecksumsButUnusableContentsIsRefusedWithItsReason) {
    const std::vector<uint8_t> mdr(MasterRecordSize * 15, 0), dat(MainPartSize * 2, ' ');
    // Starts from a set of files that agree with each other, with settings naming the given
    // catalog, two blank records and a master file of 15 zeroed records. The entries in changed
    // then replace a file or add one, such as a .DA2, so each case departs from that set in a
    // single point.
    auto with = [&](std::string catalog, std::map<std::string, std::vector<uint8_t>> changed) {
        const CatalogNames n = DeriveNames(catalog);
        Crafted c{catalog, {{"CARDCAT.BMS", SettingsNaming(catalog)}, {n.CatalogName, dat}, {n.MasterFile, mdr}}};
        for (auto& [name, bytes] : changed) c.files[name] = bytes;
        return c;
    };
    // The sizes miss a whole number of records in different ways: 5150 lies between 49 and 50
    // records of 104 bytes (5096 and 5200), 178 is one byte more than a record, 131 one byte less,
    // and 3 bytes are not even one master record of 14.
    struct Case {
        std::string name;
        Crafted backup;
        std::string expect;
    } cases[] = {
        {"a drive letter", with("A:EVIL.DAT", {}), "\"A:EVIL.DAT\" names a drive"},
        {"no name before .DAT", with(".DAT", {}), "\".DAT\" is not a name the catalog program accepts"},
        {"a digit in the name", with("CARDS2.DAT", {}), "\"CARDS2.DAT\" is not a name the catalog program accepts"},
        {"a name of nine letters", with("COLLECTOR.DAT", {}), "is not a name the catalog program accepts"},
        {"another extension", with("CARDS.TXT", {}), "\"CARDS.TXT\" is not a catalog file name"},
        {"a catalog file of part of a record", with("CARDS.DAT", {{"CARDS.DAT", std::vector<uint8_t>(5150, ' ')}}),
         "CARDS.DAT holds 5150 bytes, not whole records of 104 bytes"},
        {"a companion file of part of a record",
         with("CARDS.DAT", {{"CARDS.DA2", std::vector<uint8_t>(InvestorPartSize + 1, ' ')}}),
         "CARDS.DA2 holds 178 bytes, not whole records of 177 bytes"},
        {"a detail file of part of a record", with("CARDS.DAT", {{"CARDS.DA3", std::vector<uint8_t>(131, ' ')}}),
         "CARDS.DA3 holds 131 bytes, not whole records of 132 bytes"},
        {"a 3-byte master file", with("CARDS.DAT", {{"CARDS.MDR", {5, 0, 0}}}),
         "CARDS.MDR holds 3 bytes, not whole records of 14 bytes"},
        {"a settings file of part of a record", with("CARDS.DAT", {{"CARDCAT.BMS", std::vector<uint8_t>(23, 0)}}),
         "CARDCAT.BMS holds 23 bytes, not whole records of 22 bytes"},
        {"a settings file naming another catalog", with("CARDS.DAT", {{"CARDCAT.BMS", SettingsNaming("OTHER.DAT")}}),
         "its settings file names the catalog \"OTHER.DAT\", not CARDS.DAT"},
        {"a settings file naming a drive", with("CARDS.DAT", {{"CARDCAT.BMS", SettingsNaming("A:EVIL.DAT")}}),
         "its settings file names the catalog \"A:EVIL.DAT\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, store, driveA;
        WriteCrafted(c.backup, store / "b.ccb");
        WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(3));
        // The restore gets a drive A that really exists, so a name with a drive letter is refused
        // for what it is and not because the drive is absent. The folder must still be empty at
        // the end.
        PathResolver paths(dir.Path());
        paths.MapDrive('A', driveA.Path());
        const auto before = Snapshot(dir.Path());
        bool asked = false;
        auto r = exchange::RestoreBackup(paths, store / "b.ccb",
                                         [&](const BackupInfo&, const CatalogState&) { return asked = true; });
        EXPECT_EQ(r.outcome, Outcome::Refused);
        EXPECT_NE(r.message.find(c.expect), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("nothing was restored"), std::string::npos) << r.message;
        EXPECT_FALSE(asked);
        EXPECT_EQ(Snapshot(dir.Path()), before);
        EXPECT_TRUE(std::filesystem::is_empty(driveA.Path()));
    }
}

// Text of a backup reaches messages and the question with its control
// bytes shown as \xNN, never raw.
TEST(Backup, TextFromABackupIsShownWithItsControlBytesEscaped) {
    TempDir src;
    WriteCatalog(src.Path(), LevelCodeInvestor, SomeEntries(2));
    ASSERT_TRUE(exchange::WriteBackup(Load(src.Path()), src / "good.ccb").Ok());
    const std::string good = ReadString(src / "good.ccb");
    const std::string body = good.substr(0, good.rfind("total "));
    // ESC ]0; up to BEL is the sequence with which a program sets the title of a terminal window.
    // Printed raw, it would act on the user's terminal instead of being shown.
    const std::string title = "\x1b]0;OWNED\x07";
    // The cast matters where char is signed: a byte such as 0x82 would be negative there and count
    // as less than 32. The test covers bytes below 32 and 127; the byte 0x9B used further down is
    // checked through its expected text instead.
    auto noControl = [](const std::string& s) {
        return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 32 || c == 127; });
    };

    struct Case {
        std::string name, text, expect;
    } refused[] = {
        {"a section name", Sealed(Replace(body, "file CARDS.MDR", "file " + title)), "\\x1B]0;OWNED\\x07"},
        {"a catalog name", Sealed(Replace(body, "catalog CARDS.DAT", "catalog " + title + ".DAT")),
         "\"\\x1B]0;OWNED\\x07.DAT\""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteText(dir / "b.ccb", c.text);
        auto r = exchange::RestoreBackup(PathResolver(dir.Path()), dir / "b.ccb", {});
        EXPECT_EQ(r.outcome, Outcome::Refused);
        EXPECT_NE(r.message.find(c.expect), std::string::npos) << r.message;
        EXPECT_TRUE(noControl(r.message)) << r.message;
    }

    // In the level name and the date the text is harmless once escaped: the
    // backup restores, and the question shows the escaped text.
    TempDir dir;
    // The level code 3 stays and just the name after it is replaced. Sealed makes the total fit
    // the edited header, so the restore gets past the checksums and reaches the question.
    WriteText(dir / "b.ccb",
              Sealed(Replace(Replace(body, "level 3 INVESTOR", "level 3 " + title), "made ", "made \x9b" + title)));
    BackupInfo seen;
    auto r =
        exchange::RestoreBackup(PathResolver(dir.Path()), dir / "b.ccb", [&](const BackupInfo& b, const CatalogState&) {
            seen = b;
            return true;
        });
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(seen.levelName, "\\x1B]0;OWNED\\x07");
    EXPECT_TRUE(seen.made.starts_with("\\x9B\\x1B]0;OWNED\\x07")) << seen.made;
    EXPECT_TRUE(noControl(r.message)) << r.message;
}

// The question's facts: every file replaced or removed, the catalog in use
// and the index switch before and after; the folder's colours stay.
TEST(Backup, RestoreSaysWhatItReplacesAndKeepsTheFolderColours) {
    TempDir src, dir;
    WriteCatalog(src.Path(), LevelCodeCollector, SomeEntries(3), {}, "VINTAGE", true);
    ASSERT_TRUE(exchange::WriteBackup(Load(src.Path()), src / "v.ccb").Ok());
    // The folder uses CARDS, in colours of its own, with the index off; an
    // older VINTAGE at DETAIL is there too.
    WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(5), {}, "VINTAGE");
    // WriteCatalog rewrites CARDCAT.BMS each time, so the catalog written last is the one in use.
    // CARDS therefore has to come after VINTAGE.
    WriteCatalog(dir.Path(), LevelCodeInvestor, SomeEntries(4), {}, "CARDS");
    auto bms = ReadBytes(dir / "CARDCAT.BMS");
    // Bytes 0 and 2 are the text and background colours. They are given values that differ from
    // the 7 and 0 the fixture writes, so that it shows whose colours end up in the restored file.
    bms[0] = 14;
    bms[2] = 1;
    WriteBytes(dir / "CARDCAT.BMS", bms);
    const auto cards = ReadBytes(dir / "CARDS.DAT");

    CatalogState now;
    auto r = exchange::RestoreBackup(PathResolver(dir.Path()), src / "v.ccb",
                                     [&](const BackupInfo& b, const CatalogState& state) {
                                         EXPECT_TRUE(b.holdsSettings);
                                         EXPECT_TRUE(b.indexSwitch);
                                         now = state;
                                         return true;
                                     });
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(now.replaced, (std::vector<std::string>{"CARDCAT.BMS", "VINTAGE.DAT", "VINTAGE.MDR"}));
    EXPECT_EQ(now.removed, (std::vector<std::string>{"VINTAGE.DA2", "VINTAGE.DA3"}));
    EXPECT_EQ(now.catalogInUse, "CARDS.DAT");
    EXPECT_FALSE(now.indexSwitch);
    // The 5 entries are those of the old VINTAGE, the catalog being replaced, and not the 4 of
    // CARDS, which is in use. The state thus counts the catalog that has the backup's name.
    EXPECT_EQ(now.entries, 5);

    // The settings file: the backup's catalog and switch, the folder's colours.
    auto want = ReadBytes(src / "CARDCAT.BMS");
    // The expected file is the one from the backup with two bytes taken from the folder. Comparing
    // it whole shows that the name and the index switch came from the backup and that nothing else
    // was mixed in.
    want[0] = 14;
    want[2] = 1;
    EXPECT_EQ(ReadBytes(dir / "CARDCAT.BMS"), want);
    EXPECT_EQ(ReadBytes(dir / "VINTAGE.DAT"), ReadBytes(src / "VINTAGE.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "VINTAGE.DA2"));
    EXPECT_EQ(ReadBytes(dir / "CARDS.DAT"), cards);
}

TEST(Backup, ADeclinedConfirmationOrAFailedWriteChangesNothing) {
    TempDir dir, store;
    WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(5));
    ASSERT_TRUE(exchange::WriteBackup(Load(dir.Path()), store / "a.ccb").Ok());
    WriteCatalog(dir.Path(), LevelCodeInvestor, SomeEntries(8));
    const auto before = Snapshot(dir.Path());
    auto r = exchange::RestoreBackup(PathResolver(dir.Path()), store / "a.ccb",
                                     [](const BackupInfo&, const CatalogState&) { return false; });
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_EQ(Snapshot(dir.Path()), before);

    // Each write in turn fails: the restored files' temporaries, then the copy
    // of the files to be replaced; until the restore gets through.
    int failures = 0;
    // The number of writes is not known here, so n grows until the failure lies beyond the last
    // write and the restore succeeds. Each failed round must leave the folder as it was, which
    // also makes it the starting point of the next one. The limit of 50 ends the loop if a restore
    // never gets through.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        FaultPlan faults;
        faults.FailWrite(n, err::DiskFull);
        r = exchange::RestoreBackup(PathResolver(dir.Path()), store / "a.ccb", {}, {}, &faults);
        if (r.Ok()) break;
        ++failures;
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_NE(r.message.find("the disk is full"), std::string::npos) << r.message;
        EXPECT_EQ(Snapshot(dir.Path()), before);
        ASSERT_LT(n, 50);
    }
    // A DETAIL backup holds five files (settings, three record files and master), each with a
    // temporary to write, and the copy of the old files makes at least one write more: 5 + 1 = 6.
    EXPECT_GE(failures, 6);
}

// Every rename of a restore fails in turn (the old files set aside, the
// restored ones put in place, one removed): the folder is left exactly as it
// was, the dated copy of the old files included; past the last rename the
// restore is whole. Restored files keep the mode of the files they replace;
// a file that replaces none gets the usual mode less the umask.
TEST(Backup, AFailedRenameLeavesTheOldSetWholeAndModesAreKept) {
    TempDir dir, store;
    WriteCatalog(dir.Path(), LevelCodeInvestor, SomeEntries(5));
    ASSERT_TRUE(exchange::WriteBackup(Load(dir.Path()), store / "a.ccb").Ok());
    const auto backedUp = CatalogFiles(dir.Path());
    // Now CARDS.DA3 is there, to be removed, and CARDS.DA2 is not, to be created.
    WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(8));
    std::filesystem::remove(dir / "CARDS.DA2");
    std::filesystem::permissions(dir / "CARDS.DAT", std::filesystem::perms(0600));
    std::filesystem::permissions(dir / "CARDS.MDR", std::filesystem::perms(0640));
    const auto before = Snapshot(dir.Path());

    // This plan makes nothing fail. It is passed for its count of renames, which sets the range of
    // the loop below.
    FaultPlan counting;
    // The umask belongs to the whole process, so it is changed just around the restore and then
    // put back. With 027, a new file gets 0666 & ~027 = 0640.
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(exchange::RestoreBackup(PathResolver(dir.Path()), store / "a.ccb", {}, {}, &counting).Ok());
    ::umask(mask);
    const long renames = counting.renames;
    EXPECT_GE(renames, 7);  // three aside and DA3 aside, four in
    auto restored = CatalogFiles(dir.Path());
    EXPECT_EQ(restored, backedUp);
    auto mode = [&](const char* name) {
        return static_cast<int>(std::filesystem::status(dir / name).permissions() & std::filesystem::perms::all);
    };
    EXPECT_EQ(mode("CARDS.DAT"), 0600);
    EXPECT_EQ(mode("CARDS.MDR"), 0640);
    EXPECT_EQ(mode("CARDS.DA2"), 0640);  // created: 0666 less the umask 027

    for (long n = 1; n <= renames; ++n) {
        SCOPED_TRACE(n);
        // Each round needs the starting state again, since the counting restore changed the
        // folder. Everything goes first, the dated copy included, and then the saved bytes are
        // written back. The mode of CARDS.DAT has to be set anew because the files are newly
        // created.
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(e.path());
        for (const auto& [name, bytes] : before) WriteBytes(dir / name, bytes);
        std::filesystem::permissions(dir / "CARDS.DAT", std::filesystem::perms(0600));
        FaultPlan faults;
        faults.FailRename(n, err::PermissionDenied);
        auto r = exchange::RestoreBackup(PathResolver(dir.Path()), store / "a.ccb", {}, {}, &faults);
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_NE(r.message.find("permission denied"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("nothing was restored"), std::string::npos) << r.message;
        // Snapshot also sees .BAK files and temporaries, so a dated copy or a file set aside that
        // stays behind fails the test.
        EXPECT_EQ(Snapshot(dir.Path()), before);
        EXPECT_EQ(mode("CARDS.DAT"), 0600);
    }
}

TEST(Backup, AFullDiskLeavesNoBackupFile) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(5));
    const auto before = Snapshot(dir.Path());
    FaultPlan faults;
    faults.FailWrite(1, err::DiskFull);
    // The backup is written into the catalog's own folder, so a partial file or a temporary would
    // show up in the snapshot.
    auto r = exchange::WriteBackup(Load(dir.Path()), dir / "a.ccb", {}, &faults);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

// Python's base64 and hashlib read the file as its header comment describes:
// a small catalog, and one whose files span several chunks of the writer (so
// that the parts written apart meet where they should).
TEST(Backup, AnIndependentReaderFindsTheDocumentedFormat) {
#ifndef CARDCAT_PYTHON3
    GTEST_SKIP() << "python3 not found";
#else
    for (int entries : {5, 9001}) {
        SCOPED_TRACE(entries);
        TempDir dir;
        WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(entries));
        ASSERT_TRUE(exchange::WriteBackup(Load(dir.Path()), dir / "a.ccb").Ok());
        const std::string counts =
            "entries " + std::to_string(entries) + " active " + std::to_string(entries - entries / 3);
        // The script hashes the five header lines, then the "file " and "end " lines but not the
        // data between them. It decodes each data line by itself, so every line has to be complete
        // base64 and a piece may not end in the middle of a group of four. It also fixes the order
        // of the files and demands that nothing but the final newline follows the total. A failed
        // assert ends Python with a status other than 0.
        WriteText(
            dir / "check.py",
            "import base64, hashlib, sys, os\n"
            "lines = open(sys.argv[1], 'rb').read().split(b'\\n')\n"
            "assert lines[0] == b'CARDCAT BACKUP 1' and lines[1] == b'catalog CARDS.DAT'\n"
            "assert lines[2] == b'level 5 DETAIL' and lines[3] == b'" +
                counts +
                "', lines[3]\n"
                "i, names, total = 5, [], hashlib.sha256()\n"
                "for l in lines[:5]: total.update(l + b'\\n')\n"
                "while lines[i].startswith(b'file '):\n"
                "    total.update(lines[i] + b'\\n')\n"
                "    _, name, size = lines[i].split(b' ')\n"
                "    data, i = [], i + 1\n"
                "    while not lines[i].startswith(b'end '):\n"
                "        assert len(lines[i]) <= 76\n"
                "        data.append(base64.b64decode(lines[i], validate=True)); i += 1\n"
                "    data = b''.join(data)\n"
                "    total.update(lines[i] + b'\\n')\n"
                "    assert lines[i][4:].decode() == hashlib.sha256(data).hexdigest() and len(data) == int(size)\n"
                "    assert data == open(os.path.join(sys.argv[2], name.decode()), 'rb').read()\n"
                "    names.append(name.decode()); i += 1\n"
                "assert names == ['CARDCAT.BMS', 'CARDS.DAT', 'CARDS.DA2', 'CARDS.DA3', 'CARDS.MDR'], names\n"
                "assert lines[i] == b'total ' + total.hexdigest().encode() and lines[i + 1:] == [b'']\n");
        const std::string cmd = std::string(CARDCAT_PYTHON3) + " " + (dir / "check.py").string() + " " +
                                (dir / "a.ccb").string() + " " + dir.Path().string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
#endif
}

// The lines of a backup but the "made" line and the total (which covers it).
std::vector<std::string> LinesButTheTime(const std::string& text) {
    // Two backups of one catalog can differ in the time they were made, and through it in the
    // total, so both lines are dropped. Data lines contain no space and cannot match either
    // prefix. A last line without a newline is kept as a line too.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("made ") || l.starts_with("total "); });
    return lines;
}

// A backup to a file is put together from pieces written apart on several
// threads; one to standard output is written in order. Both hold the same
// lines, for every level and for files of many chunks.
TEST(Backup, AFileAndTheStreamHoldTheSameBackup) {
    for (int16_t level : AllLevels) {
        // No entries give empty record files, one entry gives files smaller than a chunk, and 7001
        // give files that the writer has to divide.
        for (int entries : {0, 1, 7001}) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(entries));
            TempDir dir, store;
            WriteCatalog(dir.Path(), level, SomeEntries(entries));
            ASSERT_TRUE(exchange::WriteBackup(Load(dir.Path()), store / "a.ccb").Ok());
            // Text still waiting in the stdout buffer would otherwise be written to b.ccb, in
            // front of the backup.
            std::fflush(stdout);
            const int saved = ::dup(STDOUT_FILENO);
            const int file = ::open((store / "b.ccb").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(file, 0);
            ::dup2(file, STDOUT_FILENO);
            // The result is kept and checked after standard output is back in place; a failure
            // message printed before that would go into the backup file.
            const auto r = exchange::WriteBackup(Load(dir.Path()), "-");
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
            ::close(file);
            ASSERT_TRUE(r.Ok()) << r.message;
            const std::string a = ReadString(store / "a.ccb"), b = ReadString(store / "b.ccb");
            EXPECT_EQ(LinesButTheTime(a), LinesButTheTime(b));
            // The compared lines are equal and a digest always has 64 characters, so equal sizes
            // mean that the dropped "made" lines have the same length as well.
            EXPECT_EQ(a.size(), b.size());
            // Each restores to the catalog it was made of.
            for (const char* name : {"a.ccb", "b.ccb"}) {
                // A fresh folder for each backup, so that no file left by the other one can hide
                // something missing.
                TempDir into;
                const auto back = exchange::RestoreBackup(PathResolver(into.Path()), store / name, {});
                ASSERT_TRUE(back.Ok()) << back.message;
                EXPECT_EQ(CatalogFiles(into.Path()), CatalogFiles(dir.Path())) << name;
            }
        }
    }
}

// Stopped through the progress, or failing at any write (a full disk) of a
// backup of many chunks: no backup file and no temporary file are left, and
// the catalog is untouched.
TEST(Backup, AStoppedOrFailedBackupLeavesNoFile) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeDetail, SomeEntries(9001));
    const auto before = Snapshot(dir.Path());
    // The progress climbs to the whole; a stop at any call, even one made
    // after the work itself was done, leaves nothing. (How many calls there
    // are depends on how busy the machine is.)
    uint64_t last = 0, calls = 0, whole = 0;
    bool ordered = true;
    auto r = exchange::WriteBackup(Load(dir.Path()), dir / "all.ccb", [&](uint64_t done, uint64_t total) {
        // Each call must report more than the one before. As last starts at 0, the first call
        // already has to report some work done.
        ordered = ordered && done > last && done <= total;
        last = done;
        whole = total;
        ++calls;
        return true;
    });
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_TRUE(ordered);
    EXPECT_GE(calls, 1u);
    EXPECT_EQ(last, whole);
    std::filesystem::remove(dir / "all.ccb");
    for (uint64_t stopAt = 1; stopAt <= calls; ++stopAt) {
        SCOPED_TRACE(stopAt);
        uint64_t made = 0;
        // Returns false at call number stopAt: for 1 the very first call stops the backup, for 3
        // the first two let it go on.
        r = exchange::WriteBackup(Load(dir.Path()), dir / "a.ccb", [&](uint64_t, uint64_t) { return ++made < stopAt; });
        if (made < stopAt) {
            EXPECT_TRUE(r.Ok());  // fewer calls this time: it ran to the end
            // The finished backup has to go, or the snapshots of the later rounds would contain it
            // and differ from the state before.
            std::filesystem::remove(dir / "a.ccb");
            continue;
        }
        EXPECT_EQ(r.outcome, Outcome::Cancelled);
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }

    int failures = 0;
    // The same search as for the restore: the failing write moves on by one each round until the
    // backup no longer reaches it. At least 10 failures are asked for, so the test would notice if
    // the catalog became too small to need many writes.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        FaultPlan faults;
        faults.FailWrite(n, err::DiskFull);
        r = exchange::WriteBackup(Load(dir.Path()), dir / "a.ccb", {}, &faults);
        if (r.Ok()) break;
        ++failures;
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_NE(r.message.find("the disk is full"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("no backup file was written"), std::string::npos) << r.message;
        EXPECT_EQ(Snapshot(dir.Path()), before);
        ASSERT_LT(n, 100);
    }
    EXPECT_GE(failures, 10);
}

}  // namespace
}  // namespace cardcat::test
