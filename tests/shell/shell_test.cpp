// Start-up, main menu, colour toggle, exit, hand-off, file name and level.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "data/Bytes.h"
#include "data/Mbf.h"
#include "data/Records.h"
#include "data/Settings.h"
#include "platform/ErrorSink.h"
#include "shell/Run.h"
#include "support/Flow.h"

namespace cardcat {
namespace {

using test::Flow;

constexpr uint8_t kAttrNormal = MakeAttribute(7, 0);
constexpr uint8_t kAttrReverse = MakeAttribute(0, 7);

std::vector<uint8_t> SettingsRecord(int16_t text, int16_t back, std::string_view name) {
    std::vector<uint8_t> rec(44, 0);
    SetWord(rec, 0, text);
    SetWord(rec, 2, back);
    SetText(rec, FieldPlace{4, 14}, name);
    return rec;
}

// Which menu item is drawn in reverse colours.
int Highlighted(const Flow& f) {
    const uint8_t reverse = MakeAttribute(f.app->display.BackColour, f.app->display.TextColour);
    int found = 0;
    for (int item = 1; item <= 6; ++item)
        if (f.AttrAt(3 + 2 * item, 29) == reverse) found = found ? -1 : item;
    return found;
}

TEST(MainMenu, IsDrawnAsSpecifiedOnAFreshFolder) {
    Flow f;
    EXPECT_FALSE(f.Run(Script()).has_value());  // waits at the menu
    EXPECT_EQ(f.app->screen.VisualPage(), 1);
    EXPECT_EQ(f.Row(1), std::string(22, '\xB2') + "  F O R   S P O R T S   C A R D S  " + std::string(22, '\xB2') +
                            std::string(1, ' '));
    EXPECT_AT(f, 5, 28, " <1> Make New Entries ");
    EXPECT_AT(f, 7, 28, " <2> Edit An Existing Entry ");
    EXPECT_AT(f, 9, 28, " <3> Search / Printed Reports ");
    EXPECT_AT(f, 11, 28, " <4> Catalog Utilities ");
    EXPECT_AT(f, 13, 28, " <5> File Name [ CARDS      ] ");
    EXPECT_AT(f, 15, 28, " <6> Level [ COLLECTOR    ] ");
    EXPECT_AT(f, 18, 30, "Select a function: ");
    EXPECT_AT(f, 25, 1, " F1 - TOGGLE COLOR ");
    EXPECT_AT(f, 25, 33, " INDEX [ OFF ] ");
    EXPECT_AT(f, 25, 69, " F10 - DOS ");
    EXPECT_EQ(f.AttrAt(5, 28), kAttrReverse);
    EXPECT_EQ(f.AttrAt(7, 28), kAttrNormal);
    EXPECT_EQ(f.app->screen.Row(), 18);
    EXPECT_EQ(f.app->screen.Col(), 48);

    // The settings file is created: record 1 as read, record 2 with the marker 0.
    const auto bms = f.FileBytes("CARDCAT.BMS");
    ASSERT_EQ(bms.size(), 44u);
    EXPECT_EQ(bms[40], 0);
    EXPECT_EQ(bms[41], 0);
    EXPECT_TRUE(f.Exists("CARDS.DAT"));
    EXPECT_TRUE(f.Exists("CARDS.MDR"));
    EXPECT_FALSE(f.Exists("CARDS.DA2"));
}

TEST(MainMenu, UpAndDownWrapAndTheHighlightResetsOnRedraw) {
    struct Case {
        KeySeq keys;
        int expected;
    };
    const Case cases[] = {
        {Script(key::Scan(key::Up)), 6},
        {Script(key::Scan(key::Down)), 2},
        {Script(key::Scan(key::Up), key::Scan(key::Down)), 1},
        {Script(key::Scan(key::Down), key::Scan(key::Down), key::Scan(key::Down), key::Scan(key::Down),
                key::Scan(key::Down), key::Scan(key::Down)),
         1},
        {Script(key::Scan(key::Up), key::Scan(key::Home)), 6},  // other extended keys are ignored
        {Script(key::Scan(key::Down), key::F6, key::F6), 1},    // redrawn: back to item 1
    };
    for (const Case& c : cases) {
        Flow f;
        f.Run(c.keys);
        EXPECT_EQ(Highlighted(f), c.expected) << f.Dump();
    }
}

TEST(MainMenu, AScreenLeftByAJumpLeavesNoFieldsBehind) {
    // Escape typed while a copied entry loads leaves through the restart; the
    // next new entry must not carry the copied fields.
    Flow f;
    f.CopySample("collector");
    f.Run(Script("1", key::F3, "5", key::Enter, Ahead(key::Escape), "1", key::F5));
    const auto dat = f.FileBytes("SAMPLE.DAT");
    ASSERT_EQ(dat.size(), 8u * MainPartSize) << f.Dump();
    EXPECT_EQ(GetText(std::span(dat).subspan(7 * MainPartSize, MainPartSize), mainpart::Name), std::string(30, ' '));
}

TEST(MainMenu, OtherKeysShowFunctionLoadingThenClearTheInputArea) {
    Flow f;
    f.Run(Script("x"));
    EXPECT_AT(f, 18, 48, std::string(30, ' '));
    EXPECT_AT(f, 5, 28, " <1> Make New Entries ");
}

TEST(MainMenu, SinglePageModeMarksFollowF6) {
    Flow f;
    f.Run(Script(key::F6));
    EXPECT_TRUE(f.app->display.SinglePageMode);
    EXPECT_EQ(f.CharAt(1, 2), 176);
    EXPECT_EQ(f.CharAt(1, 78), 176);
    Flow g;
    g.Run(Script(key::F6, key::F6));
    EXPECT_FALSE(g.app->display.SinglePageMode);
    EXPECT_EQ(g.CharAt(1, 2), 178);
}

TEST(MainMenu, EscapeAndF10LeaveWithTheFinishedLine) {
    for (const KeySeq& keys : {Script(key::Escape), F10()}) {
        Flow f;
        EXPECT_EQ(f.Run(keys), Place::Exit);
        EXPECT_EQ(f.app->screen.VisualPage(), 0);
        EXPECT_EQ(f.Row(1).substr(0, std::string(FinishedLine).size()), FinishedLine);
        EXPECT_FALSE(f.app->CatalogFile.IsOpen());
    }
    // F10's Enter is left for whoever reads next: the program does not take it.
    Flow g;
    g.Run(F10());
    EXPECT_EQ(g.term.Remaining(), 1u);
}

TEST(MainMenu, EveryScreenLeftWithF10OrEscapeComesBackWithNothingChosen) {
    // F10 is Escape then Enter: the screen leaves on the Escape, and the Enter
    // must not choose the first item of the menu it comes back to.
    struct Case {
        const char* screen;
        KeySeq keys;  // up to the key that leaves
        bool sample;
        int failingWrite;  // a write that fails with permission denied, 0: none
        int missingOpen;   // an open that finds no file, 0: none
    };
    const Case cases[] = {
        {"file name prompt", Script("5", "COI"), false, 0, 0},
        {"level selection", Script("6"), false, 0, 0},
        {"entry-number prompt", Script("2", "1"), true, 0, 0},
        {"entry screen", Script("1", "HONUS"), false, 0, 0},
        {"edit screen", Script("2", "3", key::Enter), true, 0, 0},
        {"search screen", Script("3", "HONUS"), false, 0, 0},
        {"start over after the menu", Script(key::F1), false, 2, 0},
        {"name correction", Script(), false, 0, 3},
    };
    for (const Case& c : cases) {
        for (const KeySeq& leave : {F10(), Script(key::Escape)}) {
            Flow f;
            if (c.sample) f.CopySample("collector");
            if (c.failingWrite) f.app->faults.FailWrite(c.failingWrite, err::PermissionDenied);
            if (c.missingOpen) f.app->faults.FailOpen(c.missingOpen, err::FileNotFound);
            KeySeq keys = c.keys;
            keys.Add(leave);
            EXPECT_FALSE(f.Run(keys).has_value()) << c.screen;
            EXPECT_AT(f, 18, 30, "Select a function: ") << c.screen;
            EXPECT_EQ(Highlighted(f), 1) << c.screen;
            EXPECT_EQ(f.term.Remaining(), 0u) << c.screen;
        }
    }
    // An Enter typed after Escape is the user's own: it chooses item 1.
    Flow typed;
    typed.Run(Script("5", key::Escape, Ahead(key::Enter)));
    EXPECT_AT(typed, 1, 18, " INFORMATION ENTRY SCREEN ");
}

TEST(MainMenu, DigitsAndEnterStartTheirItems) {
    // The file name prompt (5) and the level screen (6) show their first lines;
    // Enter on a highlighted item does the same as its digit.
    Flow five;
    five.Run(Script("5"));
    EXPECT_AT(five, 1, 1, "Current Filename: CARDS");
    Flow enter;
    enter.Run(Script(key::Scan(key::Up), key::Enter));
    EXPECT_AT(enter, 5, 1, "Current version is: COLLECTOR");
}

TEST(ColourToggle, WritesTheNewPairAndRedrawsTheMenuInIt) {
    Flow f;
    f.Run(Script(key::F1));
    auto bms = f.FileBytes("CARDCAT.BMS");
    EXPECT_EQ(GetWord(bms, 0), 15);
    EXPECT_EQ(GetWord(bms, 2), 1);
    EXPECT_EQ(f.AttrAt(7, 28), MakeAttribute(15, 1));
    EXPECT_EQ(f.AttrAt(5, 28), MakeAttribute(1, 15));
    EXPECT_EQ(f.app->display.BracketColour, 14);

    Flow g;
    g.Run(Script(key::F1, key::F1));
    bms = g.FileBytes("CARDCAT.BMS");
    EXPECT_EQ(GetWord(bms, 0), 7);
    EXPECT_EQ(GetWord(bms, 2), 0);
    EXPECT_EQ(g.AttrAt(7, 28), kAttrNormal);
}

TEST(StartUp, ValidatesTheStoredColoursAndName) {
    struct Case {
        int16_t text, back;
        std::string name;
        int textColour, backColour;
        std::string shownName;
    };
    const Case cases[] = {
        {7, 7, "CARDS.DAT", 7, 7, "CARDS"},
        {40, 3, "CARDS.DAT", 7, 3, "CARDS"},
        {15, 1, " SPACE.DAT", 15, 1, "CARDS"},
        {15, 40, ".DOT.DAT", 15, 0, "CARDS"},
        {0, -1, "!BANG.DAT", 7, 0, "CARDS"},
        {2, 5, "COINS.DAT", 2, 5, "COINS"},
        {7, 0, "CO\x81NS.DAT", 7, 0, "CARDS"},
        {7, 0, "A\x1b[2JB.DAT", 7, 0, "CARDS"},  // control codes as a typed name would not have them
        {7, 0, "A\nB\a.DAT", 7, 0, "CARDS"},
        {7, 0, "A\x7F\x80.DAT", 7, 0, "CARDS"},
    };
    for (const Case& c : cases) {
        Flow f;
        f.WriteFile("CARDCAT.BMS", SettingsRecord(c.text, c.back, c.name));
        f.Run(Script());
        EXPECT_EQ(f.app->display.TextColour, c.textColour) << c.name;
        EXPECT_EQ(f.app->display.BackColour, c.backColour) << c.name;
        EXPECT_AT(f, 13, 28, " <5> File Name [ " + c.shownName + std::string(10 - c.shownName.size(), ' ') + " ] ");
        for (const auto& file : std::filesystem::directory_iterator(f.dir.Path())) {
            const std::string name = file.path().filename().string();
            EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char ch) { return ch > 32 && ch < 127; })) << name;
        }
    }
}

TEST(StartUp, ReadsASampleCatalogWrittenElsewhere) {
    Flow f;
    f.CopySample("detail");
    f.Run(Script());
    EXPECT_AT(f, 13, 28, " <5> File Name [ SAMPLE     ] ");
    EXPECT_AT(f, 15, 28, " <6> Level [ DETAIL       ] ");
    EXPECT_EQ(f.app->display.TextColour, 15);
    EXPECT_EQ(f.app->display.BackColour, 1);
    EXPECT_EQ(f.app->form.CurrentEntry, 8);
    EXPECT_EQ(f.app->form.EntryCount, 7);
    EXPECT_EQ(f.app->catalog.labels.text[1], "MEMO");
    EXPECT_EQ(f.app->catalog.labels.text[2], "CLUB");
    EXPECT_TRUE(f.app->InvestorFile.IsOpen());
}

TEST(StartUp, SurvivesDamagedFiles) {
    std::mt19937 rng(7);
    auto random = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    };
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> damage[] = {
        {{"CARDCAT.BMS", {}}},
        {{"CARDCAT.BMS", random(30)}},  // cut in the middle of record 2
        {{"CARDCAT.BMS", random(44)}, {"CARDS.MDR", random(9)}},
        {{"CARDS.MDR", random(210)}, {"CARDS.DAT", random(333)}},
        {{"CARDCAT.BMS", random(4096)}, {"CARDS.MDR", random(4096)}},
    };
    for (const auto& files : damage) {
        Flow f;
        for (const auto& [name, bytes] : files) f.WriteFile(name, bytes);
        f.Run(Script(key::Scan(key::Down)));
        // Whatever the files held, the program reaches its menu with a usable name.
        EXPECT_EQ(f.app->screen.VisualPage(), 1);
        EXPECT_AT(f, 7, 28, " <2> Edit An Existing Entry ");
        EXPECT_GE(f.FileBytes("CARDCAT.BMS").size(), 44u);
    }
}

TEST(StartUp, KeepsTheEntryCountersInRange) {
    // The catalog file (sparse where it is large) holds `records` whole
    // records and `extra` bytes of one more.
    struct Case {
        double stored;
        int64_t records;
        size_t extra;
        int64_t current, count;
    };
    const Case cases[] = {
        {41, 50, 0, 42, 41},
        {-5, 50, 0, 1, 0},
        {1e12, 16777216, 0, 16777216, 16777215},
        {0, 50, 0, 1, 0},
        // A counter beyond the entries that exist is damage: the file's whole
        // records bound it, and the files stay as they are.
        {41, 10, 0, 11, 10},
        {41, 10, 40, 12, 11},  // a record cut short still counts
        {41, 0, 0, 1, 0},
        {1e12, 3, 0, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " with " + std::to_string(c.records) + " records");
        Flow f;
        std::vector<uint8_t> mdr(14, 0);
        const auto mbf = DoubleToMbfDouble(c.stored);
        std::copy(mbf.begin(), mbf.end(), mdr.begin() + 2);
        f.WriteFile("CARDS.MDR", mdr);
        f.WriteFile("CARDS.DAT", {});
        std::filesystem::resize_file(f.PathOf("CARDS.DAT"), static_cast<uintmax_t>(c.records) * MainPartSize + c.extra);
        f.Run(Script());
        EXPECT_EQ(f.app->form.CurrentEntry, c.current);
        EXPECT_EQ(f.app->form.EntryCount, c.count);
        EXPECT_EQ(f.FileBytes("CARDS.MDR"), mdr);
        EXPECT_EQ(std::filesystem::file_size(f.PathOf("CARDS.DAT")), c.records * MainPartSize + c.extra);
    }
}

TEST(StartUp, ADamagedCounterOffersTheNumberAfterTheLastEntry) {
    // LastEntryNumber with exponent byte 0xFF, three entries in the catalog:
    // the entry screen offers 4, and a save there makes the file four
    // records long.
    Flow f;
    std::vector<uint8_t> mdr(14, 0);
    mdr[9] = 0xFF;
    f.WriteFile("CARDS.MDR", mdr);
    std::vector<uint8_t> dat(3 * MainPartSize, ' ');
    for (int e = 0; e < 3; ++e) SetWord(dat, e * MainPartSize + 102, StatusActive);
    f.WriteFile("CARDS.DAT", dat);
    f.Run(Script("1", "NEW", key::F5));
    EXPECT_EQ(f.FileBytes("CARDS.DAT").size(), 4 * MainPartSize);
    EXPECT_EQ(f.app->form.CurrentEntry, 5);
}

TEST(FileName, StoresAValidNameAndOpensItsCatalog) {
    Flow f;
    f.Run(Script("5", "coins", key::Enter));
    const auto bms = f.FileBytes("CARDCAT.BMS");
    EXPECT_EQ(GetText(bms, FieldPlace{4, 14}), "COINS.DAT     ");
    EXPECT_AT(f, 13, 28, " <5> File Name [ COINS      ] ");
    EXPECT_TRUE(f.Exists("COINS.DAT"));
    EXPECT_TRUE(f.Exists("COINS.MDR"));
}

TEST(FileName, AnEmptyLineMeansCardsAndEscapeChangesNothing) {
    Flow f;
    f.WriteFile("CARDCAT.BMS", SettingsRecord(7, 0, "COINS.DAT"));
    f.Run(Script("5", key::Enter));
    EXPECT_EQ(GetText(f.FileBytes("CARDCAT.BMS"), FieldPlace{4, 14}), "CARDS.DAT     ");

    Flow g;
    g.WriteFile("CARDCAT.BMS", SettingsRecord(7, 0, "COINS.DAT"));
    g.Run(Script("5", "OTHER", key::Escape));
    EXPECT_EQ(GetText(g.FileBytes("CARDCAT.BMS"), FieldPlace{4, 14}), "COINS.DAT     ");
    EXPECT_AT(g, 13, 28, " <5> File Name [ COINS      ] ");
}

TEST(FileName, RefusesBadNamesAndAsksAgainBelowTheMessage) {
    for (const char* bad : {"A:BASEBALL90", "BASEBALLS", "CARDS90", "MY.CARDS", "A/B", "..\\X", "A:", "B:  ", "   "}) {
        Flow f;
        f.Run(Script("5", bad, key::Enter));
        // The typed line, an empty line, the verdict.
        EXPECT_AT(f, 3, 1, "Enter drive and file name to use: ");
        EXPECT_EQ(f.Row(4), std::string(80, ' '));
        EXPECT_AT(f, 5, 1, "SAVING NEW NAME... LENGTH ");
        EXPECT_AT(f, 6, 1, "INVALID FILENAME. ENTER ANOTHER FILENAME.");
        EXPECT_AT(f, 8, 1, "Current Filename: CARDS");
        EXPECT_AT(f, 10, 1, "Enter drive and file name to use: ");
        EXPECT_EQ(GetText(f.FileBytes("CARDCAT.BMS"), FieldPlace{4, 14}), std::string(14, '\0'));
    }
    Flow ok;
    ok.Run(Script("5", "CARDS00", key::Enter));
    EXPECT_AT(ok, 13, 28, " <5> File Name [ CARDS00    ] ");
}

TEST(FileName, ADriveLetterNamesTheConfiguredFolder) {
    Flow f;
    std::filesystem::create_directory(f.PathOf("floppy"));
    f.app->paths.MapDrive('A', f.PathOf("floppy"));
    f.Run(Script("5", "A:COINS", key::Enter));
    EXPECT_AT(f, 13, 28, " <5> File Name [ A:COINS    ] ");
    EXPECT_TRUE(std::filesystem::exists(f.PathOf("floppy") / "COINS.DAT"));
    EXPECT_TRUE(std::filesystem::exists(f.PathOf("floppy") / "COINS.MDR"));
    EXPECT_FALSE(f.Exists("COINS.DAT"));
}

TEST(FileName, AnUnmappedDriveLeadsBackToThePrompt) {
    Flow f;
    f.Run(Script("5", "B:CARDS", key::Enter, "x"));
    // Error 76: the message, then any key gives the file name prompt again.
    EXPECT_AT(f, 1, 1, "Current Filename: B:CARDS     ");
    Flow g;
    g.Run(Script("5", "B:CARDS", key::Enter));
    EXPECT_AT(g, 3, 1, "ERROR CODE:  76 ");
    EXPECT_AT(g, 8, 1, "THE SPECIFIED FILE OR DISK DRIVE DOES NOT EXIST.");
    EXPECT_AT(g, 10, 1, "Push any key to change filename... ");
    Flow h;
    EXPECT_EQ(h.Run(Script("5", "B:CARDS", key::Enter, key::Escape)), Place::Abort);
    EXPECT_EQ(h.app->endMessage, "error 76: THE SPECIFIED FILE OR DISK DRIVE DOES NOT EXIST.");
}

TEST(LevelSelection, StoresTheChoiceOrLeavesItUnchanged) {
    Flow f;
    f.Run(Script("6", key::F3));
    EXPECT_EQ(GetWord(f.FileBytes("CARDS.MDR"), 0), 3);
    EXPECT_AT(f, 15, 28, " <6> Level [ INVESTOR     ] ");
    EXPECT_TRUE(f.Exists("CARDS.DA2"));

    for (const KeySeq& other : {Script(key::F2), Script(key::Enter)}) {
        Flow g;
        KeySeq keys = Script("6");
        keys.Add(other);
        g.Run(keys);
        EXPECT_AT(g, 15, 28, " <6> Level [ COLLECTOR    ] ");
        EXPECT_EQ(GetWord(g.FileBytes("CARDS.MDR"), 0), 0);
    }

    Flow d;
    d.Run(Script("6", key::F5));
    EXPECT_AT(d, 15, 28, " <6> Level [ DETAIL       ] ");
    EXPECT_TRUE(d.Exists("CARDS.DA3"));
}

TEST(LevelSelection, ShowsTheCurrentLevel) {
    struct Case {
        int16_t code;
        std::string text;
    };
    for (const Case& c : {Case{0, " COLLECTOR"}, Case{3, " INVESTOR"}, Case{5, " DETAIL"},
                          Case{8, " THERE IS AN ERROR - SELECT A VERSION."}}) {
        Flow f;
        std::vector<uint8_t> mdr(14, 0);
        SetWord(mdr, 0, c.code);
        f.WriteFile("CARDS.MDR", mdr);
        f.Run(Script("6"));
        EXPECT_EQ(f.Row(5).substr(0, 19 + c.text.size()), "Current version is:" + c.text);
        EXPECT_EQ(f.CharAt(1, 1), 17);
        EXPECT_AT(f, 1, 2, " SELECT VERSION ");
        EXPECT_EQ(f.CharAt(1, 18), 16);
        EXPECT_AT(f, 7, 1, "F1 - Collector");
        EXPECT_AT(f, 11, 1, "F5 - Detail");
        EXPECT_AT(f, 15, 1, "Select One: ");
    }
}

// Every file of the folder with its bytes.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const Flow& f) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(f.dir.Path()))
        if (e.is_regular_file()) files[e.path().filename().string()] = f.FileBytes(e.path().filename().string());
    return files;
}

TEST(HandOff, AUtilityThatCannotBeStartedChangesNothing) {
    struct Case {
        const char* problem;
        void (*make)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"was not found.", [](const std::filesystem::path&) {}},
        {"is not a program file.", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"may not be run (it is not executable).",
         [](const std::filesystem::path& p) {
             std::ofstream(p) << "#!/bin/sh\n";
             std::filesystem::permissions(p, std::filesystem::perms::owner_read);
         }},
    };
    for (const Case& c : cases) {
        Flow f;
        f.app->programDir = f.PathOf("bin");
        std::filesystem::create_directory(f.app->programDir);
        const std::filesystem::path utility = f.app->programDir / UtilityProgramName;
        c.make(utility);
        f.WriteFile("CARDCAT.BMS", SettingsRecord(7, 0, "COINS.DAT"));
        f.Run(Script());
        const auto before = FolderBytes(f);

        f.Run(Script("4"));
        EXPECT_AT(f, 1, 1, "THE CATALOG UTILITIES CANNOT BE STARTED.");
        EXPECT_AT(f, 3, 1, std::string("The program cardcat-utility ") + c.problem);
        EXPECT_AT(f, 4, 1, "It was looked for as " + utility.string());
        EXPECT_AT(f, 6, 1, "Your catalog and its files are unchanged.");
        EXPECT_AT(f, 8, 1, "Push any key to return to the menu... ");

        // A key: the menu, with the same catalog, open, and no file touched.
        EXPECT_FALSE(f.Run(Script("4", "x")).has_value());
        EXPECT_AT(f, 18, 30, "Select a function: ");
        EXPECT_AT(f, 13, 28, " <5> File Name [ COINS      ] ");
        EXPECT_TRUE(f.app->CatalogFile.IsOpen());
        EXPECT_EQ(FolderBytes(f), before) << c.problem;
    }
}

TEST(HandOff, AUtilityThatFailsToStartInOurPlaceLeadsBackToTheMenu) {
    // The program file is there, but starting it fails (the caller tried and
    // came back): the message, then the same catalog with the marker cleared.
    Flow f;
    f.app->programDir = f.dir.Path();
    { std::ofstream(f.PathOf(UtilityProgramName)) << "not a program"; }
    std::filesystem::permissions(f.PathOf(UtilityProgramName), std::filesystem::perms::owner_all);
    f.WriteFile("CARDCAT.BMS", SettingsRecord(7, 0, "COINS.DAT"));
    ASSERT_EQ(f.Run(Script("4")), Place::HandOff);
    f.app->handOffFailure = "could not be started: Exec format error.";
    EXPECT_FALSE(f.RunFrom(Place::HandOffFailed, Script()).has_value());
    EXPECT_AT(f, 3, 1, "The program cardcat-utility could not be started: Exec format error.");
    EXPECT_FALSE(f.RunFrom(Place::HandOffFailed, Script("x")).has_value());
    EXPECT_AT(f, 13, 28, " <5> File Name [ COINS      ] ");
    EXPECT_TRUE(f.app->CatalogFile.IsOpen());
    EXPECT_EQ(GetWord(f.FileBytes("CARDCAT.BMS"), 22 + 18), 0);
}

TEST(HandOff, MarksTheSettingsAndEndsTheRunWhenTheUtilityIsThere) {
    Flow f;
    f.app->programDir = f.dir.Path();
    { std::ofstream(f.PathOf(UtilityProgramName)) << "#!/bin/sh\n"; }
    std::filesystem::permissions(f.PathOf(UtilityProgramName), std::filesystem::perms::owner_all);
    EXPECT_EQ(f.Run(Script("4")), Place::HandOff);
    EXPECT_AT(f, 20, 48, " LOADING LIBRARY UTILITIES  ");
    // Both texts were sent to the terminal before the run ended, not only
    // written to the screen that the next program's start would hide.
    ASSERT_EQ(f.term.Flushed().size(), 25u);
    EXPECT_EQ(f.term.Flushed()[17].substr(47, 18), " FUNCTION LOADING ");
    EXPECT_EQ(f.term.Flushed()[19].substr(47, 28), " LOADING LIBRARY UTILITIES  ");
    EXPECT_EQ(GetWord(f.FileBytes("CARDCAT.BMS"), 22 + 18), HandOffMarker);
    EXPECT_FALSE(f.app->CatalogFile.IsOpen());
}

// The characters whose codes F1 to F9 deliver (⌐ ¬ ½ ¼ ¡ « » ░ ▒), typed as
// characters: a Spanish or French keyboard types them as letters.
TEST(TypedCharacters, AreEnteredAsCharactersWhereFunctionKeysAct) {
    // At the menu a typed ⌐ (F1's code) is no colour toggle and a typed «
    // (F6's) no page switch: they are keys like any other.
    Flow menu;
    menu.Run(Script("\xA9\xAE"));
    EXPECT_NE(GetWord(menu.FileBytes("CARDCAT.BMS"), 0), 15) << "no colours were toggled";
    EXPECT_FALSE(menu.app->display.SinglePageMode);

    // On the entry screen ½ (F3: copy) and ¡ (F5: save) are typed into the
    // name; the function keys keep their meaning. In insert mode a typed
    // character goes in and insert mode goes on.
    Flow f;
    f.Run(Script("1", "JOS\xAB\xAD", key::Scan(key::Left), key::Scan(key::Left), key::Scan(key::Ins), "\xAE\xAF",
                 key::Scan(key::Up), key::F5, key::Escape));
    const std::vector<uint8_t> dat = f.FileBytes("CARDS.DAT");
    ASSERT_GE(dat.size(), 104u) << "F5 saved the entry";
    const std::string name(dat.begin() + 72, dat.begin() + 79);
    EXPECT_EQ(name, "JOS\xAE\xAF\xAB\xAD") << testing::PrintToString(name);
    EXPECT_EQ(dat.size(), 104u) << "only one entry: the typed \xAD saved nothing";

    // On pages 2 and 3 of the edit screen codes above 168 are ignored as
    // function keys; typed, ½ (171) and ▓ (178) are entered like any letter.
    Flow edit;
    edit.CopySample("investor");
    edit.Run(Script("2", "3", key::Enter, key::Scan(key::PgDn), "\xAB\xB2", key::F3, "X"));
    EXPECT_EQ(edit.CharAt(8, 7), 0xAB) << edit.Dump();
    EXPECT_EQ(edit.CharAt(8, 8), 0xB2) << edit.Dump();
    EXPECT_EQ(edit.CharAt(8, 9), 'X') << "F3 itself was ignored: " << edit.Dump();
}

}  // namespace
}  // namespace cardcat
