// The index set: its names, opening and closing with the start-up steps, and
// the keys it keeps in step with every save, on catalogs with real index
// files made by the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "errors/ErrorTrap.h"
#include "form/IndexSet.h"
#include "index/IndexSetSupport.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/Flow.h"

namespace cardcat {
namespace {

using test::CardEntry;
using test::ExpectIndexesAgree;
using test::Flow;
using test::SlotFile;

const KeySeq Enter = key::Enter;
const KeySeq Down = key::Scan(key::Down);

bool AtMenu(const Flow& f) { return f.At(18, 30, 19) == "Select a function: "; }

std::vector<int> Handles(Flow& f) {
    IndexSet& set = IndexSetOf(*f.app);
    return {set.slots[1].handle, set.slots[2].handle, set.slots[3].handle};
}

const std::vector<CardEntry> kThree = {
    {"HONUS WAGNER", "PIEDMONT", "T206"},
    {"TY COBB", "PIEDMONT", "T206-2"},
    {"MICKEY MANTLE", "TOPPS", "311"},
};

// ---------------------------------------------------------------- names and opening

TEST(IndexSetNames, FollowTheCatalogNameAndItsDrive) {
    struct Case {
        const char* catalog;
        const char* folder;  // where drive B: is, "" for none
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"CARDS.DAT", "", {"CARDSX01", "CARDSX02", "CARDSX03"}},
        {"B:CARDS.DAT", "b", {"B:CARDSX01", "B:CARDSX02", "B:CARDSX03"}},
        {"CARDS0.DAT", "", {"CARDS001", "CARDS002", "CARDS003"}},
    };
    for (const Case& c : cases) {
        Flow f;
        std::filesystem::path where = f.dir.Path();
        if (*c.folder) {
            where /= c.folder;
            std::filesystem::create_directory(where);
            f.app->paths.MapDrive('B', where);
        }
        const std::string catalog = c.catalog;
        const std::string file = catalog.substr(catalog.find(':') == std::string::npos ? 0 : 2);
        f.WriteFile("CARDCAT.BMS", test::SettingsBytes(catalog, true));
        const std::string base6 = c.names[0].substr(c.names[0].size() - 8, 6);
        for (int slot = 1; slot <= 3; ++slot) test::CreateSlotIndex(SlotFile(where, base6, slot), slot);

        EXPECT_FALSE(f.Run(Script("")));
        EXPECT_TRUE(AtMenu(f)) << c.catalog << "\n" << f.Dump();
        IndexSet& set = IndexSetOf(*f.app);
        for (int slot = 1; slot <= 3; ++slot) {
            EXPECT_EQ(set.slots[slot].IndexFileName, c.names[slot - 1]) << c.catalog;
            EXPECT_NE(set.slots[slot].handle, 0) << c.catalog << " slot " << slot;
        }
        EXPECT_TRUE(f.app->indexes.IndexInUse);
        EXPECT_AT(f, 25, 42, "ON ");
        EXPECT_TRUE(std::filesystem::exists(where / file)) << c.catalog;
    }
}

TEST(IndexSetNames, ADigitBeforeTheDotSendsTheUserToTheFileNamePrompt) {
    Flow f;
    f.WriteFile("CARDCAT.BMS", test::SettingsBytes("CARDS2.DAT", true));
    EXPECT_FALSE(f.Run(Script("")));
    EXPECT_AT(f, 5, 1, "You are using filename: CARDS2.DAT");
    EXPECT_AT(f, 7, 1, "Numbers may not be used in a filename.");
    EXPECT_AT(f, 9, 1, "Push any key for menu... ");
    EXPECT_EQ(Handles(f), (std::vector<int>{0, 0, 0}));

    Flow g;
    g.WriteFile("CARDCAT.BMS", test::SettingsBytes("CARDS2.DAT", true));
    EXPECT_FALSE(g.Run(Script("X")));
    EXPECT_AT(g, 1, 1, "Current Filename: CARDS2");

    // With the index off the name is not examined: nothing to name.
    Flow h;
    h.WriteFile("CARDCAT.BMS", test::SettingsBytes("CARDS2.DAT", false));
    EXPECT_FALSE(h.Run(Script("")));
    EXPECT_TRUE(AtMenu(h)) << h.Dump();
    EXPECT_AT(h, 25, 42, "OFF");
}

TEST(IndexSetOpen, AMissingFileTurnsTheIndexOffUntilTheSearchScreenAndLeavesNothingOpen) {
    Flow f;
    test::WriteIndexedCatalog(f, kThree);
    std::filesystem::remove(SlotFile(f.dir.Path(), "CARDSX", 2));
    EXPECT_FALSE(f.Run(Script("")));
    EXPECT_TRUE(AtMenu(f)) << f.Dump();
    EXPECT_FALSE(f.app->indexes.IndexInUse);
    EXPECT_TRUE(f.app->indexes.IndexSwitch);
    EXPECT_AT(f, 25, 42, "OFF");
    EXPECT_EQ(Handles(f), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(SlotFile(f.dir.Path(), "CARDSX", 2)));

    // Saves then leave the files alone.
    const auto name = f.FileBytes("CARDSX01.NDX");
    EXPECT_FALSE(f.Run(Script("1", "NEW ONE", key::F5)));
    EXPECT_EQ(f.FileBytes("CARDSX01.NDX"), name);
}

TEST(IndexSetOpen, ADamagedFileShowsTheNoticeAndTheIndexStaysInUse) {
    Flow f;
    test::WriteIndexedCatalog(f, kThree);
    f.WriteFile("CARDSX02.NDX", std::vector<uint8_t>(1024, 0x41));
    EXPECT_FALSE(f.Run(Script("")));
    // Printed from row 22, the lines scroll the screen up.
    EXPECT_AT(f, 17, 1, "CAN'T USE and/or FIND THE INDEXES");
    EXPECT_AT(f, 19, 1, "GO TO THE UTILITIES AND EITHER TURN ON");
    EXPECT_AT(f, 21, 1, "THE INDEX FEATURE OR REBUILD YOUR INDEXES.");
    EXPECT_AT(f, 24, 1, "Push any key to continue... ");

    EXPECT_FALSE(f.Run(Script(" ")));
    EXPECT_TRUE(AtMenu(f)) << f.Dump();
    EXPECT_TRUE(f.app->indexes.IndexInUse);
    EXPECT_AT(f, 25, 42, "ON ");
    const std::vector<int> h = Handles(f);
    EXPECT_NE(h[0], 0);
    EXPECT_EQ(h[1], 0);
    EXPECT_EQ(h[2], 0);

    // The save of a new entry reaches the unopened slot: the notice, and the
    // entry is in the catalog all the same.
    EXPECT_FALSE(f.Run(Script(" ", "1", "BABE RUTH", Down, "GOUDEY", key::F5)));
    EXPECT_AT(f, 1, 1, "7470 - INDEXING PROBLEM - ENTRY WAS SAVED IN CATALOG, BUT NOT IN INDEX.");
    EXPECT_AT(f, 3, 1, "INDEXING ERROR CODE  104 ");
    EXPECT_AT(f, 5, 1, "Push any key for menu... ");
    EXPECT_EQ(test::Field(test::MainOf(f.FileBytes("CARDS.DAT"), 4), mainpart::Name), test::Padded("BABE RUTH", 30));
}

TEST(IndexSetLifetime, EveryPassThroughStartUpReopensTheSameSlotsAndTheExitClosesThem) {
    Flow f;
    test::WriteIndexedCatalog(f, kThree);
    // F1 toggles the colours and reloads the settings: each reload closes
    // and reopens, so the handles never run out.
    KeySeq keys;
    for (int i = 0; i < 30; ++i) keys.Add(KeySeq(key::F1));
    EXPECT_FALSE(f.Run(keys));
    EXPECT_TRUE(AtMenu(f));
    EXPECT_EQ(Handles(f), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(f.Run(Script(key::Escape)), Place::Exit);
    EXPECT_EQ(Handles(f), (std::vector<int>{0, 0, 0}));
    ExpectIndexesAgree(f);
}

TEST(IndexSetLifetime, EveryWayOutOfTheProgramClosesTheSet) {
    struct Case {
        const char* what;
        KeySeq keys;
        Place end;
    };
    const std::vector<Case> cases = {
        {"Escape at the menu", Script(key::Escape), Place::Exit},
        {"F10 at the menu", F10(), Place::Exit},
        {"the hand-off to the utilities", Script("4"), Place::HandOff},
    };
    for (const Case& c : cases) {
        Flow f;
        test::WriteIndexedCatalog(f, kThree);
        f.app->programDir = f.dir.Path();
        { std::ofstream(f.PathOf(UtilityProgramName)) << "#!/bin/sh\n"; }
        std::filesystem::permissions(f.PathOf(UtilityProgramName), std::filesystem::perms::owner_all);
        EXPECT_EQ(f.Run(c.keys), c.end) << c.what;
        EXPECT_EQ(Handles(f), (std::vector<int>{0, 0, 0})) << c.what;
    }
}

// Descriptors of this process open on an index file of the flow's folder.
int OpenIndexFiles(const Flow& f) {
    int open = 0;
    const std::filesystem::path dir = std::filesystem::canonical(f.dir.Path());
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.parent_path() == dir && target.extension() == ".NDX") ++open;
    }
    return open;
}

TEST(IndexSetLifetime, TheErrorTrapEndingTheProgramClosesTheSet) {
    // The master file's open comes after the set is opened in the start-up
    // steps: it fails, and Escape at the trap's prompt ends the program.
    struct Case {
        const char* what;
        int error;
        const char* prompt;  // at row `row`, column 1
        int row;
        Place end;
    };
    const Case cases[] = {
        {"Escape at DATA DISK NOT READY", err::DiskNotReady, "Push ESC to exit.", 6, Place::Exit},
        {"Escape at the start over before the menu", err::PermissionDenied, "ESC leaves the program.", 17,
         Place::Abort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow f;
        test::WriteIndexedCatalog(f, kThree);
        App* app = nullptr;
        bool checked = false;
        // At the trap's prompt, the first key the run waits for, the set is open.
        test::HookTerminal term(Script(key::Escape), 1, [&] {
            checked = true;
            EXPECT_EQ(app->screen.RowText(app->screen.VisualPage(), c.row).substr(0, strlen(c.prompt)), c.prompt);
            IndexSet& set = IndexSetOf(*app);
            EXPECT_EQ((std::vector<int>{set.slots[1].handle, set.slots[2].handle, set.slots[3].handle}),
                      (std::vector<int>{1, 2, 3}));
            EXPECT_EQ(OpenIndexFiles(f), 3);
        });
        App program(term, f.dir.Path());
        app = &program;
        program.faults.FailOpen(2, c.error);
        EXPECT_EQ(RunProgram(program, Place::Start), c.end);
        EXPECT_TRUE(checked);
        IndexSet& set = IndexSetOf(program);
        EXPECT_EQ((std::vector<int>{set.slots[1].handle, set.slots[2].handle, set.slots[3].handle}),
                  (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(OpenIndexFiles(f), 0);
        ExpectIndexesAgree(f);
    }

    // An error after the exit step has begun ends the run at once.
    Flow g;
    test::WriteIndexedCatalog(g, kThree);
    EXPECT_FALSE(g.Run(Script("1", "BABE RUTH", key::F5)));  // a save: keys added, the set open
    ASSERT_EQ(OpenIndexFiles(g), 3);
    g.app->trapReplaced = true;
    try {
        ErrorTrap(*g.app, err::DiskFull);
        ADD_FAILURE() << "no jump";
    } catch (const Jump& j) {
        EXPECT_EQ(j.to, Place::Abort);
    }
    EXPECT_EQ(Handles(g), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(OpenIndexFiles(g), 0);
    ExpectIndexesAgree(g);
}

// ---------------------------------------------------------------- saves

TEST(IndexSetSave, NewEntriesGetTheirKeysAndABlankNumberNoneInItsSlot) {
    Flow f;
    test::WriteIndexedCatalog(f, kThree);
    EXPECT_FALSE(f.Run(Script("1", "BABE RUTH", Down, "GOUDEY", key::F5,  // no NUMBER
                              "CY YOUNG", Down, "E90-1 AMERICAN CARAMEL", Down, "12", key::F5)));
    ExpectIndexesAgree(f);
    const auto numbers = test::ReadIndex(SlotFile(f.dir.Path(), "CARDSX", 3));
    EXPECT_EQ(numbers.size(), 4u);  // three from before and CY YOUNG's
    const auto companies = test::ReadIndex(SlotFile(f.dir.Path(), "CARDSX", 2));
    ASSERT_EQ(companies.size(), 5u);
    // The key is the first 15 characters of the COMPANY field.
    EXPECT_EQ(companies[0], (test::IndexEntries::value_type{"E90-1 AMERICAN ", 5}));
}

TEST(IndexSetSave, AnEditedEntryLosesEveryOldKeyEvenWhenItsOldNameWasBlank) {
    struct Case {
        const char* what;
        CardEntry before;
        KeySeq keys;  // typed over the shown entry
    };
    const std::vector<Case> cases = {
        {"a new name", {"TY COBB", "PIEDMONT", "T206"}, Script("ZED")},
        {"old name blank", {"", "TOPPS", "311"}, Script("ZED", Down, "ZZ", Down, "99")},
        {"old name and company blank", {"", "", "311"}, Script("ZED", Down, Down, "4")},
        {"nothing changed", {"TY COBB", "PIEDMONT", "T206"}, Script("")},
    };
    for (const Case& c : cases) {
        Flow f;
        std::vector<CardEntry> entries = kThree;
        entries.push_back(c.before);
        test::WriteIndexedCatalog(f, entries);
        KeySeq keys = Script("2", "4", Enter);
        keys.Add(c.keys);
        keys.Add(KeySeq(key::F5));
        EXPECT_FALSE(f.Run(keys));
        EXPECT_EQ(f.At(6, 1, 28), "ENTER ENTRY NUMBER TO EDIT: ") << c.what << "\n" << f.Dump();
        SCOPED_TRACE(c.what);
        ExpectIndexesAgree(f);
    }
}

TEST(IndexSetSave, WithTheIndexOffNoIndexFileIsTouched) {
    Flow f;
    test::WriteIndexedCatalog(f, kThree, /*indexOn=*/false);
    std::vector<std::vector<uint8_t>> before;
    for (int slot = 1; slot <= 3; ++slot) before.push_back(f.FileBytes("CARDSX0" + std::to_string(slot) + ".NDX"));
    EXPECT_FALSE(f.Run(Script("1", "BABE RUTH", key::F5, key::Escape, "2", "1", Enter, "ZED", key::F5)));
    EXPECT_EQ(Handles(f), (std::vector<int>{0, 0, 0}));
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_EQ(f.FileBytes("CARDSX0" + std::to_string(slot) + ".NDX"), before[slot - 1]) << slot;
}

TEST(IndexSetSave, FailuresShowTheirNoticesAndTheEntryStaysSaved) {
    // A NUMBER index of another key length refuses every key of the entry:
    // the delete shows its notice and the save goes on, the add shows its
    // notice and the program starts over.
    Flow f;
    test::WriteIndexedCatalog(f, kThree);
    test::CreateSlotIndex(SlotFile(f.dir.Path(), "CARDSX", 3), 3, 10);
    EXPECT_FALSE(f.Run(Script("2", "2", Enter, "ZED", key::F5)));
    EXPECT_AT(f, 19, 1, "7270 - INDEXING PROBLEM - CAN NOT DELETE EXISTING INDEX ENTRY.");
    EXPECT_AT(f, 20, 1, "INDEXING ERROR CODE  125 ");
    EXPECT_AT(f, 22, 1, "Push any key to complete catalog changes... ");

    EXPECT_FALSE(f.Run(Script("2", "2", Enter, "ZED", key::F5, " ")));
    EXPECT_AT(f, 1, 1, "7470 - INDEXING PROBLEM - ENTRY WAS SAVED IN CATALOG, BUT NOT IN INDEX.");
    EXPECT_AT(f, 3, 1, "INDEXING ERROR CODE  125 ");
    EXPECT_AT(f, 5, 1, "Push any key for menu... ");

    EXPECT_FALSE(f.Run(Script("2", "2", Enter, "ZED", key::F5, " ", " ")));
    EXPECT_TRUE(AtMenu(f)) << f.Dump();
    EXPECT_EQ(test::Field(test::MainOf(f.FileBytes("CARDS.DAT"), 2), mainpart::Name), test::Padded("ZEDCOBB", 30));
    // The other two slots were kept in step.
    const auto dat = f.FileBytes("CARDS.DAT");
    for (int slot = 1; slot <= 2; ++slot) {
        auto have = test::ReadIndex(SlotFile(f.dir.Path(), "CARDSX", slot));
        auto want = test::CatalogKeys(dat, slot);
        std::sort(have.begin(), have.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(have, want) << "slot " << slot;
    }
}

// ---------------------------------------------------------------- the search's use of a slot

TEST(IndexSearch, TheSlotIsTheFirstOfCompanyNumberNameAndItsKeyIsCutToTheKeyLength) {
    struct Case {
        bool name, company, number;
        int slot;
    };
    const std::vector<Case> cases = {
        {false, false, false, 0}, {true, false, false, 1}, {false, false, true, 3},
        {true, false, true, 3},   {true, true, false, 2},  {true, true, true, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSearchSlot(c.name, c.company, c.number), c.slot) << c.name << c.company << c.number;
    EXPECT_EQ(MakeSearchKey(2, "AMERICAN CARAMEL COMPANY"), "AMERICAN CARAME");
    EXPECT_EQ(MakeSearchKey(3, "1234567890"), "12345678");
    EXPECT_EQ(MakeSearchKey(1, "COBB"), "COBB");
}

TEST(IndexSearch, TheStopTestLooksForTheKeyAnywhereInTheWholeField) {
    MainPart main{};
    SetText(main, mainpart::Name, "TY COBB");
    SetText(main, mainpart::Company, "AMERICAN CARAMEL CO");
    SetText(main, mainpart::Number, "E90-1");
    struct Case {
        int slot;
        const char* key;
        bool passes;
    };
    const std::vector<Case> cases = {
        {1, "TY", true},   {1, "COBB", true},   {1, "COBBS", false}, {2, "CARAMEL CO", true},      {2, "TOPPS", false},
        {3, "90-1", true}, {3, "E90-2", false}, {1, "cobb", false},  {2, "AMERICAN CARAME", true},
    };
    for (const Case& c : cases) EXPECT_EQ(PassesStopTest(c.slot, main, c.key), c.passes) << c.slot << " " << c.key;
}

TEST(IndexSearch, LookupAndStepsFindTheKeysInOrderAndPassOverRecordZero) {
    Flow f;
    const auto file = SlotFile(f.dir.Path(), "CARDSX", 1);
    test::CreateSlotIndex(file, 1);
    auto key = [](const char* text) { return test::Padded(text, 25); };
    test::AddEntries(file,
                     {{key("ADAMS"), 4}, {key("BAKER"), 2}, {key("BAKER"), 0}, {key("BAKER"), 9}, {key("COX"), 5}});
    IndexSet set;
    int type = 0, length = 0, keyType = 0, status = 0;
    std::string expression;
    set.engine.OpenIndex(set.slots[1].handle, status, file.string(), type, 0, expression, length, keyType, 0);
    ASSERT_EQ(status, 0);

    int64_t entry = -1;
    EXPECT_EQ(IndexLookup(set, 1, "BA", entry), 0);
    EXPECT_EQ(entry, 2);
    EXPECT_EQ(IndexStep(set, 1, true, entry), 0);
    EXPECT_EQ(entry, 9);  // BAKER with record 0 passed over
    EXPECT_EQ(IndexStep(set, 1, true, entry), 0);
    EXPECT_EQ(entry, 5);
    EXPECT_EQ(IndexStep(set, 1, true, entry), KeyStatusCode::NoMoreEntries);
    EXPECT_EQ(entry, 5);
    EXPECT_EQ(IndexStep(set, 1, false, entry), 0);
    EXPECT_EQ(entry, 5);
    EXPECT_EQ(IndexStep(set, 1, false, entry), 0);
    EXPECT_EQ(entry, 9);
    EXPECT_EQ(IndexStep(set, 1, false, entry), 0);
    EXPECT_EQ(entry, 2);
    EXPECT_EQ(IndexLookup(set, 1, "BZ", entry), KeyStatusCode::KeyNotFound);
    EXPECT_EQ(entry, 2);
    EXPECT_EQ(IndexLookup(set, 2, "BA", entry), KeyStatusCode::NotOpen);  // slot 2 is not open
}

// ---------------------------------------------------------------- a key storm

// Random keys over the menu, the entry, edit and search screens and the
// listings, weighted towards what changes entries: typing, field keys, F5,
// menu choices.
KeySeq StormKeys(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    const uint8_t scans[] = {key::Up, key::Down, key::Left, key::Right, key::PgUp, key::PgDn, key::Ins, key::Del};
    const uint8_t fkeys[] = {key::F1, key::F2, key::F3, key::F4, key::F5, key::F5,
                             key::F5, key::F6, key::F7, key::F8, key::F9};
    KeySeq keys;
    while (static_cast<int>(keys.keys.size()) < count) {
        const uint32_t r = rng() % 100, v = rng();
        if (r < 35)
            keys.Add(KeySeq(static_cast<uint8_t>(' ' + v % 95)));
        else if (r < 45)
            keys.Add(KeySeq(static_cast<uint8_t>("1122233"[v % 7])));  // menu items, entry numbers
        else if (r < 65)
            keys.Add(KeySeq(key::Scan(scans[v % std::size(scans)])));
        else if (r < 72)
            keys.Add(KeySeq(key::Enter));
        else if (r < 75)
            keys.Add(KeySeq(key::Backspace));
        else if (r < 95)
            keys.Add(KeySeq(fkeys[v % std::size(fkeys)]));
        else if (r < 98)
            keys.Add(KeySeq(key::Escape));
        else
            keys.Add(F10());
    }
    return keys;
}

TEST(IndexSetStorm, AfterRandomKeysWithTheIndexOnTheFilesAreSoundAndAgreeWithTheCatalog) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Flow f;  // its folder and its check helpers; the program runs on the storm
        test::WriteIndexedCatalog(f, kThree);
        const auto before = f.FileBytes("CARDS.DAT");
        // F5 in the alphabetical listing too: its saves keep the keys in step.
        ScriptedTerminal term(StormKeys(seed, 4000));
        App app(term, f.dir.Path());
        // A run that ends (Escape at the menu) is started again until the
        // keys are used up.
        for (int runs = 0; term.Remaining() > 0 && runs < 4000; ++runs) {
            try {
                RunProgram(app, Place::Start);
            } catch (const ScriptEnd&) {}
        }
        EXPECT_NE(f.FileBytes("CARDS.DAT"), before);  // the storm saved entries
        ExpectIndexesAgree(f);
    }
}

}  // namespace
}  // namespace cardcat
