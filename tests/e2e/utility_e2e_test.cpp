// The hand-off both ways in a real terminal: menu item 4 starts the
// utilities program, which builds the index, switches it on and changes a
// label, and on leaving starts the catalog program again in its place.
#include <gtest/gtest.h>

#include "ProgramTest.h"
#include "data/Bytes.h"
#include "data/Records.h"

namespace cardcat::e2e {
namespace {

namespace fs = std::filesystem;

class UtilityHandOff : public ProgramTest {};

TEST_F(UtilityHandOff, MenuItemFourAndBack) {
    test::CopySample(dir.Path(), "investor");
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    EXPECT_NE(t->Row(25).find("INDEX [ OFF ]"), std::string::npos) << t->Screen();

    t->SendKeys({"4"});
    ASSERT_TRUE(t->WaitFor("<0> Back To The Catalog")) << t->Screen();
    EXPECT_NE(t->Row(1).find("C A T A L O G   U T I L I T I E S"), std::string::npos) << t->Screen();
    EXPECT_NE(t->Row(2).find("CATALOG: SAMPLE.DAT     LEVEL: INVESTOR"), std::string::npos) << t->Screen();

    t->SendKeys({"1"});
    ASSERT_TRUE(t->WaitFor("The indexes are built: 5 entries, 15 keys.")) << t->Screen();
    t->SendKeys({"x"});
    ASSERT_TRUE(t->WaitFor("<2> Index Switch [ OFF ]")) << t->Screen();
    t->SendKeys({"2"});
    ASSERT_TRUE(t->WaitFor("<2> Index Switch [ ON  ]")) << t->Screen();

    t->SendKeys({"4"});
    ASSERT_TRUE(t->WaitFor("[CLUB]")) << t->Screen();
    t->SendKeys({"Down", "Enter"});
    ASSERT_TRUE(t->WaitFor("Type the new label")) << t->Screen();
    t->SendText("BAND");
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitFor("[BAND]")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();

    // F10 leaves the utilities: the catalog program's menu, index on.
    t->SendKeys({"F10"});
    ASSERT_TRUE(t->WaitFor("F O R   S P O R T S   C A R D S")) << t->Screen();
    ASSERT_TRUE(t->WaitFor([](const Tmux::Lines& s) { return s[24].find("INDEX [ ON  ]") != std::string::npos; }))
        << t->Screen();
    for (const char* f : {"SAMPLE01.NDX", "SAMPLE02.NDX", "SAMPLE03.NDX"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
    EXPECT_EQ(GetWord(FileBytes("CARDCAT.BMS"), SettingsRecordSize + settingsrec::HandOffMarker.offset), 0);

    // The new label on the form's page 2.
    t->SendKeys({"1"});
    ASSERT_TRUE(t->WaitFor("ENTRY")) << t->Screen();
    t->SendKeys({"NPage"});
    ASSERT_TRUE(t->WaitFor("BAND")) << t->Screen();
    EXPECT_EQ(t->Screen().find("CLUB"), std::string::npos) << t->Screen();
}

}  // namespace
}  // namespace cardcat::e2e
