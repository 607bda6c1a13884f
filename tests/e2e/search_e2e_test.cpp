// The print/search screen in a real terminal (tmux, 80 x 25): two cards of
// the INVESTOR sample found by a TEAM criterion typed on page 2, one after
// the other, and the total of both at the end.

#include <gtest/gtest.h>

#include <string>

#include "ProgramTest.h"

namespace cardcat::e2e {
namespace {

class SearchProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!IsSkipped()) test::CopySample(dir.Path(), "investor");
    }
};

TEST_F(SearchProgram, FindsTwoCardsByAPageTwoCriterionAndShowsTheirTotal) {
    const auto datBefore = FileBytes("SAMPLE.DAT");
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"3"});
    ASSERT_TRUE(t->WaitFor("ENTER THE INFORMATION")) << t->Screen();
    EXPECT_EQ(t->Row(25), " F1 - HELP     F2 - MONITOR        F3/4 ALL     F6/7/8 - START      F10 - EXIT");
    t->SendKeys({"PgDn"});
    ASSERT_TRUE(t->WaitFor("PgUp - PREVIOUS PAGE")) << t->Screen();
    t->SendText("HARBOR");
    ASSERT_TRUE(t->WaitFor("HARBOR")) << t->Screen();
    t->SendKeys({"F6"});

    ASSERT_TRUE(t->WaitFor("ENTRY:          2")) << t->Screen();
    EXPECT_EQ(t->Row(4).substr(0, 41), "NAME ◄BOB BAKER                     ►");
    EXPECT_EQ(t->Row(25).substr(0, 64), " F1 - SEARCH AGAIN         F5 - SAVE CHANGES     F9 - END SEARCH");
    t->SendKeys({"F1"});
    ASSERT_TRUE(t->WaitFor("ENTRY:          3")) << t->Screen();
    EXPECT_EQ(t->Row(4).substr(0, 41), "NAME ◄BOB BAKER                     ►");
    t->SendKeys({"F1"});

    ASSERT_TRUE(t->WaitFor("NO OTHER MATCHES FOUND")) << t->Screen();
    EXPECT_EQ(t->Row(19).substr(47, 25), "TOTAL VALUE: $   1,262.00");
    EXPECT_EQ(t->Row(20).substr(47, 15), "Push any key...");
    t->SendText("x");
    ASSERT_TRUE(t->WaitFor("ENTER THE INFORMATION")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
    EXPECT_EQ(FileBytes("SAMPLE.DAT"), datBefore);
}

}  // namespace
}  // namespace cardcat::e2e
