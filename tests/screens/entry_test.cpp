// The information entry screen: numbering, the free-slot scan, copying an
// entry, F1 and the exit.

#include <gtest/gtest.h>

#include "screens/EntryScreen.h"
#include "shell/Run.h"
#include "support/Flow.h"
#include "support/FormFiles.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::Field;
using test::Flow;
using test::MainOf;
using test::Padded;

// Scripted keystrokes drive the program, and the tests then compare screen cells, form state and
// the bytes of the catalog files with expected values. Run yields no value when the script is used
// up while the program still waits for a key, which leaves the screen as it stood for inspection;
// it yields a value when the program ends. Files stay in a Flow between runs, so a second Run
// starts again at the menu on what the first one saved. Two tests call the entry screen directly
// instead, because they check which place it hands control to.
const KeySeq Enter = key::Enter;

// A catalog of `count` entries (LastEntryNumber `last`) at a level, named CARDS.
void WriteCatalog(Flow& f, int16_t level, double last, int count, int (*status)(int)) {
    // The counter in the master file and the number of records are set independently, so a test
    // can make them disagree, as happens when entries were saved but the closing count was not
    // written.
    f.WriteFile("CARDS.MDR", test::MasterFileBytes(level, last));
    f.WriteFile("CARDS.DAT", test::CatalogBytes(count, status));
}

// No file is written first, so this is a catalog without entries and the numbering has to begin at
// 1.
TEST(EntryScreen, OpensWithAnEmptyFormAndTheNextNumber) {
    Flow f;
    EXPECT_FALSE(f.Run(Script("1")));
    EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::Entry);
    EXPECT_EQ(f.At(1, 18, 26), " INFORMATION ENTRY SCREEN ");
    EXPECT_EQ(f.At(1, 60, 18), " ENTRY:          1");
    EXPECT_EQ(f.At(25, 1, 22), " F3 - COPY LAST ENTRY ");
    // The field takes 37 columns: the label and a space in 1 to 5, the left marker in 6, thirty
    // fill characters in 7 to 36 and the right marker in 37. The cursor expected at column 7 is
    // thus on the first character of NAME.
    EXPECT_EQ(f.At(4, 1, 37), "NAME \x11" + std::string(30, '\xB1') + "\x10");
    EXPECT_EQ(f.app->screen.Row(), 4);
    EXPECT_EQ(f.app->screen.Col(), 7);
    EXPECT_TRUE(f.app->screen.CursorVisible());
    EXPECT_EQ(f.app->screen.CursorShapeStart(), 4);
}

TEST(EntryScreen, TheFreeSlotScanStepsPastEntriesSavedAfterTheLastExit) {
    Flow f;
    // LastEntryNumber 10, but entries 11 and 12 were saved since.
    WriteCatalog(f, LevelCodeCollector, 10, 12, [](int) { return 2; });
    EXPECT_FALSE(f.Run(Script("1")));
    // The scan begins after the stored count: 11 and 12 are taken, 13 is the first free number.
    // EntryCount moves along from 10 to 12, so it stays one below CurrentEntry.
    EXPECT_EQ(f.app->form.CurrentEntry, 13);
    EXPECT_EQ(f.app->form.EntryCount, 12);  // two slots found
    EXPECT_EQ(f.At(1, 60, 18), " ENTRY:         13");
    EXPECT_EQ(f.At(10, 50, 29), std::string(29, ' '));  // the SEARCHING line is gone

    // Nothing is saved in this run, yet leaving writes the count found by the scan, which repairs
    // the stored 10 to 12.
    EXPECT_TRUE(f.Run(Script("1", F10(), key::Escape)).has_value());
    EXPECT_DOUBLE_EQ(test::LastEntryNumberOf(f.FileBytes("CARDS.MDR")), 12.0);
}

// The stored count is 0, so the scan looks at entry 1 first. It stops at the first free slot and
// does not look further: entry 3 is taken with status 2, but the new entry still gets number 2.
TEST(EntryScreen, TheScanCountsStatusesOneToTwelveAsTaken) {
    Flow f;
    // Entry 1 holds status 12 (taken), entry 2 status 13 (free).
    WriteCatalog(f, LevelCodeCollector, 0, 3, [](int k) { return k == 1 ? 12 : k == 2 ? 13 : 2; });
    EXPECT_FALSE(f.Run(Script("1")));
    EXPECT_EQ(f.app->form.CurrentEntry, 2);
}

// A count of -5 must not lead to a negative record number. The first save has to land in record 1,
// and the form then moves on to 2.
TEST(EntryScreen, ADamagedCounterStillNumbersFromOne) {
    Flow f;
    f.WriteFile("CARDS.MDR", test::MasterFileBytes(LevelCodeCollector, -5));
    EXPECT_FALSE(f.Run(Script("1", "A", key::F5)));
    EXPECT_EQ(Field(MainOf(f.FileBytes("CARDS.DAT"), 1), mainpart::Name), Padded("A", 30));
    EXPECT_EQ(f.app->form.CurrentEntry, 2);
}

TEST(EntryScreen, ExitWritesTheCountWithEveryOtherMasterByteKept) {
    Flow f;
    f.CopySample("collector");
    const auto before = f.FileBytes("SAMPLE.MDR");
    // The sample holds 7 entries, so the two saves become 8 and 9. The first Escape leaves the
    // entry screen and the second ends the program, which is why Run has a value here.
    EXPECT_TRUE(f.Run(Script("1", "A", key::F5, "B", key::F5, key::Escape, key::Escape)).has_value());
    const auto after = f.FileBytes("SAMPLE.MDR");
    EXPECT_DOUBLE_EQ(test::LastEntryNumberOf(after), 9.0);
    EXPECT_DOUBLE_EQ(test::LastSavedEntryOf(after), 9.0);
    // The sizes must agree before the loop, since it uses one index for both buffers.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // The two exempt ranges are eight bytes each, the size of one double. Any other byte that
        // differs means the exit rebuilt the master file instead of changing its counters in
        // place.
        const bool counter = (i >= 2 && i <= 9) || (i >= 58 && i <= 65);
        if (!counter) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    }

    // Leaving without a save writes the count as it stands.
    EXPECT_TRUE(f.Run(Script("1", key::Escape, key::Escape)).has_value());
    EXPECT_DOUBLE_EQ(test::LastEntryNumberOf(f.FileBytes("SAMPLE.MDR")), 9.0);
}

TEST(EntryScreen, LeavingGoesBackToTheMenuThroughTheSettings) {
    Flow f;
    f.CopySample("investor");
    // F10 is pressed on page 2 with text typed on both pages, so this also covers the return to
    // display page 1 and the clearing of a form that was filled but never saved.
    EXPECT_FALSE(f.Run(Script("1", "A", key::Scan(key::PgDn), "TEAM", F10())));
    EXPECT_EQ(f.app->screen.VisualPage(), 1);
    EXPECT_EQ(f.At(5, 28, 22), " <1> Make New Entries ");
    EXPECT_EQ(f.app->form.grid.Join(1, 7, 31), "");
    EXPECT_EQ(f.FileBytes("SAMPLE.DAT").size(), 7 * MainPartSize);  // nothing saved
}

// Which function keys count as text depends on the page. On page 1, F6 leaves nothing in NAME,
// while on page 2 F1, F3 and F6 are all stored as characters.
TEST(EntryScreen, UnassignedFunctionKeysAreTypedIntoTheFields) {
    Flow f;
    f.CopySample("investor");
    EXPECT_FALSE(f.Run(Script("1", key::F2, key::F4, key::F7, key::F8, key::F9, key::F6, key::Scan(key::PgDn), key::F1,
                              key::F3, key::F6, key::F5)));
    // The stored byte is 0xA8 plus the key's number: F2 gives 0xAA and F9 gives 0xB1. The latter
    // is also the fill character of an empty field, but once typed it has to be saved as text.
    EXPECT_EQ(Field(MainOf(f.FileBytes("SAMPLE.DAT"), 8), mainpart::Name), Padded("\xAA\xAC\xAF\xB0\xB1", 30));
    EXPECT_EQ(Field(test::InvestorOf(f.FileBytes("SAMPLE.DA2"), 8), investorpart::Team), Padded("\xA9\xAB\xAE", 25));
}

TEST(EntryScreen, F1AbandonsTheFormForTheSearchScreen) {
    Flow f;
    f.CopySample("collector");
    // Start is run by hand, since the test skips the menu and calls the entry screen itself to see
    // the place it returns.
    EXPECT_EQ(RunPlace(*f.app, Place::Start), Place::MainMenu);
    f.term.Feed(Script("NEW", key::F3, "2", key::Enter, key::F1));
    EXPECT_EQ(RunEntryScreen(*f.app), Place::SearchScreenReset);
    EXPECT_DOUBLE_EQ(f.app->form.RunningTotal, 0);  // the copy had added 12
    // The pages must count as unpainted and page 1 as current, or the next screen would take over
    // the state of the abandoned form.
    EXPECT_EQ(f.app->form.PagePainted, (std::array<bool, 4>{}));
    EXPECT_EQ(f.app->form.CurrentPage, 1);
    EXPECT_EQ(f.FileBytes("SAMPLE.DAT").size(), 7 * MainPartSize);
}

// The copy prompt as it waits for an answer, offering `offered`.
std::string Prompt(int64_t offered) {
    // The number is right-aligned in nine columns, so 7 becomes eight spaces and a digit. It may
    // have at most nine characters, because the subtraction is unsigned. The whole text is 16 + 9
    // + 30 = 55 characters, which puts the answer at column 65 when the prompt starts at column
    // 10.
    std::string number = std::to_string(offered);
    return " ENTRY TO COPY: " + std::string(9 - number.size(), ' ') + number + "  TO CHANGE ENTER NEW NUMBER: ";
}

TEST(Copy, PromptsInReverseColoursAndEchoesTheAnswer) {
    Flow f;
    f.CopySample("collector");
    // Backspace removes the 2 of "12" and the 3 takes its place, so the echo reads "13" and the
    // cursor waits at column 67. No Enter follows, which keeps the prompt on the screen.
    EXPECT_FALSE(f.Run(Script("1", "X", key::F3, "12", key::Backspace, "3")));
    EXPECT_EQ(f.At(23, 1, 9), std::string(9, ' '));
    EXPECT_EQ(f.At(23, 10, 55), Prompt(7));
    EXPECT_EQ(f.At(23, 65, 3), "13 ");
    const uint8_t reverse = MakeAttribute(1, 15);  // the sample's colours are 15 on 1
    EXPECT_EQ(f.AttrAt(23, 10), reverse);
    EXPECT_EQ(f.AttrAt(23, 66), reverse);
    EXPECT_EQ(f.app->screen.Row(), 23);
    EXPECT_EQ(f.app->screen.Col(), 67);
}

// The answers at the prompt, on the sample catalog (7 entries, the new one is
// 8): what is copied, and what the next F3 offers.
struct CopyCase {
    // Typed without the closing Enter; the test adds it, except after Escape, which closes the
    // prompt by itself.
    KeySeq answer;
    const char* name;  // the NAME copied; nullptr: nothing copied
    // A refused or cancelled answer leaves the offer at 7, and so do the answers that fall back to
    // the entry before the new one.
    int64_t offeredNext;
};

TEST(Copy, ChoosesTheSourceFromTheAnswer) {
    const CopyCase cases[] = {
        {"", "EARL EVANS", 7},  // the entry before the new one
        {"0", "EARL EVANS", 7},    {"-3", "EARL EVANS", 7},
        {"ABC", "EARL EVANS", 7},  {"99", "EARL EVANS", 7},   // above the new entry's number
        {"0.3", "EARL EVANS", 7},                             // rounds to no entry at all
        {"3", "BOB BAKER", 3},     {" 2.6", "BOB BAKER", 3},  // the nearest whole entry
        {"8", nullptr, 7},                                    // above the entries so far, not above the new one
        {key::Escape, nullptr, 7},                            // takes back the F3
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "answer of " << c.answer.keys.size() << " keys, name " << (c.name ? c.name : "none"));
        // The first case has no keys at all, so the emptiness test must come before the look at
        // the first key.
        const bool escape = !c.answer.keys.empty() && c.answer.keys[0].key.Is(key::Escape);
        Flow f;
        f.CopySample("collector");
        EXPECT_FALSE(f.Run(Script("1", key::F3, c.answer, escape ? KeySeq() : KeySeq(key::Enter))));
        if (c.name) {
            EXPECT_EQ(f.At(4, 7, 30), Padded(c.name, 30));
            // At takes a length but Join takes the last column, so both lines cover columns 7 to
            // 36. The screen and the grid are checked separately because a save needs the text in
            // the grid, not just on display.
            EXPECT_EQ(f.app->form.grid.Join(4, 7, 36), Padded(c.name, 30));
            EXPECT_EQ(f.At(23, 1, 78), std::string(78, ' '));
        } else {
            EXPECT_EQ(f.At(4, 7, 30), std::string(30, '\xB1'));
            EXPECT_EQ(f.app->form.grid.Join(4, 7, 36), "");
            // The message has 57 characters; the six spaces after it prove that the longer prompt
            // and the echoed answer at column 65 were wiped as well.
            EXPECT_EQ(f.At(23, 10, 63), escape ? std::string(63, ' ')
                                               : "THE NUMBER YOU ENTERED IS GREATER THAN THE TOTAL ENTRIES.      ");
        }
        // The form still stands for the new entry, the cursor where it was.
        EXPECT_EQ(f.app->form.CurrentEntry, 8);
        EXPECT_EQ(f.At(1, 60, 18), " ENTRY:          8");
        EXPECT_EQ(f.app->form.CursorRow, 4);
        EXPECT_EQ(f.app->form.CursorCol, 7);
        EXPECT_EQ(f.app->screen.VisualPage(), 1);

        // The next offer needs its own run, because a second F3 overwrites row 23, which was
        // checked above.
        Flow again;
        again.CopySample("collector");
        EXPECT_FALSE(again.Run(Script("1", key::F3, c.answer, escape ? KeySeq() : KeySeq(key::Enter), key::F3)));
        EXPECT_EQ(again.At(23, 10, 55), Prompt(c.offeredNext));
    }
}

TEST(Copy, TheOfferFollowsTheLastCopyAndComesBackToTheNewestAboveCollector) {
    const KeySeq copy5 = Script(key::F3, "5", key::Enter);
    // A bare Enter accepts whatever number is on offer, which is not the newest entry once another
    // one has been copied.
    const KeySeq copyNewest = Script(key::F3, key::Enter);
    const struct {
        const char* level;
        KeySeq keys;
        int64_t offered;
    } cases[] = {
        {"investor", copy5, 5},
        {"investor", Script(copy5, copyNewest), 5},                  // the offer is 5: copies 5 again
        {"investor", Script(key::F3, "7", key::Enter), 7},           // the newest: back to "the one before"
        {"investor", Script(key::F3, "7", key::Enter, key::F5), 8},  // ... which is now 8
        {"collector", Script(copy5, key::F5), 5},                    // COLLECTOR keeps the last copied
        {"collector", Script(key::F3, "7", key::Enter, key::F5), 7},
    };
    for (const auto& c : cases) {
        Flow f;
        f.CopySample(c.level);
        // The last F3 is left unanswered, so the run stops with the offer still on display.
        EXPECT_FALSE(f.Run(Script("1", c.keys, key::F3)));
        EXPECT_EQ(f.At(23, 10, 55), Prompt(c.offered)) << c.level << " offered " << c.offered;
    }
}

TEST(Copy, FillsEveryPageOfTheLevelAndShowsThemWhenPagedTo) {
    Flow f;
    f.CopySample("detail");
    EXPECT_FALSE(f.Run(Script("1", key::F3, "1", key::Enter, key::Scan(key::PgDn))));
    EXPECT_EQ(f.app->screen.VisualPage(), 2);
    EXPECT_EQ(f.At(4, 7, 10), "ALAN ADAMS");  // header, from the grid
    EXPECT_EQ(f.At(8, 7, 8), "REDWOODS");
    EXPECT_EQ(f.At(18, 9, 2), "RC");
    EXPECT_EQ(f.At(1, 60, 18), " ENTRY:          8");
    // The first run saved nothing, so this one starts from the same files and the new entry is
    // number 8 again. A second PgDn goes on to page 3.
    EXPECT_FALSE(f.Run(Script("1", key::F3, "1", key::Enter, key::Scan(key::PgDn), key::Scan(key::PgDn))));
    EXPECT_EQ(f.At(10, 11, 14), "BOX 1 PAGE 3  ");
    EXPECT_EQ(f.At(8, 9, 8), "1       ");  // NUMBER in the header
}

// The deleted mark belongs to the source only. The copy shows the notice while it is on the form,
// but the save gives record 8 the active status and leaves record 4 deleted.
TEST(Copy, ADeletedEntryIsCopiedWithItsNoticeAndSavedAsActive) {
    Flow f;
    f.CopySample("collector");
    EXPECT_FALSE(f.Run(Script("1", key::F3, "4", key::Enter)));
    EXPECT_EQ(f.At(4, 60, 15), " ENTRY DELETED ");
    EXPECT_EQ(f.At(4, 7, 10), "CARL CLARK");
    EXPECT_FALSE(f.Run(Script("1", key::F3, "4", key::Enter, key::F5)));
    const MainPart rec = MainOf(f.FileBytes("SAMPLE.DAT"), 8);
    EXPECT_EQ(Field(rec, mainpart::Name), Padded("CARL CLARK", 30));
    EXPECT_EQ(Field(rec, mainpart::Number), Padded("300", 8));
    EXPECT_EQ(GetWord(rec, mainpart::Status.offset), StatusActive);
    EXPECT_EQ(GetWord(MainOf(f.FileBytes("SAMPLE.DAT"), 4), mainpart::Status.offset), StatusDeleted);
    EXPECT_EQ(f.At(4, 60, 15), std::string(15, ' '));  // the next form is fresh
}

TEST(Copy, ACopyOfAnEntryWithoutInformationSaysSo) {
    Flow f;
    f.CopySample("collector");
    EXPECT_FALSE(f.Run(Script("1", key::F3, "6", key::Enter)));
    EXPECT_EQ(f.At(22, 12, 33), " NO INFORMATION HAS BEEN ENTERED ");
}

TEST(Copy, EscapeWhileTheEntryLoadsAbandonsTheScreenWithoutWriting) {
    Flow f;
    f.CopySample("collector");
    const auto mdr = f.FileBytes("SAMPLE.MDR");
    // Ahead puts Escape in the keyboard queue so that it is found while entry 5 is being loaded,
    // not at a later wait for a key. "A" has already been saved as entry 8 by then.
    EXPECT_FALSE(f.Run(Script("1", "A", key::F5, key::F3, "5", key::Enter, Ahead(key::Escape))));
    EXPECT_EQ(f.At(5, 28, 22), " <1> Make New Entries ");  // back at the menu, through the restart
    auto after = f.FileBytes("SAMPLE.MDR");
    // Only the save's LastSavedEntry changed; LastEntryNumber was not written.
    EXPECT_DOUBLE_EQ(test::LastEntryNumberOf(after), 7.0);
    // The two counters now differ, 7 against 8. The entry is not lost: the free-slot scan steps
    // past such a record the next time the screen opens.
    EXPECT_DOUBLE_EQ(test::LastSavedEntryOf(after), 8.0);
    EXPECT_EQ(f.FileBytes("SAMPLE.DAT").size(), 8 * MainPartSize);
}

// With no entries, the one before entry 1 is 0, and Enter accepts that number. The failed read has
// to end on the error screen rather than in a blank copy.
TEST(Copy, OnAnEmptyCatalogAsksForRecord0AndTheTrapReportsIt) {
    Flow f;
    EXPECT_FALSE(f.Run(Script("1", key::F3, key::Enter)));
    EXPECT_EQ(f.Row(1).substr(0, 26), "AN ERROR HAS BEEN DETECTED");
    EXPECT_EQ(f.Row(3).substr(0, 16), "ERROR CODE:  63 ");
    // The file may have been created by opening it, but it must not contain any bytes.
    EXPECT_FALSE(f.Exists("CARDS.DAT") && !f.FileBytes("CARDS.DAT").empty());
}

TEST(EntryScreen, OpenedWithAPrefilledFormNumbersAfterTheEntriesSoFar) {
    test::FormFixture f;
    f.app.form.EntryCount = 2;
    // This number must be ignored. The scan starts after EntryCount, at 3, finds it taken and
    // settles on 4.
    f.app.form.CurrentEntry = 40;
    f.WriteMain(3, test::MakeMain({"TAKEN", "", "", "", "", "", StatusActive}));
    // The text goes straight into the grid at the NAME columns, as if another screen had filled in
    // the form before handing over.
    for (int c = 7; c <= 10; ++c) f.app.form.grid.Set(4, c, static_cast<uint8_t>("CRIT"[c - 7]));
    f.Keys(Script(key::F5, key::Escape));
    EXPECT_EQ(RunEntryScreenPrefilled(f.app), Place::SettingsReload);
    EXPECT_EQ(Field(MainOf(f.FileBytes("CARDS.DAT"), 4), mainpart::Name), Padded("CRIT", 30));
    EXPECT_DOUBLE_EQ(test::LastEntryNumberOf(f.FileBytes("CARDS.MDR")), 4.0);
}

}  // namespace
}  // namespace cardcat

namespace cardcat {
namespace {

TEST(EntryScreen, MakesAHundredEntriesInARowOnEveryLevel) {
    for (const char* level : {"collector", "investor", "detail"}) {
        SCOPED_TRACE(level);
        test::Flow f;
        f.CopySample(level);
        // The flags add up: the detail level has pages 2 and 3, investor has page 2 only, and
        // collector has neither.
        const bool page2 = std::string(level) != "collector", page3 = std::string(level) == "detail";
        KeySeq keys("1");
        for (int i = 1; i <= 100; ++i) {
            keys.Add(KeySeq("CARD " + std::to_string(i)));
            if (page2) keys.Add(Script(key::Scan(key::PgDn), "TEAM " + std::to_string(i)));
            if (page3) keys.Add(Script(key::Scan(key::PgDn), "BOX " + std::to_string(i)));
            // F5 must also bring the form back to page 1. Otherwise the next "CARD" text would go
            // into a field of the page last shown, and the NAME check below would fail.
            keys.Add(KeySeq(key::F5));
        }
        keys.Add(F10());
        EXPECT_FALSE(f.Run(keys));  // back at the menu, waiting
        EXPECT_EQ(f.At(5, 28, 22), " <1> Make New Entries ");

        const auto dat = f.FileBytes("SAMPLE.DAT");
        // Seven sample entries and a hundred new ones make 107 records. The size is asserted first
        // because the loop reads up to the last of them.
        ASSERT_EQ(dat.size(), 107 * MainPartSize);
        for (int64_t n = 8; n <= 107; ++n) {
            const MainPart rec = test::MainOf(dat, n);
            // Record n holds card n - 7: record 8 is "CARD 1" and record 107 is "CARD 100". An
            // assertion is used so that one shift in the numbering does not report a hundred
            // failures.
            ASSERT_EQ(test::Field(rec, mainpart::Name), test::Padded("CARD " + std::to_string(n - 7), 30));
            ASSERT_EQ(GetWord(rec, mainpart::Status.offset), StatusActive);
        }
        if (page2) {
            const auto da2 = f.FileBytes("SAMPLE.DA2");
            ASSERT_EQ(da2.size(), 107 * InvestorPartSize);
            EXPECT_EQ(test::Field(test::InvestorOf(da2, 107), investorpart::Team), test::Padded("TEAM 100", 25));
        }
        if (page3) {
            const auto da3 = f.FileBytes("SAMPLE.DA3");
            ASSERT_EQ(da3.size(), 107 * DetailPartSize);
            EXPECT_EQ(test::Field(test::DetailOf(da3, 50), detailpart::Location), test::Padded("BOX 43", 20));
        }
        const auto mdr = f.FileBytes("SAMPLE.MDR");
        EXPECT_DOUBLE_EQ(test::LastEntryNumberOf(mdr), 107.0);
        EXPECT_DOUBLE_EQ(test::LastSavedEntryOf(mdr), 107.0);
        EXPECT_EQ(f.app->form.CurrentEntry, 108);  // reloaded from the master file
    }
}

}  // namespace
}  // namespace cardcat

namespace cardcat {
namespace {

TEST(EntryScreen, ACatalogCutInTheMiddleOfARecordReadsTheRestAsZeroBytes) {
    test::Flow f;
    f.CopySample("collector");
    auto dat = f.FileBytes("SAMPLE.DAT");
    // The 37 bytes are the last five of the eight-byte VALUE, the thirty of NAME and the two of
    // the status word.
    dat.resize(7 * MainPartSize - 37);  // entry 7 keeps "0.7" of its VALUE, loses NAME and status
    f.WriteFile("SAMPLE.DAT", dat);
    EXPECT_FALSE(f.Run(Script("1", key::F3, key::Enter)));
    // The lost NAME shows as spaces, not as the fill character of an untouched field, because the
    // entry was copied. The lost status reads as 0, which brings up the notice checked below.
    EXPECT_EQ(f.At(4, 7, 30), std::string(30, ' '));
    EXPECT_EQ(f.At(14, 9, 8), "0.7     ");  // what is left of 0.75
    EXPECT_EQ(f.At(22, 12, 33), " NO INFORMATION HAS BEEN ENTERED ");
    EXPECT_FALSE(f.Run(Script("1", key::F3, key::Enter, key::F5)));
    const auto after = f.FileBytes("SAMPLE.DAT");
    // Record 8 is written at its full offset, after the place where entry 7 should end, so the
    // shortened record is filled out and the file length is a multiple of the record size again.
    ASSERT_EQ(after.size(), 8 * MainPartSize);  // whole records again
    EXPECT_EQ(test::Field(test::MainOf(after, 8), mainpart::Value), test::Padded("0.7", 8));
    EXPECT_EQ(GetWord(test::MainOf(after, 8), mainpart::Status.offset), StatusActive);
}

}  // namespace
}  // namespace cardcat
