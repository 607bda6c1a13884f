// Keys in a real terminal: characters that share the function keys' codes,
// control sequences the terminal type does not list, Ctrl-Z, keys typed
// while the terminal is too small, and the screen without colours.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramTest.h"

namespace cardcat::e2e {
namespace {

class Keys : public ProgramTest, public testing::WithParamInterface<std::string> {
protected:
    // The program under the terminal type of the test, with `env` added.
    std::unique_ptr<Tmux> StartAs(const std::string& term,
                                  const std::vector<std::pair<std::string, std::string>>& env = {},
                                  const std::string& args = "") {
        if (!Tmux::HasTerminfo(term)) return nullptr;
        TmuxOptions options = TmuxOptions()
                                  .Term(term)
                                  .Workdir(dir.Path().string())
                                  .Env("XDG_CONFIG_HOME", (dir.Path() / "config").string());
        for (const auto& [name, value] : env) options.Env(name, value);
        auto t = std::make_unique<Tmux>(std::string(CARDCAT_PATH) + args + "; echo \"EXIT=$?\"; read x", options);
        EXPECT_TRUE(t->Running()) << t->Error();
        return t;
    }
};

#define START_AS(t, ...)                                              \
    auto t = StartAs(__VA_ARGS__);                                    \
    if (!t) GTEST_SKIP() << "no terminal description " << GetParam(); \
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen()

// ½ and ¡ are F3's and F5's codes: typed, they are letters of the name, and
// neither copies nor saves (the flow tests show F3 and F5 still do).
TEST_P(Keys, CharactersWithFunctionKeyCodesAreTyped) {
    START_AS(t, GetParam());
    t->SendText("1");
    ASSERT_TRUE(t->WaitFor("INFORMATION ENTRY SCREEN")) << t->Screen();
    t->SendText(
        "PE\xc3\x91"
        "A \xc2\xbd\xc2\xa1\xc2\xab");  // PEÑA ½¡«
    // Had ½ copied, the rest would have gone to the copy prompt.
    ASSERT_TRUE(t->WaitFor("NAME ◄PEÑA ½¡«▒")) << t->Screen();
    EXPECT_TRUE(FileBytes("CARDS.DAT").empty()) << "nothing was saved";
}

// ESC [ 1 1 ~ is F1 on some terminals and nothing in these descriptions: it
// is dropped whole, where it used to end the program at the menu and leave
// the form with a "~" typed into the next one.
TEST_P(Keys, AnUnlistedSequenceIsDroppedWhole) {
    START_AS(t, GetParam());
    t->SendText("\x1b[11~");
    t->SendText("1");
    ASSERT_TRUE(t->WaitFor("INFORMATION ENTRY SCREEN")) << t->Screen();
    t->SendText("AB\x1b[11~\x1b[15;5~CD");
    ASSERT_TRUE(t->WaitFor("NAME ◄ABCD▒")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"Escape"});
    EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
}

// NO_COLOR, and --no-color: the monochrome scheme of a terminal without
// colours: no colour sequences at all, the highlight and the captions in
// reverse video.
TEST_P(Keys, NoColorShowsTheMonochromeScreen) {
    for (const auto& [env, args] :
         {std::pair<std::vector<std::pair<std::string, std::string>>, std::string>{{{"NO_COLOR", "1"}}, ""},
          {{}, " --no-color"}}) {
        SCOPED_TRACE(args.empty() ? "NO_COLOR=1" : args);
        START_AS(t, GetParam(), env, args);
        // tmux writes the default colours (39, 49) after each reset.
        std::string all;
        for (std::string row : t->CaptureCodes()) {
            for (const std::string deflt : {"\x1b[39m", "\x1b[49m"})
                for (size_t at; (at = row.find(deflt)) != std::string::npos;) row.erase(at, deflt.size());
            all += row + "\n";
        }
        for (const char* colour : {"\x1b[3", "\x1b[4", "\x1b[9", "\x1b[10"})
            EXPECT_EQ(all.find(colour), std::string::npos) << testing::PrintToString(all);
        EXPECT_NE(t->CaptureCodes()[4].find("\x1b[7m <1> Make New Entries"), std::string::npos)
            << testing::PrintToString(t->CaptureCodes()[4]);
        t->SendKeys({"Escape"});
        EXPECT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();
    }
    // An empty NO_COLOR asks for nothing.
    START_AS(t, GetParam(), {{"NO_COLOR", ""}});
    EXPECT_EQ(t->CaptureCodes()[4].find("\x1b[7m"), std::string::npos);
    EXPECT_NE(t->CaptureCodes()[4].find("\x1b[47m"), std::string::npos) << testing::PrintToString(t->CaptureCodes()[4]);
}

INSTANTIATE_TEST_SUITE_P(Terminals, Keys, testing::Values("xterm-256color", "linux"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "linux" ? std::string("linux") : std::string("xterm_256color");
                         });

// Ctrl-Z stops the program as in any terminal program: the shell's screen
// and modes come back, and "fg" brings the menu back, repainted, working.
TEST_F(ProgramTest, CtrlZSuspendsAndFgRepaints) {
    TmuxOptions options =
        TmuxOptions().Workdir(dir.Path().string()).Env("XDG_CONFIG_HOME", (dir.Path() / "config").string());
    options.Env("PS1", "$ ");
    Tmux t("exec bash --norc --noprofile -i", options);
    ASSERT_TRUE(t.Running()) << t.Error();
    ASSERT_TRUE(t.WaitFor("$")) << t.Screen();
    t.SendText(std::string("'") + CARDCAT_PATH + "'; echo \"EXIT=$?\"\n");
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    ASSERT_EQ(t.Display("#{alternate_on}"), "1");

    t.SendKeys({"C-z"});
    ASSERT_TRUE(t.WaitFor("Stopped")) << t.Screen();
    EXPECT_EQ(t.Display("alt=#{alternate_on} cursor=#{cursor_flag}"), "alt=0 cursor=1");
    EXPECT_FALSE(t.WaitFor("Select a function:", std::chrono::milliseconds(0))) << t.Screen();

    t.SendText("fg\n");
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    ASSERT_TRUE(t.WaitFor("<6> Level [ COLLECTOR")) << t.Screen();
    EXPECT_EQ(t.Display("#{alternate_on}"), "1");
    // The keys work as before: the arrows, then Escape to leave.
    t.SendKeys({"Down", "Enter"});
    ASSERT_TRUE(t.WaitFor("EDIT")) << t.Screen();
    t.SendKeys({"Escape"});
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    t.SendKeys({"Escape"});
    EXPECT_TRUE(t.WaitFor("Finished")) << t.Screen();
}

// A key typed while the notice asks for a larger terminal waits: "1" opens
// the entry screen only once the screen can be seen.
TEST_F(ProgramTest, KeysWaitWhileTheTerminalIsTooSmall) {
    TmuxOptions options = TmuxOptions()
                              .Size(60, 20)
                              .Workdir(dir.Path().string())
                              .Env("XDG_CONFIG_HOME", (dir.Path() / "config").string());
    Tmux t(std::string(CARDCAT_PATH) + "; echo \"EXIT=$?\"; read x", options);
    ASSERT_TRUE(t.Running()) << t.Error();
    ASSERT_TRUE(t.WaitFor("Please enlarge the terminal to 80 x 25")) << t.Screen();
    t.SendText("1");
    EXPECT_FALSE(t.WaitFor("INFORMATION ENTRY SCREEN", std::chrono::milliseconds(300))) << t.Screen();
    EXPECT_TRUE(t.WaitFor("Please enlarge")) << "the notice stays: " << t.Screen();

    t.Resize(80, 25);
    EXPECT_TRUE(t.WaitFor("INFORMATION ENTRY SCREEN")) << t.Screen();
    t.SendKeys({"Escape"});
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    t.SendKeys({"Escape"});
    EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Screen();
}

}  // namespace
}  // namespace cardcat::e2e
