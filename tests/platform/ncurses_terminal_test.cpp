// The ncurses backend on a pseudo-terminal: what it sends, what it decodes,
// and how it leaves the terminal.
#include "platform/NcursesTerminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <string>
#include <string_view>

#include "platform/Screen.h"
#include "support/PtyPeer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace cardcat {
namespace {

using namespace std::chrono_literals;

using test::PtyPeer;

// What the terminal was sent since the last look.
std::string Sent(PtyPeer& pty) {
    std::optional<std::string> out = pty.Output();
    EXPECT_TRUE(out.has_value()) << "the terminal output did not come through";
    return out.value_or("");
}

// Sets the locale for one test and puts the previous one back.
class Locale {
public:
    explicit Locale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) { ok_ = std::setlocale(LC_ALL, name); }
    ~Locale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool Ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

// Waits for a key by polling, as the program's loops do.
std::optional<Key> PollFor(NcursesTerminal& term, Screen& screen) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end)
        if (auto k = term.Poll(screen)) return k;
    return std::nullopt;
}

// Fills a page with rows that differ from each other, so the terminal cannot
// send a row as one repeated character.
void PaintPage(Screen& screen, int page) {
    screen.SetPages(page, page == 0 ? 0 : 1);
    screen.Colour(7, 1);
    screen.Clear();
    for (int row = 1; row <= 24; ++row) {
        std::string text;
        for (int col = 0; col < 80; ++col) text.push_back(static_cast<char>('!' + (row * 7 + col) % 90));
        screen.PrintAt(row, 1, text);
    }
}

TEST(NcursesTerminal, PageSwitchSendsOnlyTheCellsThatDiffer) {
    PtyPeer pty(25, 80);
    NcursesTerminal term;
    ASSERT_TRUE(term.Start(pty.Device()));
    Screen screen;
    PaintPage(screen, 1);
    PaintPage(screen, 2);
    screen.PrintAt(3, 10, "\xB1\xB1");
    screen.Colour(14, 1);
    screen.PrintAt(20, 70, "\x10");
    screen.SetPages(1, 1);
    screen.Locate(1, 1);

    term.Flush(screen);
    const std::string full = Sent(pty);
    const uint64_t afterFull = term.Stats().cellsSent;
    EXPECT_EQ(afterFull, 2000u);
    EXPECT_GT(full.size(), 2000u);

    EXPECT_EQ(term.Stats().writes, 1u) << "a whole screen leaves in one write";

    uint64_t before = afterFull;
    for (int page : {2, 1, 2}) {
        screen.SetPages(page, page);
        screen.Locate(1, 1);
        const uint64_t writesBefore = term.Stats().writes;
        term.Flush(screen);
        const std::string sent = Sent(pty);
        EXPECT_EQ(term.Stats().writes - writesBefore, 1u) << "page " << page;
        EXPECT_EQ(term.Stats().cellsSent - before, 3u) << "page " << page;
        EXPECT_LT(sent.size() * 10, full.size()) << "page " << page << ": " << testing::PrintToString(sent);
        before = term.Stats().cellsSent;
    }
    EXPECT_EQ(term.Stats().fullRepaints, 1u);

    // A flush with nothing changed sends nothing.
    const uint64_t writesBefore = term.Stats().writes;
    term.Flush(screen);
    EXPECT_EQ(Sent(pty), "");
    EXPECT_EQ(term.Stats().writes, writesBefore);
}

// A screen of cells in colours that change at every cell is the largest
// update there is: more than the flush reads from its pipe at a time, it
// still leaves in one write, whole and in order.
TEST(NcursesTerminal, AnUpdateLargerThanTheFlushBufferLeavesInOneWrite) {
    PtyPeer pty(25, 80);
    NcursesTerminal term;
    ASSERT_TRUE(term.Start(pty.Device()));
    Screen screen;
    screen.SetPages(1, 1);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            screen.Colour(8 + (row + col) % 8, (row * 3 + col) % 8);
            screen.PrintAt(row, col, std::string(1, static_cast<char>('A' + (row + col) % 26)));
        }
    screen.Colour(7, 0);
    screen.PrintAt(25, 71, "LAST ROW");
    screen.Locate(1, 1);
    term.Flush(screen);
    const std::string sent = Sent(pty);
    EXPECT_GT(sent.size(), 16u * 1024) << "the update must exceed the flush's buffer for this test";
    EXPECT_EQ(term.Stats().writes, 1u);
    EXPECT_NE(sent.find("LAST ROW"), std::string::npos);
    EXPECT_EQ(term.Stats().cellsSent, 2000u);
}

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(NcursesTerminal, StopGivesTheTerminalBack) {
    PtyPeer pty(25, 80);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    NcursesTerminal term;
    ASSERT_TRUE(term.Start(pty.Device()));
    Screen screen;
    screen.ShowCursor(false);
    screen.PrintAt(1, 1, "hello");
    term.Flush(screen);
    termios during{};
    tcgetattr(pty.Slave(), &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    EXPECT_NE(Sent(pty).find("\x1b[?1049h"), std::string::npos) << "alternate screen";

    term.Stop();
    const std::string last = Sent(pty);
    EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos) << "left the alternate screen";
    EXPECT_NE(last.find("\x1b[?25h"), std::string::npos) << "cursor shown again";
    termios after{};
    tcgetattr(pty.Slave(), &after);
    EXPECT_TRUE(SameModes(before, after));
    EXPECT_FALSE(term.Started());

    term.Stop();  // a second Stop does nothing
    EXPECT_EQ(Sent(pty), "");
    EXPECT_EQ(term.Wait(screen), key::Char(key::Escape));
}

TEST(NcursesTerminal, StartRefusesWhatIsNotAUsableTerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    NcursesTerminal term;
    EXPECT_FALSE(term.Start({fds[0], fds[1], "xterm-256color", false}));
    close(fds[0]);
    close(fds[1]);

    PtyPeer pty(25, 80);
    termios before{}, after{};
    tcgetattr(pty.Slave(), &before);
    {
#if defined(__SANITIZE_ADDRESS__)
        // A newterm that fails loses the screen it had begun; that is curses'
        // own, and a program that cannot start ends anyway.
        __lsan::ScopedDisabler curses;
#endif
        EXPECT_FALSE(term.Start(pty.Device("no-such-terminal-type")));
    }
    tcgetattr(pty.Slave(), &after);
    EXPECT_TRUE(SameModes(before, after));

    // One terminal at a time.
    ASSERT_TRUE(term.Start(pty.Device()));
    NcursesTerminal second;
    EXPECT_FALSE(second.Start(pty.Device()));
    term.Stop();
    EXPECT_TRUE(second.Start(pty.Device()));
}

TEST(NcursesTerminal, DecodesKeysAndQueuesTheEnterOfF10) {
    Locale utf8("C.UTF-8");
    if (!utf8.Ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    PtyPeer pty(25, 80);
    NcursesTerminal term;
    ASSERT_TRUE(term.Start(pty.Device()));
    Screen screen;

    ASSERT_TRUE(pty.Type("\x1b[21~"));  // F10
    EXPECT_EQ(term.Wait(screen), key::Char(key::Escape));
    EXPECT_EQ(term.Poll(screen), key::Char(key::Enter)) << "the Enter is already waiting";

    ASSERT_TRUE(pty.Type("\x1bOP\x1bOA\xc3\xa9\xe2\x82\xac\r\x7f"));  // F1, Up, é, €, Enter, DEL
    const Key want[] = {key::Char(key::F1), key::Scan(key::Up), key::Char(130), key::Char(13), key::Char(8)};
    for (Key k : want) EXPECT_EQ(term.Wait(screen), k);

    ASSERT_TRUE(pty.Type("\x1b"));  // a lone Escape
    EXPECT_EQ(term.Wait(screen), key::Char(key::Escape));

    // A typed ½ keeps its code but is no F3; an F1 sequence that xterm's
    // entry does not list is dropped whole, with nothing of it read as keys.
    ASSERT_TRUE(pty.Type("\xc2\xbd\x1b[11~y\x1b[15;5~\x1bOP"));
    const Key half = term.Wait(screen);
    EXPECT_EQ(half.code, key::F3);
    EXPECT_FALSE(half.Is(key::F3));
    EXPECT_EQ(term.Wait(screen), key::Char('y'));
    EXPECT_EQ(term.Wait(screen), key::Char(key::F1));

    ASSERT_TRUE(pty.Type("x"));
    EXPECT_EQ(PollFor(term, screen), key::Char('x'));
}

TEST(NcursesTerminal, PollWithNothingDueAsksTheTerminalNothing) {
    PtyPeer pty(25, 80);
    NcursesTerminal term;
    ASSERT_TRUE(term.Start(pty.Device()));
    Screen screen;
    term.Flush(screen);
    Sent(pty);
    // The first few polls read the terminal themselves (start-up discards a
    // pending key or two); a loop that goes on polling reads nothing.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(term.Poll(screen), std::nullopt);

    const TerminalStats before = term.Stats();
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(term.Poll(screen), std::nullopt);
    EXPECT_EQ(term.Stats().inputReads, before.inputReads);
    EXPECT_EQ(term.Stats().flushes, before.flushes);
    EXPECT_EQ(Sent(pty), "");

    // A counter printed on every pass reaches the terminal only a few times
    // a second, however fast the loop is.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300000; ++i) {
        screen.PrintAt(10, 10, std::to_string(i));
        ASSERT_EQ(term.Poll(screen), std::nullopt);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Flushes are at least 16 ms apart by a clock of a few milliseconds' grain.
    EXPECT_LE(term.Stats().flushes - before.flushes, uint64_t(ms.count() / 10 + 2)) << ms.count() << " ms";
}

TEST(NcursesTerminal, SmallTerminalShowsANoticeUntilEnlarged) {
    PtyPeer pty(20, 60);
    NcursesTerminal term;
    ASSERT_TRUE(term.Start(pty.Device()));
    Screen screen;
    screen.PrintAt(25, 1, "BOTTOM ROW");
    screen.PrintAt(1, 70, "RIGHT");
    term.Flush(screen);
    const std::string small = Sent(pty);
    EXPECT_NE(small.find("Please enlarge the terminal to 80 x 25"), std::string::npos);
    EXPECT_EQ(small.find("BOTTOM"), std::string::npos);

    // A key typed while the notice shows is held, not acted on unseen.
    ASSERT_TRUE(pty.Type("k"));
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until) ASSERT_EQ(term.Poll(screen), std::nullopt);

    pty.Resize(25, 80);
    raise(SIGWINCH);  // the pty is not this process's terminal, so no one else tells it
    EXPECT_EQ(term.Poll(screen), key::Char('k')) << "the held key comes once the screen can be seen";
    const std::string large = Sent(pty);
    EXPECT_NE(large.find("BOTTOM ROW"), std::string::npos);
    EXPECT_NE(large.find("RIGHT"), std::string::npos);
    EXPECT_EQ(term.Stats().fullRepaints, 1u) << "the notice is no repaint of the page";
}

// The glyphs a locale without UTF-8 shows: the terminal's alternate set
// where terminfo has one ("\x1b(0" switches to it on xterm), ASCII otherwise.
TEST(NcursesTerminal, GlyphsFollowTheLocaleAndTheTerminal) {
    struct Row {
        const char* locale;
        const char* type;
        std::vector<std::string> shown;
        bool unicode;
    };
    const Row rows[] = {
        {"C.UTF-8", "xterm-256color", {"\xe2\x96\x92", "\xc3\xa9", "\xe2\x96\xba"}, true},  // ▒ é ►
        {"C", "xterm-256color", {"\x1b(0", "a", "e>"}, false},  // its alternate set has no arrows
        {"C", "sun", {":", "e", ">"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " on " + r.type);
        Locale locale(r.locale);
        if (!locale.Ok()) continue;
        PtyPeer pty(25, 80);
        NcursesTerminal term;
        ASSERT_TRUE(term.Start(pty.Device(r.type)));
        EXPECT_EQ(term.Unicode(), r.unicode);
        Screen screen;
        term.Flush(screen);
        Sent(pty);
        screen.PrintAt(5, 5, "\xB1\x82\x10");
        term.Flush(screen);
        const std::string out = Sent(pty);
        size_t at = 0;
        for (const std::string& piece : r.shown) {
            const size_t found = out.find(piece, at);
            EXPECT_NE(found, std::string::npos) << "\"" << piece << "\" in order in " << testing::PrintToString(out);
            if (found != std::string::npos) at = found + piece.size();
        }
    }
}

// Starts on a pseudo-terminal, closes its far end as a closed window does,
// and waits for a key.
void WaitWithTheTerminalGone() {
    int master = -1;
    int slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) _exit(1);
    NcursesTerminal term;
    if (!term.Start({slave, slave, "xterm-256color", false})) _exit(2);
    close(master);
    Screen screen;
    term.Wait(screen);
    _exit(3);
}

// Nothing can ever be read: a program waiting for a key ends as a hang-up
// ends it.
TEST(NcursesTerminalDeathTest, WaitEndsTheProgramWhenTheTerminalGoesAway) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WaitWithTheTerminalGone(), testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
}  // namespace cardcat
