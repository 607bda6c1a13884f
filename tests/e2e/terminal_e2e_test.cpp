// The ncurses backend in a real terminal (tmux): glyphs, every key the
// program knows, restoring the terminal however the program ends, and a
// terminal smaller than the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Tmux.h"

namespace cardcat::e2e {
namespace {

// Runs termcheck under a shell that reports afterwards how it ended and
// whether the terminal modes are what they were before it started, then waits
// for a line (tmux tells the cursor's state only while the pane lives).
std::string Checked(const std::string& args = "") {
    return std::string("s=$(stty -g); '") + TERMCHECK_PATH + "' " + args +
           "; r=$?; if [ \"$(stty -g)\" = \"$s\" ]; then t=same; else t=changed; fi; echo \"EXIT=$r TTY=$t\"; "
           "read reply";
}

#define REQUIRE_TMUX() \
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed"

#define START(tmux)                                  \
    ASSERT_TRUE((tmux).Running()) << (tmux).Error(); \
    ASSERT_TRUE((tmux).WaitForRow(5, "READY")) << (tmux).Screen()

// The colours of the cells that show `ch`, from tmux's SGR sequences:
// {foreground, background} as SGR numbers (30-37 and 90-97, 40-47).
std::vector<std::pair<int, int>> ColoursOf(const std::string& codes, char ch) {
    std::vector<std::pair<int, int>> cells;
    int fg = 39, bg = 49;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes.compare(i, 2, "\x1b[") == 0) {
            const size_t end = codes.find('m', i);
            if (end == std::string::npos) break;
            std::string params = codes.substr(i + 2, end - i - 2);
            for (size_t p = 0; p <= params.size();) {
                const size_t semi = std::min(params.find(';', p), params.size());
                const int n = std::atoi(params.substr(p, semi - p).c_str());
                if (n == 0) fg = 39, bg = 49;
                if ((n >= 30 && n <= 39) || (n >= 90 && n <= 97)) fg = n;
                if ((n >= 40 && n <= 49) || (n >= 100 && n <= 107)) bg = n;
                p = semi + 1;
            }
            i = end;
        } else if (codes[i] == ch) {
            cells.emplace_back(fg, bg);
        }
    }
    return cells;
}

TEST(TerminalE2E, ShowsCodePageGlyphsAndColours) {
    REQUIRE_TMUX();
    Tmux tmux(Checked());
    START(tmux);
    EXPECT_EQ(tmux.Row(1), " GLYPHS ◄ ▒ ► ░ ▓ é ┌─┐") << tmux.Screen();

    // Row 2: foregrounds 0 to 15 on blue, then white on backgrounds 0 to 7,
    // in the PC's colour order (1 blue, 4 red, 6 brown).
    std::vector<std::pair<int, int>> want;
    for (int fg : {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97}) want.emplace_back(fg, 44);
    for (int bg : {40, 44, 42, 46, 41, 45, 43, 47}) want.emplace_back(97, bg);
    EXPECT_EQ(ColoursOf(tmux.CaptureCodes()[1], '#'), want) << testing::PrintToString(tmux.CaptureCodes()[1]);
}

struct KeyCase {
    std::vector<std::string> keys;  // tmux key names; "text:..." is typed literally
    std::vector<std::string> got;   // what the program receives
};

// Every key of the program's table, as tmux sends it.
const std::vector<KeyCase> KeyCases = {
    {{"F1"}, {"169"}},       {{"F2"}, {"170"}},     {{"F3"}, {"171"}},
    {{"F4"}, {"172"}},       {{"F5"}, {"173"}},     {{"F6"}, {"174"}},
    {{"F7"}, {"175"}},       {{"F8"}, {"176"}},     {{"F9"}, {"177"}},
    {{"F10"}, {"27", "13"}}, {{"Up"}, {"0 72"}},    {{"Down"}, {"0 80"}},
    {{"Left"}, {"0 75"}},    {{"Right"}, {"0 77"}}, {{"PPage"}, {"0 73"}},
    {{"NPage"}, {"0 81"}},   {{"IC"}, {"0 82"}},    {{"DC"}, {"0 83"}},
    {{"Home"}, {"0 71"}},    {{"End"}, {"0 79"}},   {{"BSpace"}, {"8"}},
    {{"Enter"}, {"13"}},     {{"Tab"}, {"9"}},      {{"Escape"}, {"27"}},
    {{"text:A"}, {"65"}},    {{"text:é"}, {"130"}}, {{"text:€", "text:x"}, {"120"}},  // outside the code page: dropped
};

struct KeyRun {
    std::string term;
    std::string mode;  // "wait" or "poll"
};

void PrintTo(const KeyRun& run, std::ostream* os) { *os << run.term << ", " << run.mode; }

class TerminalKeys : public testing::TestWithParam<KeyRun> {};

TEST_P(TerminalKeys, EveryKeyArrivesAsTheProgramCode) {
    REQUIRE_TMUX();
    const KeyRun& run = GetParam();
    if (!Tmux::HasTerminfo(run.term)) GTEST_SKIP() << run.term << " is not installed";
    Tmux tmux(Checked(run.mode), TmuxOptions().Term(run.term));
    START(tmux);
    ASSERT_EQ(tmux.Row(4), "MODE " + run.mode);

    std::vector<std::string> log;
    for (const KeyCase& c : KeyCases) {
        std::string sent;
        for (const std::string& k : c.keys) {
            if (k.starts_with("text:"))
                tmux.SendText(k.substr(5));
            else
                tmux.SendKeys({k});
            sent += k + " ";
        }
        log.insert(log.end(), c.got.begin(), c.got.end());
        std::string last8;
        for (size_t i = log.size() > 8 ? log.size() - 8 : 0; i < log.size(); ++i)
            last8 += (last8.empty() ? "" : ",") + log[i];
        ASSERT_TRUE(tmux.WaitForRow(11, "N " + std::to_string(log.size()))) << sent << "\n" << tmux.Screen();
        EXPECT_EQ(tmux.Row(12), "L " + last8) << sent;
    }
    tmux.SendText("q");
    EXPECT_TRUE(tmux.WaitFor("EXIT=0 TTY=same")) << tmux.Screen();
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeys,
                         testing::Values(KeyRun{"tmux-256color", "wait"}, KeyRun{"tmux-256color", "poll"},
                                         KeyRun{"screen-256color", "wait"}, KeyRun{"screen-256color", "poll"}),
                         [](const testing::TestParamInfo<KeyRun>& info) {
                             std::string name = info.param.term + "_" + info.param.mode;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// What tmux knows about the pane: alternate screen, cursor shown, cursor keys
// in application mode.
std::string PaneModes(const Tmux& tmux) {
    return tmux.Display("alt=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_cursor_flag}");
}

TEST(TerminalE2E, ExitGivesTheTerminalBack) {
    REQUIRE_TMUX();
    Tmux tmux(Checked());
    START(tmux);
    EXPECT_EQ(PaneModes(tmux), "alt=1 cursor=0 keypad=1");
    tmux.SendText("q");
    ASSERT_TRUE(tmux.WaitFor("EXIT=0 TTY=same")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(1), "termcheck: 1 keys") << tmux.Screen();
    EXPECT_FALSE(tmux.WaitFor("READY", std::chrono::milliseconds(0))) << "the program's screen is gone";
    EXPECT_EQ(PaneModes(tmux), "alt=0 cursor=1 keypad=0");
    tmux.SendKeys({"Enter"});  // the shell's read ends, and the pane's command with it
    const auto status = tmux.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the pane's shell did not end";
    // tmux does not always learn the status of a shell that ends this way.
    EXPECT_TRUE(*status == 0 || *status == -1) << *status;
}

class TerminalSignals : public testing::TestWithParam<int> {};

TEST_P(TerminalSignals, EndingSignalGivesTheTerminalBack) {
    REQUIRE_TMUX();
    const int sig = GetParam();
    Tmux tmux("ulimit -c 0; " + Checked());  // no core files from the crash signals
    START(tmux);
    const std::string pid = tmux.Row(3);
    ASSERT_TRUE(pid.starts_with("PID ")) << pid;
    ASSERT_EQ(kill(std::atoi(pid.c_str() + 4), sig), 0);
    const std::string want = "EXIT=" + std::to_string(128 + sig) + " TTY=same";
    ASSERT_TRUE(tmux.WaitFor(want)) << tmux.Screen();
    EXPECT_FALSE(tmux.WaitFor("READY", std::chrono::milliseconds(0))) << tmux.Screen();
    EXPECT_EQ(PaneModes(tmux), "alt=0 cursor=1 keypad=0");
}

struct ErrorEnd {
    const char* key;
    int status;
};
void PrintTo(const ErrorEnd& e, std::ostream* os) { *os << "key " << e.key << ", status " << e.status; }

class TerminalErrorEnds : public testing::TestWithParam<ErrorEnd> {};

// exit() from deep inside, or an exception nothing catches (abort: 128 + 6).
TEST_P(TerminalErrorEnds, ErrorEndGivesTheTerminalBack) {
    REQUIRE_TMUX();
    Tmux tmux("ulimit -c 0; " + Checked());
    START(tmux);
    tmux.SendText(GetParam().key);
    const std::string want = "EXIT=" + std::to_string(GetParam().status) + " TTY=same";
    ASSERT_TRUE(tmux.WaitFor(want)) << tmux.Screen();
    EXPECT_FALSE(tmux.WaitFor("READY", std::chrono::milliseconds(0))) << tmux.Screen();
    EXPECT_EQ(PaneModes(tmux), "alt=0 cursor=1 keypad=0");
}

INSTANTIATE_TEST_SUITE_P(Errors, TerminalErrorEnds, testing::Values(ErrorEnd{"X", 3}, ErrorEnd{"T", 128 + SIGABRT}),
                         [](const testing::TestParamInfo<ErrorEnd>& info) {
                             return std::string(info.param.status == 3 ? "exit" : "exception");
                         });

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGBUS, SIGSEGV),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST(TerminalE2E, SmallPaneShowsANoticeUntilEnlarged) {
    REQUIRE_TMUX();
    Tmux tmux(Checked(), TmuxOptions().Size(60, 20));
    ASSERT_TRUE(tmux.Running()) << tmux.Error();
    ASSERT_TRUE(tmux.WaitFor("Please enlarge the terminal to 80 x 25")) << tmux.Screen();
    EXPECT_FALSE(tmux.WaitFor("READY", std::chrono::milliseconds(0)));
    tmux.SendText("x");  // keys still count while the screen cannot be shown

    tmux.Resize(80, 25);
    ASSERT_TRUE(tmux.WaitForRow(5, "READY")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(1), " GLYPHS ◄ ▒ ► ░ ▓ é ┌─┐");
    EXPECT_EQ(tmux.Row(10), "K 120");
    EXPECT_FALSE(tmux.WaitFor("enlarge", std::chrono::milliseconds(0))) << tmux.Screen();

    tmux.Resize(70, 25);
    EXPECT_TRUE(tmux.WaitFor("Please enlarge")) << tmux.Screen();
    tmux.Resize(100, 30);
    ASSERT_TRUE(tmux.WaitForRow(5, "READY")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(1), " GLYPHS ◄ ▒ ► ░ ▓ é ┌─┐");
}

// In a locale without UTF-8 the screen uses the terminal's alternate
// character set for arrows, shades and lines (tmux keeps those cells as the
// set's letters between SO and SI, and a terminal draws them) and plain ASCII
// for the rest.
TEST(TerminalE2E, LocaleWithoutUtf8StillShowsAUsableScreen) {
    REQUIRE_TMUX();
    Tmux tmux(Checked(), TmuxOptions().Locale("C"));
    START(tmux);
    EXPECT_EQ(tmux.Row(1), " GLYPHS , a + h a e lqk") << tmux.Screen();
    EXPECT_NE(tmux.CaptureCodes()[0].find(" GLYPHS \x0e,\x0f \x0e"
                                          "a\x0f \x0e+\x0f \x0eh\x0f \x0e"
                                          "a\x0f e \x0elqk\x0f"),
              std::string::npos)
        << testing::PrintToString(tmux.CaptureCodes()[0]);
}

}  // namespace
}  // namespace cardcat::e2e
