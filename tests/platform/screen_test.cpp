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

// PutChars and Print write a row at a time; what they leave must be what
// PutChar byte by byte leaves: cells, cursor, the wrap that waits for the
// next character, the scroll past row 24.
TEST(Screen, RunsOfCharactersLandAsSingleCharactersDo) {
    struct Case {
        int row, col;
        size_t length;
    };
    const Case cases[] = {{1, 1, 10},   {3, 75, 6},   {3, 75, 5},  {5, 80, 1},  {5, 80, 2},
                          {10, 1, 240}, {24, 70, 30}, {25, 1, 80}, {24, 1, 400}};
    for (const Case& c : cases) {
        std::string text;
        for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>(1 + i % 250));
        Screen one, run, print;
        for (Screen* s : {&one, &run, &print}) {
            s->Colour(14, 1);
            s->Locate(c.row, c.col);
        }
        for (char b : text) one.PutChar(static_cast<uint8_t>(b));
        run.PutChars(text);
        std::string noBells = text;
        for (char& b : noBells)
            if (b == 7) b = 'x';
        print.Print(noBells);
        one.PutChar('#');  // the wrap still due, or not
        run.PutChar('#');
        EXPECT_EQ(one.Page(0), run.Page(0)) << c.row << "/" << c.col << " +" << c.length;
        EXPECT_EQ(one.Row(), run.Row()) << c.row << "/" << c.col << " +" << c.length;
        EXPECT_EQ(one.Col(), run.Col()) << c.row << "/" << c.col << " +" << c.length;
        Screen ref;
        ref.Colour(14, 1);
        ref.Locate(c.row, c.col);
        for (char b : noBells) ref.PutChar(static_cast<uint8_t>(b));
        EXPECT_EQ(ref.Page(0), print.Page(0)) << "Print " << c.row << "/" << c.col << " +" << c.length;
    }
    Screen bell;
    bell.Print("A\aB");
    EXPECT_EQ(bell.Bells(), 1u);
    EXPECT_EQ(bell.RowText(0, 1).substr(0, 3), "AB ");
}

}  // namespace
}  // namespace cardcat
