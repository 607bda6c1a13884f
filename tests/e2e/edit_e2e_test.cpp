// The edit screen in a real terminal (tmux, 80 x 25): an entry of a sample
// catalog changed and saved over itself, read back from the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramTest.h"

namespace cardcat::e2e {
namespace {

class EditProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!IsSkipped()) test::CopySample(dir.Path(), "collector");
    }
};

TEST_F(EditProgram, ChangesTheNameOfEntry3AndSavesItOverTheSameEntry) {
    const auto datBefore = FileBytes("SAMPLE.DAT");
    const auto mdrBefore = FileBytes("SAMPLE.MDR");
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"2"});
    ASSERT_TRUE(t->WaitFor("ENTER ENTRY NUMBER TO EDIT:")) << t->Screen();
    EXPECT_EQ(t->Row(25), std::string(62, ' ') + " F10 - MAIN MENU");
    t->SendKeys({"3", "Enter"});
    ASSERT_TRUE(t->WaitFor("BOB BAKER")) << t->Screen();
    // The key line reaches the last column without scrolling the form up.
    EXPECT_EQ(t->Row(1), "▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓ EDIT / CHANGE SCREEN ▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓ ENTRY:          3");
    EXPECT_EQ(t->Row(4), "NAME ◄BOB BAKER                     ►");
    EXPECT_EQ(t->Row(25), " F1/2 - BWD/FWD   F4 - DELETE   F5 - SAVE                 F9 - NEW   F10 - MENU");

    t->SendText("ROB");
    ASSERT_TRUE(t->WaitFor("ROB BAKER")) << t->Screen();
    t->SendKeys({"F5"});
    ASSERT_TRUE(t->WaitFor("ENTER ENTRY NUMBER TO EDIT:")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();

    // Entry 3 holds the new name; every other byte of the catalog and its
    // master file is as it was.
    auto want = datBefore;
    const size_t name = 2 * 104 + 72;
    want[name] = 'R';
    EXPECT_EQ(FileBytes("SAMPLE.DAT"), want);
    EXPECT_EQ(FileBytes("SAMPLE.MDR"), mdrBefore);
}

}  // namespace
}  // namespace cardcat::e2e
