// Printer faults in a real terminal (tmux, 80 x 25): a device out of paper
// (the full device answers as a printer without paper does) is retried on
// any key and left with Escape for the search screen; a printer command that
// never ends is shown on the screen after a few seconds and given up with
// Escape; the program goes on and leaves normally after both.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "ProgramTest.h"

namespace cardcat::e2e {
namespace {

class PrintProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) return;
        test::CopySample(dir.Path(), "collector");
        std::filesystem::create_directories(dir / "config" / "cardcat");
    }
    void Printer(const std::string& setting) {
        test::WriteText(dir / "config" / "cardcat" / "cardcat.ini", "[printer]\n" + setting + "\n");
    }
    // The search screen, a CONTINUOUS search for BOB started.
    static void PrintedSearch(Tmux& t) {
        ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
        t.SendKeys({"3"});
        ASSERT_TRUE(t.WaitFor("ENTER THE INFORMATION")) << t.Screen();
        t.SendKeys({"F2"});
        ASSERT_TRUE(t.WaitFor("F2 - CONTINUOUS")) << t.Screen();
        t.SendText("BOB");
        t.SendKeys({"F6"});
    }
    static void LeaveFromTheSearchScreen(Tmux& t) {
        ASSERT_TRUE(t.WaitFor("ENTER THE INFORMATION")) << t.Screen();
        t.SendKeys({"F10"});
        ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
        t.SendKeys({"Escape"});
        ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Screen();
    }
};

TEST_F(PrintProgram, OutOfPaperRetriesOnAKeyAndEscapeGoesBackToTheSearchScreen) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Printer("device = /dev/full");
    const std::vector<uint8_t> before = FileBytes("SAMPLE.DAT");
    auto t = Start();
    PrintedSearch(*t);
    ASSERT_TRUE(t->WaitFor("PRINTER OUT OF PAPER.  LOAD MORE PAPER and")) << t->Screen();
    EXPECT_TRUE(t->WaitForRow(11, "ESC stops printing and goes back to the search screen.")) << t->Screen();
    t->SendKeys({"x"});  // still no paper: the same message again
    ASSERT_TRUE(t->WaitFor("PRINTER OUT OF PAPER.")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("ENTER THE INFORMATION")) << t->Screen();
    EXPECT_TRUE(t->WaitFor("F2 - MONITOR")) << t->Screen();
    LeaveFromTheSearchScreen(*t);
    EXPECT_EQ(FileBytes("SAMPLE.DAT"), before);
}

TEST_F(PrintProgram, AHangingPrinterCommandIsShownAndGivenUpWithEscape) {
    const std::filesystem::path hang = dir / "hang";
    test::WriteText(hang, "#!/bin/sh\ncat > \"$0.job\"\nexec sleep 60\n");
    std::filesystem::permissions(hang, std::filesystem::perms::owner_all);
    Printer("command = " + hang.string());
    auto t = Start();
    PrintedSearch(*t);
    ASSERT_TRUE(t->WaitFor("NO OTHER MATCHES FOUND")) << t->Screen();
    ASSERT_TRUE(t->WaitForRow(21, "Waiting for hang to take the report.", std::chrono::seconds(10))) << t->Screen();
    EXPECT_TRUE(t->WaitForRow(22, "Push ESC to give up on this print job.")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor([](const Tmux::Lines& s) { return s[20].find("Waiting for") == std::string::npos; }))
        << t->Screen();
    EXPECT_TRUE(t->WaitFor("Push any key...")) << t->Screen();
    t->SendKeys({"x"});
    LeaveFromTheSearchScreen(*t);
    EXPECT_EQ(FileBytes("hang.job").size() > 0, true) << "the job was handed over";
}

}  // namespace
}  // namespace cardcat::e2e
