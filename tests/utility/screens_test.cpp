// The utilities program's menu and screens, driven by keys.
#include <gtest/gtest.h>

#include "data/Master.h"
#include "data/Settings.h"
#include "index/IndexAudit.h"
#include "index/IndexTestSupport.h"
#include "utility/CatalogMaker.h"
#include "utility/UtilityFixture.h"

namespace cardcat::test {
namespace {

namespace fs = std::filesystem;

// Drives the utilities menu with scripted keys in a temporary folder that holds the investor
// sample, then looks at fixed screen rows, at the settings and master files, and at the index
// files on disk. Fixture tests prepare the folder, call Start() and then RunMenu(), which may be
// called again on the same program. RunMenu() gives true when the keys left the program and false
// when they ran out with it still waiting, so the screen can be read at that point. The test over
// the three levels works without the fixture and builds straight through the utility functions.
class UtilityScreens : public UtilityFixture {
protected:
    void SetUp() override { CopySample(dir.Path(), "investor"); }
    // Goes round the menu, so a test can compare the index files with the catalog without
    // disturbing the screen.
    IndexAuditResult Audit() { return utility::CheckIndexes(*u); }
};

TEST_F(UtilityScreens, MenuShowsTheStoredSwitchAndTogglesIt) {
    // The second argument is the stored index switch: 1 appears as ON in the rows below, 0 as OFF.
    WriteBytes(Path("CARDCAT.BMS"), SettingsBytes("SAMPLE.DAT", 1));
    Start();
    EXPECT_FALSE(RunMenu({}));
    EXPECT_NE(Row(2).find("CATALOG: SAMPLE.DAT     LEVEL: INVESTOR"), std::string::npos) << Dump();
    EXPECT_EQ(Row(4).substr(27, 33), " <1> Build / Rebuild The Indexes ");
    EXPECT_EQ(Row(5).substr(27, 26), " <2> Index Switch [ ON  ] ");
    EXPECT_EQ(Row(13).substr(27, 33), " <A> Set Checklist And Want List ");
    EXPECT_EQ(Row(17).substr(27, 25), " <0> Leave The Utilities ");
    EXPECT_EQ(Row(25).substr(32, 15), " INDEX [ ON  ] ");

    // Item 2 stores the other state, and the menu shows what is stored.
    EXPECT_FALSE(RunMenu("2"));
    // Read back from the file, so a toggle that changed the screen alone would fail here.
    EXPECT_EQ(SettingsWord(Path("CARDCAT.BMS"), 2, settingsrec::IndexSwitch), 0);
    EXPECT_EQ(Row(5).substr(27, 26), " <2> Index Switch [ OFF ] ");
    EXPECT_EQ(Row(25).substr(32, 15), " INDEX [ OFF ] ");
    // One Down and Enter toggle the switch again, which shows that the highlight opens on item 1
    // even though the run before picked item 2.
    EXPECT_FALSE(RunMenu(Script(key::Scan(key::Down), key::Enter)));
    EXPECT_EQ(SettingsWord(Path("CARDCAT.BMS"), 2, settingsrec::IndexSwitch), 1);
    EXPECT_EQ(Row(5).substr(27, 26), " <2> Index Switch [ ON  ] ");
    // On, but there are no index files yet: said under the menu.
    EXPECT_TRUE(Shows("The index files do not exist yet: item 1 builds them.")) << Dump();
}

TEST_F(UtilityScreens, EscapeF10AndTheLastItemLeave) {
    Start();
    // The three ways out run on one started program, so RunMenu() must also work again after it
    // has returned true.
    for (const KeySeq& keys : {KeySeq(key::Char(key::Escape)), F10(), KeySeq("0")}) {
        EXPECT_TRUE(RunMenu(keys));
        EXPECT_EQ(term.Remaining(), 0u);  // F10's Enter did not stay behind
    }
}

TEST_F(UtilityScreens, HandedOffRunsClearTheMarkerAndSayWhereTheyGoBack) {
    // The marker is what tells Start() that the catalog program handed over; without it the last
    // item reads as leaving, not as going back.
    WriteBytes(Path("CARDCAT.BMS"), SettingsBytes("SAMPLE.DAT", 0, HandOffMarker));
    Start();
    EXPECT_TRUE(u->handedOff);
    // Start() alone clears the marker, before a menu has run. Otherwise the second Start() below
    // would still count as handed off.
    EXPECT_EQ(SettingsWord(Path("CARDCAT.BMS"), 2, settingsrec::HandOffMarker), 0);
    EXPECT_FALSE(RunMenu({}));
    EXPECT_EQ(Row(17).substr(27, 25), " <0> Back To The Catalog ");
    EXPECT_NE(Row(25).find(" F10 - CATALOG "), std::string::npos);

    Start();  // started again by hand: the marker is gone
    EXPECT_FALSE(u->handedOff);
}

TEST_F(UtilityScreens, BuildFromTheMenu) {
    Start();
    EXPECT_FALSE(RunMenu("1"));
    // Five active entries with one key in each of three files make 15 keys.
    EXPECT_TRUE(Shows("The indexes are built: 5 entries, 15 keys.")) << Dump();
    EXPECT_TRUE(Shows("The index switch is OFF: menu item 2 switches it on."));
    EXPECT_TRUE(Shows("Push any key for menu... "));
    for (const char* f : {"SAMPLE01.NDX", "SAMPLE02.NDX", "SAMPLE03.NDX"}) EXPECT_TRUE(fs::exists(Path(f))) << f;
    EXPECT_EQ(Audit().outcome, IndexAuditResult::Outcome::Agrees);
    // The build runs a second time here, over existing files, and "x" answers its prompt, so the
    // empty selection line of the menu is back.
    EXPECT_FALSE(RunMenu(Script("1", "x")));
    EXPECT_EQ(Row(18).substr(29, 19), "Select a function: ");
}

TEST_F(UtilityScreens, BuildAndSwitchOnNameACatalogSharingTheIndexFiles) {
    // An empty file is enough for the warning, as it goes by the catalog's name and not by its
    // contents.
    WriteText(Path("SAMPLER.DAT"), "");  // SAMPLE01..03 as SAMPLE.DAT
    Start();
    EXPECT_FALSE(RunMenu("1"));
    EXPECT_TRUE(Shows("Warning: SAMPLER.DAT uses the same index files (SAMPLE01.NDX to SAMPLE03.NDX)")) << Dump();
    // "x" answers the build's prompt; without it "2" would be used up there and the switch would
    // stay off.
    EXPECT_FALSE(RunMenu(Script("1", "x", "2")));  // the switch on
    EXPECT_TRUE(Shows("Warning: SAMPLER.DAT uses the same index files")) << Dump();
    EXPECT_TRUE(Shows("searches follow the keys of whichever catalog built them last")) << Dump();
}

TEST(UtilityLevels, BuildsTheSameIndexesAtEveryLevel) {
    // The samples hold the same five active entries at each level; the keys
    // come from the catalog file alone, whatever the level opens besides.
    for (const char* level : {"collector", "investor", "detail"}) {
        // Puts the level into each failure message, since the three rounds run the same checks.
        SCOPED_TRACE(level);
        TempDir dir;
        CopySample(dir.Path(), level);
        ScriptedTerminal term;
        utility::Utility u(term, dir.Path());
        u.syncBuilds = false;
        utility::LoadUtilitySettings(u);
        const IndexBuildResult r = utility::BuildIndexes(u);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.entries, 5u);
        // A separate engine reads the files from disk, so the checks don't lean on anything the
        // build kept in memory.
        IndexEngine engine;
        Index names(engine, (dir / "SAMPLE01.NDX").string());
        Index companies(engine, (dir / "SAMPLE02.NDX").string());
        Index numbers(engine, (dir / "SAMPLE03.NDX").string());
        using Entries = std::vector<std::pair<std::string, double>>;
        // Records 4 and 6 are absent because inactive entries get no key, yet the others keep
        // their own record numbers. The two BOB BAKER keys are equal and come out by record
        // number, 2 before 3.
        EXPECT_EQ(names.Walk(), (Entries{{Pad("ALAN ADAMS", 25), 1},
                                         {Pad("BOB BAKER", 25), 2},
                                         {Pad("BOB BAKER", 25), 3},
                                         {Pad("DALE DAVIS", 25), 5},
                                         {Pad("EARL EVANS", 25), 7}}));
        EXPECT_EQ(companies.Walk(), (Entries{{Pad("BLUEBIRD", 15), 1},
                                             {Pad("CARDINAL", 15), 2},
                                             {Pad("CARDINAL", 15), 3},
                                             {Pad("EAGLE", 15), 5},
                                             {Pad("FALCON", 15), 7}}));
        // Numbers sort as text padded to 8, not by value: "1" comes before "12" because a space
        // sorts before "2", and "7A" comes last because 7 is above 4.
        EXPECT_EQ(
            numbers.Walk(),
            (Entries{{Pad("1", 8), 1}, {Pad("12", 8), 7}, {Pad("45", 8), 2}, {Pad("46", 8), 3}, {Pad("7A", 8), 5}}));
        for (Index* i : {&names, &companies, &numbers}) EXPECT_EQ(i->Problems(), std::vector<std::string>{});
    }
}

TEST_F(UtilityScreens, EscapeStopsABuildAndLeavesTheFiles) {
    std::vector<CardRow> rows = MixedCatalog(60000);
    WriteCatalog(Path("SAMPLE.DAT"), rows);
    Start();
    ASSERT_TRUE(utility::BuildIndexes(*u).ok());
    const auto before = ReadBytes(Path("SAMPLE01.NDX"));
    // Changes the catalog after the first build. Were it the same, a build that ran to its end
    // would write the same bytes and the comparison below could not tell it from a stopped one.
    rows[0].name = "CHANGED";
    WriteCatalog(Path("SAMPLE.DAT"), rows);

    EXPECT_FALSE(RunMenu(Script("1", Ahead(key::Char(key::Escape)))));
    EXPECT_TRUE(Shows("Stopped: the index files are as they were.")) << Dump();
    EXPECT_EQ(ReadBytes(Path("SAMPLE01.NDX")), before);
}

TEST_F(UtilityScreens, ADigitInTheCatalogNameIsRefused) {
    fs::rename(Path("SAMPLE.DAT"), Path("CARDS2.DAT"));
    WriteBytes(Path("CARDCAT.BMS"), SettingsBytes("CARDS2.DAT"));
    Start();
    // Both items are refused alike. The first run stops at the message so it can be read, the
    // second adds a key to get back to the menu.
    for (const char* item : {"1", "3"}) {
        EXPECT_FALSE(RunMenu(item));
        EXPECT_EQ(Row(5).substr(0, 34), "You are using filename: CARDS2.DAT");
        EXPECT_EQ(Row(7).substr(0, 38), "Numbers may not be used in a filename.");
        EXPECT_EQ(Row(9).substr(0, 25), "Push any key for menu... ");
        EXPECT_FALSE(RunMenu(Script(item, "x")));
        EXPECT_EQ(Row(18).substr(29, 19), "Select a function: ");
    }
    // The refusal must come before any index file is created, under whatever name.
    for (const auto& e : fs::directory_iterator(dir.Path())) EXPECT_NE(e.path().extension(), ".NDX") << e.path();
}

TEST_F(UtilityScreens, CheckListsDisagreementsAndRebuildsOnYes) {
    Start();
    ASSERT_TRUE(utility::BuildIndexes(*u).ok());
    // Entry 2 renamed behind the index's back.
    auto rows = std::vector<uint8_t>(ReadBytes(Path("SAMPLE.DAT")));
    // Records count from 1, so entry 2 starts one MainPartSize into the file. The ten bytes cover
    // "BOB BAKER" and one pad space, so nothing of the old name is left.
    std::memcpy(rows.data() + MainPartSize + mainpart::Name.offset, "ZED ZULU  ", 10);
    WriteBytes(Path("SAMPLE.DAT"), rows);

    EXPECT_FALSE(RunMenu("3"));
    // One renamed entry makes two disagreements: the old key still points to it, and its new key
    // is missing.
    EXPECT_EQ(Row(4).substr(0, 62), "SAMPLE01: key \"BOB BAKER\" for entry 2, which has another NAME ") << Dump();
    EXPECT_EQ(Row(5).substr(0, 40), "SAMPLE01: no key \"ZED ZULU\" for entry 2 ");
    EXPECT_EQ(Row(24).substr(0, 48), "2 disagreements. Rebuild the indexes now (Y/N)? ");
    // The check runs afresh, finds the same two disagreements and gets "y" as its answer.
    EXPECT_FALSE(RunMenu(Script("3", "y")));
    EXPECT_TRUE(Shows("The indexes are built: 5 entries, 15 keys.")) << Dump();
    EXPECT_EQ(Audit().outcome, IndexAuditResult::Outcome::Agrees);
}

TEST_F(UtilityScreens, CheckFindsMissingFilesAndNoLeavesThemAlone) {
    Start();
    EXPECT_FALSE(RunMenu("3"));
    // Missing files take one row each from row 4 on, so the third stands on row 6.
    EXPECT_EQ(Row(4).substr(0, 35), "SAMPLE01: the index file is missing") << Dump();
    EXPECT_EQ(Row(6).substr(0, 35), "SAMPLE03: the index file is missing");
    EXPECT_FALSE(RunMenu(Script("3", "n")));
    EXPECT_FALSE(fs::exists(Path("SAMPLE01.NDX")));
    EXPECT_EQ(Row(18).substr(29, 19), "Select a function: ");
}

// Reads the master file through a newly opened RecordFile, so the tests see what was stored on
// disk and not what the running program holds.
MasterData Master(const fs::path& mdr) {
    RecordingSink sink;
    PathResolver paths(mdr.parent_path());
    RecordFile file(sink, paths);
    file.Open(mdr.filename().string(), MasterRecordSize);
    MasterData m;
    LoadMaster(file, m);
    return m;
}

TEST_F(UtilityScreens, LabelsAreEditedInTheirWidthAndRestored) {
    Start();
    EXPECT_FALSE(RunMenu("4"));
    EXPECT_EQ(Row(3).substr(33, 14), " FIELD LABELS ");
    // Each heading stands over its column: "#" over the numbers' last digits.
    EXPECT_EQ(Row(5).substr(0, 68), "    #  FIELD                  LABEL            DEFAULT         SHOWN") << Dump();
    EXPECT_EQ(Row(7).substr(0, 66), "    2  TEAM (page 2)          [CLUB]           TEAM            yes") << Dump();
    EXPECT_EQ(Row(16).substr(0, 66), "   11  NOTE-2 (page 3)        [ NOTE-2 ]        NOTE-2         no ");

    // Label 3 (SET, width 3): typing replaces it, the fourth character beeps.
    const Key down = key::Scan(key::Down), up = key::Scan(key::Up);
    // The highlight starts on label 1, so two Downs reach label 3. B, O and X fill its width, the
    // rest of BOXES is refused, and Enter stores BOX.
    EXPECT_FALSE(RunMenu(Script("4", down, down, key::Enter, "BOXES", key::Enter)));
    EXPECT_EQ(Master(Path("SAMPLE.MDR")).labels.text[3], "BOX");
    EXPECT_EQ(Row(8).substr(30, 5), "[BOX]");
    // Escape while editing keeps the label; F10 too, without starting another edit.
    EXPECT_FALSE(RunMenu(Script("4", down, down, key::Enter, "AB", key::Char(key::Escape), key::Enter, "CD", F10())));
    EXPECT_EQ(Master(Path("SAMPLE.MDR")).labels.text[3], "BOX");
    EXPECT_EQ(Row(8).substr(30, 5), "[BOX]");
    EXPECT_EQ(Row(20), std::string(80, ' '));  // no edit under way
    // F2 gives the highlighted label its default; Up wraps to label 11.
    EXPECT_FALSE(RunMenu(Script("4", down, down, key::F2, up, up, up, key::Enter, "TRIVIA", key::Enter)));
    const MasterData m = Master(Path("SAMPLE.MDR"));
    EXPECT_EQ(m.labels.text[3], "SET");
    // The highlight passed over label 2 on the way, which must not change it.
    EXPECT_EQ(m.labels.text[2], "CLUB");
    // This label is 8 wide, so the six letters are stored with two spaces after them.
    EXPECT_EQ(m.labels.text[11], "TRIVIA  ");
    // The first Escape closes the label screen and the second leaves the menu, hence true.
    EXPECT_TRUE(RunMenu(Script("4", key::Char(key::Escape), key::Char(key::Escape))));
}

}  // namespace
}  // namespace cardcat::test

namespace cardcat::test {
namespace {

TEST_F(UtilityScreens, BesideAnOpenCatalogTheWritingItemsRefuseAndTheOthersWork) {
    WriteBytes(Path("CARDCAT.BMS"), SettingsBytes("SAMPLE.DAT", 1));
    Start();
    CatalogLock open;  // the catalog program, with the catalog open
    // The test takes the lock itself and holds it through the loop, in place of a second program.
    ASSERT_EQ(open.Take(Path("SAMPLE.DAT")), CatalogLock::Taken);
    const auto bms = ReadBytes(Path("CARDCAT.BMS"));
    // Build, switch, labels, import, restore.
    for (const char* item : {"1", "2", "4", "6", "8"}) {
        EXPECT_FALSE(RunMenu(item)) << item;
        EXPECT_TRUE(Shows("SAMPLE.DAT is open in another program: leave it there first, then try again."))
            << item << "\n"
            << Dump();
        EXPECT_FALSE(std::filesystem::exists(Path("SAMPLE01.NDX"))) << item;
    }
    // Comparing the whole file shows that item 2 left the switch alone and that no other setting
    // was written.
    EXPECT_EQ(ReadBytes(Path("CARDCAT.BMS")), bms);
    // The check reads only: it runs (and finds no index files).
    EXPECT_FALSE(RunMenu("3"));
    EXPECT_FALSE(Shows("is open in another program")) << Dump();
    open.Release();
    // The same started program works again once the lock is gone, so the lock is tried for each
    // item and not just at the start. The switch goes from 1 to 0.
    EXPECT_FALSE(RunMenu("2"));
    EXPECT_EQ(SettingsWord(Path("CARDCAT.BMS"), 2, settingsrec::IndexSwitch), 0);
}

}  // namespace
}  // namespace cardcat::test
