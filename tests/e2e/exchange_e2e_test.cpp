// The utilities program's duplicates and export screens in a real terminal.
#include <gtest/gtest.h>

#include "ProgramTest.h"
#include "exchange/ExchangeFixture.h"

namespace cardcat::e2e {
namespace {

// Runs one session from the menu through the duplicates list and a CSV export to a normal exit.
// Each key is sent only after the text of the screen it belongs to has appeared, so the order of
// the steps matters.
class ExchangeInATerminal : public ProgramTest {};

TEST_F(ExchangeInATerminal, DuplicatesThenExportThenLeave) {
    using namespace test::fld;
    // Entries 1 and 3 differ only in letter case and value, so they must be listed as duplicates.
    // Entry 2 holds byte 0x82, é in code page 437, for the export check.
    test::WriteCatalog(dir.Path(), LevelCodeInvestor,
                       {{{{Name, "BOB"}, {Company, "C"}, {Number, "2"}, {Year, "1956"}, {Value, "12"}}},
                        {{{Name, "CAF\x82"}}},
                        {{{Name, "Bob"}, {Company, "c"}, {Number, "2"}, {Year, "1956"}, {Value, "3"}}}},
                       {}, "SAMPLE");
    // The trailing read keeps the pane open after the exit status is printed.
    Tmux t(std::string(CARDCAT_UTILITY_PATH) + "; echo \"EXIT=$?\"; read x",
           TmuxOptions().Workdir(dir.Path().string()).Env("XDG_CONFIG_HOME", (dir.Path() / "config").string()));
    ASSERT_TRUE(t.Running()) << t.Error();
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    EXPECT_NE(t.Screen().find("<9> Cards Entered More Than Once"), std::string::npos) << t.Screen();

    t.SendKeys({"9"});
    ASSERT_TRUE(t.WaitFor("#1 $12  #3 $3")) << t.Screen();
    // The group is headed with entry 1's spelling, not entry 3's "Bob".
    EXPECT_EQ(t.Row(6), "BOB - C - 2 - 1956");
    EXPECT_NE(t.Row(25).find("F2 - REPORT FILE"), std::string::npos) << t.Screen();
    t.SendKeys({"Escape"});
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();

    t.SendKeys({"5"});
    ASSERT_TRUE(t.WaitFor("File name [SAMPLE.csv]:")) << t.Screen();
    t.SendKeys({"Enter"});
    ASSERT_TRUE(t.WaitFor("Is the file for a spreadsheet (Y/N)?")) << t.Screen();
    t.SendKeys({"y"});
    ASSERT_TRUE(t.WaitFor("Exported 3 entries to SAMPLE.csv.")) << t.Screen();
    // Nine bytes are the three-byte UTF-8 mark plus "ENTRY,". The literal is split because \xBF
    // would otherwise take the E as another hex digit.
    EXPECT_EQ(test::ReadString(dir / "SAMPLE.csv").substr(0, 9),
              "\xEF\xBB\xBF"
              "ENTRY,");
    // 0x82 must come out as the UTF-8 pair C3 A9.
    EXPECT_NE(test::ReadString(dir / "SAMPLE.csv").find("\r\n2,active,CAF\xC3\xA9,"), std::string::npos);
    t.SendKeys({"x"});
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    t.SendKeys({"0"});
    EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Screen();
}

}  // namespace
}  // namespace cardcat::e2e
