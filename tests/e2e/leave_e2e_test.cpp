// The ways back and out, in a real terminal: F10 at every prompt, Escape at
// a fault that comes at every start, and a utilities program that is missing
// or cannot be started.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramTest.h"
#include "data/Bytes.h"

namespace cardcat::e2e {
namespace {

namespace fs = std::filesystem;

class Leave : public ProgramTest {
protected:
    // Whether the menu item on `row` is drawn in the reverse colours.
    static bool Highlighted(const Tmux& t, int row) {
        return t.CaptureCodes()[static_cast<size_t>(row - 1)].find("\x1b[47m") != std::string::npos;
    }
    // The program as a user who may not write what the test makes read-only:
    // as root it runs as nobody, in a folder anyone may write. Empty when
    // that is not possible.
    std::string AsOrdinaryUser() {
        if (::geteuid() != 0) return CARDCAT_PATH;
        if (::access("/usr/bin/setpriv", X_OK) != 0) return {};
        fs::permissions(dir.Path(), fs::perms::all);
        return std::string("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ") + CARDCAT_PATH;
    }
    // Starts `command` in the test's folder; the pane then shows "EXIT=<status>".
    std::unique_ptr<Tmux> StartCommand(const std::string& command) {
        auto t = std::make_unique<Tmux>(
            command + "; echo \"EXIT=$?\"; read x",
            TmuxOptions().Workdir(dir.Path().string()).Env("XDG_CONFIG_HOME", (dir.Path() / "config").string()));
        EXPECT_TRUE(t->Running()) << t->Error();
        return t;
    }
    // A copy of the program in a folder of its own, where the utilities
    // program is looked for.
    fs::path CopyProgram() {
        const fs::path bin = dir.Path() / "bin";
        fs::create_directory(bin);
        fs::copy_file(CARDCAT_PATH, bin / "cardcat");
        return bin;
    }
};

TEST_F(Leave, F10AtEveryPromptComesBackToTheMenuWithNothingChosen) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    struct Prompt {
        const char* item;
        const char* shows;
    };
    for (const Prompt& p : {Prompt{"5", "Enter drive and file name to use:"}, Prompt{"6", "Select One:"},
                            Prompt{"2", "ENTER ENTRY NUMBER TO EDIT:"}, Prompt{"1", "INFORMATION ENTRY SCREEN"},
                            Prompt{"3", "PRINT / SEARCH SCREEN"}}) {
        for (const char* leave : {"F10", "Escape"}) {
            t->SendKeys({p.item});
            ASSERT_TRUE(t->WaitFor(p.shows)) << p.item << "\n" << t->Screen();
            t->SendKeys({leave});
            ASSERT_TRUE(t->WaitFor("Select a function:")) << p.item << " " << leave << "\n" << t->Screen();
            // Had F10's Enter reached the menu, item 1 would be open now and
            // Down would not move the menu's highlight.
            t->SendKeys({"Down"});
            ASSERT_TRUE(t->WaitFor([&](const Tmux::Lines&) { return Highlighted(*t, 7) && !Highlighted(*t, 5); }))
                << p.item << " " << leave << "\n"
                << t->Screen();
        }
    }
    t->SendKeys({"Escape"});
    EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
}

TEST_F(Leave, EscapeAtAFaultOfEveryStartEndsTheProgramAndSaysWhy) {
    // A settings file that cannot be written: every start fails at it.
    const std::string command = AsOrdinaryUser();
    if (command.empty()) GTEST_SKIP() << "running as root and setpriv is not installed";
    test::WriteBytes(dir / "CARDCAT.BMS", std::vector<uint8_t>(44, 0));
    fs::permissions(dir / "CARDCAT.BMS", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    auto t = StartCommand(command);
    ASSERT_TRUE(t->WaitFor("ESC leaves the program.")) << t->Screen();
    EXPECT_EQ(t->Row(3), "ERROR CODE:  70");
    EXPECT_EQ(t->Row(16), "Push any key to start over...");
    EXPECT_EQ(t->Row(17), "ESC leaves the program.");
    t->SendKeys({"x"});  // any other key starts over, and the fault comes again
    ASSERT_TRUE(t->WaitFor("ESC leaves the program.")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=1")) << t->Screen();
    // The line is longer than the pane: it begins on the first row.
    EXPECT_EQ(t->Row(1).rfind("cardcat: error 70: THE DISK IS WRITE PROTECTED.  Please remove write protectio", 0), 0u)
        << t->Screen();
    EXPECT_EQ(t->Display("alt=#{alternate_on} cursor=#{cursor_flag}"), "alt=0 cursor=1");
}

TEST_F(Leave, AFaultAfterTheMenuStartsOverOnF10AndOffersTheWayOutOnlyAtTheNextStart) {
    const std::string command = AsOrdinaryUser();
    if (command.empty()) GTEST_SKIP() << "running as root and setpriv is not installed";
    auto t = StartCommand(command);
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    // The settings become read-only under the running program: the colour
    // toggle cannot store its choice.
    fs::permissions(dir / "CARDCAT.BMS", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    t->SendKeys({"F1"});
    ASSERT_TRUE(t->WaitFor("Push any key to start over...")) << t->Screen();
    EXPECT_EQ(t->Row(3), "ERROR CODE:  70");
    EXPECT_EQ(t->Row(17), "");  // the menu was reached: no way out is offered
    // F10 starts over like any key; the start fails at the settings again,
    // before the menu, and now Escape would leave.
    t->SendKeys({"F10"});
    ASSERT_TRUE(t->WaitFor("ESC leaves the program.")) << t->Screen();
    fs::permissions(dir / "CARDCAT.BMS", fs::perms::all);
    t->SendKeys({"x"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"Escape"});
    EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
}

TEST_F(Leave, AMissingOrBrokenUtilityProgramLeavesTheCatalogAsItWas) {
    const fs::path bin = CopyProgram();
    auto t = StartCommand((bin / "cardcat").string());
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"5"});
    ASSERT_TRUE(t->WaitFor("Enter drive and file name to use:")) << t->Screen();
    t->SendText("COINS");
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitFor("File Name [ COINS      ]")) << t->Screen();

    // Missing.
    t->SendKeys({"4"});
    ASSERT_TRUE(t->WaitFor("THE CATALOG UTILITIES CANNOT BE STARTED.")) << t->Screen();
    EXPECT_EQ(t->Row(3), "The program cardcat-utility was not found.");
    EXPECT_EQ(t->Row(4), "It was looked for as " + (bin / "cardcat-utility").string());
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("File Name [ COINS      ]")) << t->Screen();

    // There, but not a program the system can start.
    { std::ofstream(bin / "cardcat-utility") << "not a program\n"; }
    fs::permissions(bin / "cardcat-utility", fs::perms::owner_all);
    t->SendKeys({"4"});
    ASSERT_TRUE(t->WaitFor("THE CATALOG UTILITIES CANNOT BE STARTED.")) << t->Screen();
    EXPECT_EQ(t->Row(3), "The program cardcat-utility could not be started: Exec format error.");
    t->SendKeys({"x"});
    ASSERT_TRUE(t->WaitFor("File Name [ COINS      ]")) << t->Screen();
    const auto bms = FileBytes("CARDCAT.BMS");
    ASSERT_EQ(bms.size(), 44u);
    EXPECT_EQ(GetWord(bms, 22 + 18), 0);  // no hand-off marker left behind

    t->SendKeys({"Escape"});
    EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
    EXPECT_TRUE(fs::exists(dir / "COINS.DAT"));
}

}  // namespace
}  // namespace cardcat::e2e
