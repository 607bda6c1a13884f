// The built program in a real terminal (tmux, 80 x 25), as a user meets it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramTest.h"
#include "data/Bytes.h"

namespace cardcat::e2e {
namespace {

// Each test drives the program through tmux as a user would: Start opens it, SendKeys and SendText
// type, and WaitFor holds the test until the screen has caught up. Keys and repainting run
// independently of the test, so a wait on some visible change comes before the next step that
// depends on it. Files are read only after EXIT=0 shows that the program has ended. The checks
// then compare screen rows, colour codes, tmux's terminal flags and the bytes of the stored
// records.
class Program : public ProgramTest {
protected:
    // Whether the menu item on `row` is drawn in the reverse colours (7 on 0:
    // black on white).
    static bool Highlighted(const Tmux& t, int row) {
        // Rows count from 1 but captured lines from 0, so row 5 is index 4. A white background
        // anywhere in the line counts, which holds only while the other items are drawn on another
        // colour.
        return t.CaptureCodes()[static_cast<size_t>(row - 1)].find("\x1b[47m") != std::string::npos;
    }
};

TEST_F(Program, ShowsTheMenuMovesTheHighlightAndExitsRestoringTheTerminal) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    EXPECT_EQ(t->Row(1), "▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓  F O R   S P O R T S   C A R D S  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓");
    EXPECT_EQ(t->Row(5), "                            <1> Make New Entries");
    EXPECT_EQ(t->Row(13), "                            <5> File Name [ CARDS      ]");
    EXPECT_EQ(t->Row(15), "                            <6> Level [ COLLECTOR    ]");
    EXPECT_EQ(t->Row(25), " F1 - TOGGLE COLOR               INDEX [ OFF ]                       F10 - DOS");
    EXPECT_TRUE(Highlighted(*t, 5));
    EXPECT_EQ(t->Display("#{alternate_on}"), "1");

    t->SendKeys({"Up"});  // item 1 up to item 6
    // The lines passed in are ignored because the highlight shows only in the colour codes, so
    // every try makes a fresh capture.
    ASSERT_TRUE(t->WaitFor([&](const Tmux::Lines&) { return Highlighted(*t, 15); })) << t->Screen();
    EXPECT_FALSE(Highlighted(*t, 5));
    t->SendKeys({"Down"});  // item 6 down to item 1
    // Both conditions sit in one predicate, so a half-finished repaint is tried again instead of
    // failing.
    ASSERT_TRUE(t->WaitFor([&](const Tmux::Lines&) { return Highlighted(*t, 5) && !Highlighted(*t, 15); }));

    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
    EXPECT_TRUE(t->WaitFor("F O R   S P O R T S   C A R D   C O L L E C T O R S  Finished"));
    EXPECT_EQ(t->Display("alt=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_cursor_flag}"),
              "alt=0 cursor=1 keypad=0");
}

TEST_F(Program, F1TogglesTheColoursAndStoresThem) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"F1"});
    // 15 on 1: the highlighted item is blue on white, and the rest bright
    // white on blue.
    ASSERT_TRUE(t->WaitFor([&](const Tmux::Lines&) {
        // Matching the codes on both sides of the item proves that the highlight starts and also
        // ends there.
        return t->CaptureCodes()[4].find("\x1b[34m\x1b[47m <1> Make New Entries \x1b[97m\x1b[44m") != std::string::npos;
    })) << t->Screen();
    t->SendKeys({"F10"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
    const auto bms = FileBytes("CARDCAT.BMS");
    ASSERT_EQ(bms.size(), 44u);
    EXPECT_EQ(GetWord(bms, 0), 15);
    EXPECT_EQ(GetWord(bms, 2), 1);
}

TEST_F(Program, MakesTwoEntriesAtDetailLevelAcrossAllThreePages) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:"));
    t->SendKeys({"6"});
    ASSERT_TRUE(t->WaitFor("Select One:"));
    // The level has to change before the first entry, since the steps below need pages 2 and 3 and
    // the files CARDS.DA2 and CARDS.DA3.
    t->SendKeys({"F5"});
    ASSERT_TRUE(t->WaitFor("DETAIL       ]")) << t->Screen();

    t->SendKeys({"1"});
    ASSERT_TRUE(t->WaitFor("INFORMATION ENTRY SCREEN")) << t->Screen();
    EXPECT_EQ(t->Row(4), "NAME ◄▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒►");
    EXPECT_NE(t->Row(17).find("PgDn - NEXT PAGE"), std::string::npos) << t->Screen();

    for (const std::string name : {"HONUS WAGNER", "TY COBB"}) {
        t->SendText(name);
        t->SendKeys({"Enter"});
        t->SendText("T206");
        t->SendKeys({"PPage", "NPage"});  // PgUp on page 1 does nothing; PgDn to page 2
        ASSERT_TRUE(t->WaitFor("PgUp - PREVIOUS PAGE")) << t->Screen();
        EXPECT_NE(t->Row(4).find(name), std::string::npos) << t->Screen();  // the header shows the card
        t->SendText("PIRATES");
        t->SendKeys({"NPage"});
        ASSERT_TRUE(t->WaitFor("LOCATION ◄")) << t->Screen();
        t->SendText("BOX 1");
        t->SendKeys({"F5"});
        // Row 4 also carries the name on page 2, so a blank form is recognised by the name being
        // gone and the page 1 title being back. Without this wait the next name could be typed
        // into the card still being saved.
        ASSERT_TRUE(t->WaitFor([&](const Tmux::Lines& rows) {
            return rows[3].find(name) == std::string::npos &&
                   rows[0].find("INFORMATION ENTRY SCREEN") != std::string::npos;
        })) << t->Screen();
    }
    // Two cards are saved, so the form already offers number 3.
    ASSERT_TRUE(t->WaitFor("ENTRY:          3")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();

    const auto dat = FileBytes("CARDS.DAT");
    const auto da2 = FileBytes("CARDS.DA2");
    const auto da3 = FileBytes("CARDS.DA3");
    const auto mdr = FileBytes("CARDS.MDR");
    // Each card adds one fixed-length record to each file: 104, 177 and 132 bytes. The size must
    // hold before the second record is cut out at byte 104.
    ASSERT_EQ(dat.size(), 2u * 104);
    ASSERT_EQ(da2.size(), 2u * 177);
    ASSERT_EQ(da3.size(), 2u * 132);
    const std::vector<uint8_t> second(dat.begin() + 104, dat.end());
    EXPECT_EQ(GetText(dat, FieldPlace{72, 30}), "HONUS WAGNER" + std::string(18, ' '));
    EXPECT_EQ(GetText(second, FieldPlace{72, 30}), "TY COBB" + std::string(23, ' '));
    EXPECT_EQ(GetText(dat, FieldPlace{0, 20}), "T206" + std::string(16, ' '));
    EXPECT_EQ(GetWord(dat, 102), 2);
    EXPECT_EQ(GetWord(second, 102), 2);
    // Offset 177 is one whole record into the file, so this reads the second card's first field;
    // offset 132 in CARDS.DA3 does the same.
    EXPECT_EQ(GetText(da2, FieldPlace{177, 25}), "PIRATES" + std::string(18, ' '));
    EXPECT_EQ(GetText(da3, FieldPlace{132, 20}), "BOX 1" + std::string(15, ' '));
    // The entry counter: LastEntryNumber 2 as an MBF double.
    EXPECT_EQ(mdr[9], 0x82);
}

}  // namespace
}  // namespace cardcat::e2e
