// The screen model's cursor at the end of a row.

#include <gtest/gtest.h>

#include <string>

#include "platform/Screen.h"

namespace cardcat {
namespace {

// A write that ends in column 80 waits with the wrap for the next character,
// so that a key line printed up to the last column of row 25 (or a full row
// 24) does not scroll the rows above it.
TEST(Screen, AWriteEndingInTheLastColumnWrapsOnlyWithTheNextCharacter) {
    for (const int row : {24, 25}) {
        Screen s;
        s.PrintAt(1, 1, "TITLE");
        s.PrintAt(row, 69, " F10 - MENU ");
        EXPECT_EQ(s.RowText(0, 1).substr(0, 5), "TITLE") << "row " << row;
        EXPECT_EQ(s.Row(), row);
        EXPECT_EQ(s.Col(), 80);

        // Now the wrap is due: past row 24 the rows 1 to 24 scroll, row 25
        // stays where it is.
        s.Print("X");
        EXPECT_EQ(s.RowText(0, row == 24 ? 23 : 25).substr(68), " F10 - MENU ") << "row " << row;
        EXPECT_EQ(s.RowText(0, 24)[0], 'X') << "row " << row;
        EXPECT_EQ(s.Col(), 2);
    }

    // Moving the cursor or a new line takes the due wrap away: one line break.
    Screen s;
    s.PrintAt(3, 71, "0123456789");
    s.NewLine();
    s.Print("A");
    EXPECT_EQ(s.RowText(0, 4)[0], 'A');
    s.PrintAt(5, 80, "B");
    s.Locate(5, 1);
    s.Print("C");
    EXPECT_EQ(s.RowText(0, 5)[0], 'C');
    EXPECT_EQ(s.RowText(0, 6), std::string(80, ' '));
}

}  // namespace
}  // namespace cardcat
