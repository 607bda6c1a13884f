// The utilities menu's items for checklists, statistics, price updates and
// the page to share, driven by keys on the scripted terminal.
#include <gtest/gtest.h>

#include "exchange/ExchangeFixture.h"
#include "utility/UtilityFixture.h"

namespace cardcat::test {
namespace {

// Each test writes its input files into the scratch folder, calls Start and then feeds keys to
// RunMenu, which uses the program Start makes and so cannot come before it. RunMenu returning
// false is the usual result here: the keys ran out while the program waited, so the screen still
// shows the state to check.
class CollectorScreens : public UtilityFixture {
protected:
    void SetUp() override { CopySample(dir.Path(), "investor"); }
};

// The investor sample: 1 ALAN ADAMS BLUEBIRD 1952 #1 125.50, 2 BOB BAKER
// CARDINAL 1956 #45 12, 3 BOB BAKER CARDINAL 1956 #46 "1 250", 5 DALE DAVIS
// EAGLE 1975 #7A "ABC", 7 EARL EVANS FALCON 1988 #12 0.75.

TEST_F(CollectorScreens, ChecklistShowsEachSetAndWritesTheWantList) {
    // The sample holds CARDINAL 45 and 46 but not 47, giving 2 of 3 or 66.7 %. Its one BLUEBIRD of
    // 1952 is #1, not the #2 asked for, giving 0 of 1. The want list therefore has two cards.
    WriteText(Path("set.csv"),
              "COMPANY,YEAR,NUMBER,NAME\r\nCARDINAL,1956,45,BOB\r\nCARDINAL,1956,46,BOB\r\nCARDINAL,1956,47,"
              "CY YOUNG\r\nBLUEBIRD,1952,2,ZED\r\n");
    Start();
    EXPECT_FALSE(RunMenu(Script("a", "set.csv", key::Enter)));
    EXPECT_EQ(Row(5).substr(0, 30), "1956 CARDINAL: 2 of 3, 66.7 % ") << Dump();
    EXPECT_EQ(Row(6).substr(0, 30), "1952 BLUEBIRD: 0 of 1, 0.0 %  ") << Dump();
    EXPECT_TRUE(Shows("  #47       CY YOUNG")) << Dump();
    EXPECT_TRUE(Shows(" F2 - WRITE WANT LIST ")) << Dump();

    EXPECT_FALSE(RunMenu(Script("a", "set.csv", key::Enter, key::F2, key::Enter)));
    EXPECT_TRUE(Shows("The want list of 2 cards is in WANTS.DOC.")) << Dump();
    EXPECT_EQ(ReadString(Path("WANTS.DOC")).substr(0, 17), "CARDS WANTED\r\n \r\n");
    // The first Escape leaves the checklist and the second leaves the menu, so this run alone
    // returns true.
    EXPECT_TRUE(RunMenu(Script("a", "set.csv", key::Enter, key::Char(key::Escape), key::Char(key::Escape))));
}

TEST_F(CollectorScreens, ChecklistThatCannotBeReadSaysWhy) {
    // The header has none of the three required columns, so the file is refused whatever its rows
    // hold.
    WriteText(Path("bad.csv"), "NAME\r\nX\r\n");
    Start();
    EXPECT_FALSE(RunMenu(Script("A", "bad.csv", key::Enter)));
    EXPECT_TRUE(Shows("a checklist needs the columns COMPANY, YEAR and NUMBER")) << Dump();
    EXPECT_TRUE(Shows("Push any key for menu...")) << Dump();
}

TEST_F(CollectorScreens, StatisticsAskForAFieldAndPageTheTable) {
    Start();
    EXPECT_FALSE(RunMenu(Script("b", "NOPE", key::Enter)));
    EXPECT_TRUE(Shows("No field of SAMPLE is named \"NOPE\".")) << Dump();
    // A wrong field name does not end the item: the next name is typed in the same run, and lower
    // case is accepted.
    EXPECT_FALSE(RunMenu(Script("b", "NOPE", key::Enter, "company", key::Enter)));
    EXPECT_EQ(Row(5).substr(0, 21), "COLLECTION BY COMPANY") << Dump();
    // The price "1 250" counts as 1250, so 12 + 1250 = 1,262.00, and half of that is 631.00.
    EXPECT_EQ(Row(8).substr(0, 54), "CARDINAL                 2      $1,262.00      $631.00") << Dump();
    // The card without a price is entry 5, whose VALUE is "ABC".
    EXPECT_TRUE(Shows("1 card has no price in VALUE and count 0.")) << Dump();
    EXPECT_FALSE(RunMenu(Script("b", "company", key::Enter, key::F2, key::Enter)));
    EXPECT_TRUE(Shows("The statistics by COMPANY are in STATS.DOC.")) << Dump();
    EXPECT_EQ(ReadString(Path("STATS.DOC")).substr(0, 23), "COLLECTION BY COMPANY\r\n");
}

TEST_F(CollectorScreens, PriceUpdateShowsTheChangesAndWritesOnlyOnYes) {
    WriteText(Path("p.csv"), "ENTRY,VALUE\r\n1,130\r\n2,$15.00\r\n");
    const auto before = ReadBytes(Path("SAMPLE.DAT"));
    Start();
    EXPECT_FALSE(RunMenu(Script("c", "p.csv", key::Enter)));
    EXPECT_TRUE(Shows("#1        ALAN ADAMS               $125.50 -> $130 (+$4.50)")) << Dump();
    EXPECT_TRUE(Shows(" F2 - CHANGE THEM ")) << Dump();
    EXPECT_FALSE(RunMenu(Script("c", "p.csv", key::Enter, key::F2, "n")));
    EXPECT_TRUE(Shows("Nothing was changed.")) << Dump();
    EXPECT_EQ(ReadBytes(Path("SAMPLE.DAT")), before);
    EXPECT_FALSE(RunMenu(Script("c", "p.csv", key::Enter, key::F2, "y")));
    EXPECT_TRUE(Shows("2 values changed.")) << Dump();
    // Before: 125.50 + 12 + 1250 + 0.75 = 1,388.25, with "ABC" adding nothing. Entry 1 gains 4.50
    // and entry 2 gains 3.00, which makes 1,395.75.
    EXPECT_TRUE(Shows("Total value: $1,388.25 before, $1,395.75 after.")) << Dump();
    const auto after = ReadBytes(Path("SAMPLE.DAT"));
    // Entry 1 is the first record, so the field's offset is also its place in the file. The new
    // value fills all 8 characters, padded with spaces.
    EXPECT_EQ(std::string(after.begin() + mainpart::Value.offset, after.begin() + mainpart::Value.offset + 8),
              "130     ");
}

TEST_F(CollectorScreens, APageOfTheCollection) {
    Start();
    EXPECT_FALSE(RunMenu(Script("d", key::Enter, key::Enter)));
    EXPECT_TRUE(Shows("The page of 5 cards is in SAMPLE.html.")) << Dump();
    // EARL EVANS is entry 7, the last of the five, so finding him shows that the page runs past
    // the gaps in the entry numbers.
    EXPECT_NE(ReadString(Path("SAMPLE.html")).find("<td>EARL EVANS</td>"), std::string::npos);
}

TEST_F(CollectorScreens, EscapeAtEachPromptGoesBackWithNothingWritten) {
    Start();
    for (const char* item : {"A", "B", "C", "D"}) {
        // One Escape only returns to the menu, which then waits for another key, hence false.
        EXPECT_FALSE(RunMenu(Script(item, key::Char(key::Escape))));
        EXPECT_NE(Row(18).find("Select a function:"), std::string::npos) << item << Dump();
    }
    EXPECT_FALSE(std::filesystem::exists(Path("SAMPLE.html")));
    EXPECT_FALSE(std::filesystem::exists(Path("STATS.DOC")));
}

}  // namespace
}  // namespace cardcat::test
