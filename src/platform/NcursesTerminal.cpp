#include "platform/NcursesTerminal.h"

#define NCURSES_WIDECHAR 1  // the cchar_t interface
#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "platform/Cp437.h"
#include "platform/NcursesMaps.h"
#include "platform/Screen.h"

namespace cardcat {
namespace {

using ncurses_maps::CellStyle;
using ncurses_maps::ColourMap;
using ncurses_maps::EscapeOutcome;
using ncurses_maps::KeyBatch;
using ncurses_maps::ShownCells;
using ncurses_maps::TermInput;

constexpr int64_t FlushIntervalNs = 16'000'000;  // about 60 flushes a second
constexpr int PollsBeforeWatch = 16;
constexpr int EscDelayMs = 25;  // a lone Escape is told from a key sequence within this
constexpr int FillRun = 4;      // repeats of one cell filled in at once rather than sent one by one
constexpr const char* SmallNotice = "Please enlarge the terminal to 80 x 25";

int64_t NowNs() noexcept {
    // The coarse clock is read without a system call and its few milliseconds
    // of resolution are plenty for pacing flushes.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void WriteAll(int fd, const char* data, size_t length) noexcept {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// ---------------------------------------------------------------------------
// Process-wide state for the signal handlers. Only one terminal runs at a
// time; Start fills this before installing the handlers, and the handlers use
// nothing but write(), tcsetattr() and sigaction() on it.

struct EmergencyState {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios modes{};    // the terminal's modes before Start
    char reset[512]{};  // bytes that put the terminal back: see BuildReset
    size_t resetLength = 0;
};
EmergencyState g_emergency;

volatile sig_atomic_t g_resized = 0;
int g_resizePipe[2] = {-1, -1};  // a byte per SIGWINCH wakes Wait

NcursesTerminal* g_running = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

// Restores the terminal from any context, signal handlers included.
void EmergencyRestore() noexcept {
    if (!g_emergency.armed) return;
    g_emergency.armed = 0;
    WriteAll(g_emergency.fd, g_emergency.reset, g_emergency.resetLength);
    tcsetattr(g_emergency.fd, TCSANOW, &g_emergency.modes);
}

void OnEndSignal(int sig) {
    EmergencyRestore();
    // End the way the signal would have ended the program, so the parent
    // sees the usual status (128 + signal number in a shell).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void OnResize(int) {
    const int saved = errno;
    g_resized = 1;
    if (g_resizePipe[1] >= 0) {
        const char b = 0;
        [[maybe_unused]] ssize_t n = write(g_resizePipe[1], &b, 1);
    }
    errno = saved;
}

void OnTerminate() {
    EmergencyRestore();
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

void OnExit() {
    if (g_running) g_running->Stop();
}

// Signals that end the program: the terminal is given back first. The crash
// signals are among them, so that even a fault (an index file cut short by
// another program while it is mapped, say) leaves a usable terminal.
constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGBUS, SIGSEGV, SIGFPE, SIGILL};

// ---------------------------------------------------------------------------
// A helper thread that sleeps in poll() on the terminal's input and raises a
// flag when bytes arrive, so that Poll looks at one atomic flag instead of
// making a system call: a scan that polls the keyboard for every record must
// not pay a microsecond each time. The main thread lowers the flag once it has
// read everything; only then does the thread watch again. If the thread cannot
// run (or the terminal goes away), Ready() stays true and every Poll asks the
// terminal itself.
class InputWatch {
public:
    ~InputWatch() { Stop(); }

    void Start(int fd) noexcept {
        fd_ = fd;
        ready_.store(false);
        stopping_ = false;
        if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        // The thread takes no signals: they belong to the main thread.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        alive_.store(true);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
            alive_.store(false);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void Stop() noexcept {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            lowered_.notify_one();
            const char b = 0;
            [[maybe_unused]] ssize_t n = write(stopPipe_[1], &b, 1);
            thread_.join();
        }
        alive_.store(false);
        for (int& fd : stopPipe_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    bool Ready() const noexcept {
        return ready_.load(std::memory_order_acquire) || !alive_.load(std::memory_order_relaxed);
    }

    // The main thread has read all input: watch again.
    void Drained() noexcept {
        if (!ready_.load(std::memory_order_relaxed)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.store(false, std::memory_order_relaxed);
        }
        lowered_.notify_one();
    }

private:
    void Run() noexcept {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                lowered_.wait(lock, [this] { return stopping_ || !ready_.load(std::memory_order_relaxed); });
                if (stopping_) break;
            }
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            const int n = poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) break;
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
            if (fds[0].revents & POLLIN) ready_.store(true, std::memory_order_release);
        }
        alive_.store(false);
    }

    int fd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> ready_{false};
    std::atomic<bool> alive_{false};
    std::mutex mutex_;
    std::condition_variable lowered_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

// How one code page 437 byte is drawn: a character, with A_ALTCHARSET when it
// is the terminal's alternate-set letter.
struct Glyph {
    wchar_t ch = L' ';
    attr_t attr = A_NORMAL;
};

bool LocaleShows(char32_t u) noexcept {
    if (u >= 0x20 && u < 0x7F) return true;
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    const wchar_t w = static_cast<wchar_t>(u);
    return std::wcrtomb(buf, w, &state) != static_cast<size_t>(-1) && wcwidth(w) == 1;
}

bool HasString(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1); }

// Whether the terminal has input to read (or has gone, which a read reports).
bool InputWaiting(int fd) noexcept {
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {}
    return n != 0;
}

}  // namespace

// ---------------------------------------------------------------------------

struct NcursesTerminal::Impl {
    NcursesTerminal* owner = nullptr;
    bool started = false;
    TerminalDevice device;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    bool unicode = false;
    bool signalsInstalled = false;
    struct sigaction oldResize {};
    struct sigaction oldEnd[std::size(EndSignals)]{};

    ColourMap colours{0, 0};
    std::bitset<129> pairDefined;  // colour pairs defined so far (1 to 128)
    std::array<Glyph, 256> glyphs{};
    std::bitset<256> glyphKnown;  // which bytes' glyphs are worked out (GlyphOf)
    ShownCells shown;
    InputWatch watch;
    bool watchStarted = false;
    int pollsUnwatched = 0;
    TerminalStats stats;

    // What the terminal shows besides the cells.
    uint64_t shownVersion = ~uint64_t{0};
    uint64_t shownBells = 0;
    bool shownCursorVisible = false;
    int shownShapeStart = -1, shownShapeEnd = -1;
    int cursorRow = 0, cursorCol = 0;  // 0-based, of the displayed page
    int cursorMode = -1;               // curs_set value sent, -1 none yet
    int64_t lastFlushNs = 0;
    bool repaintAll = true;
    bool noticeShown = false;

    // Curses sends an update a row at a time; gathered in a pipe during a
    // flush, the update leaves in one write (see GatherOutput).
    int gatherPipe[2] = {-1, -1};
    int ttyCopy = -1;  // the terminal, for putting curses' output back on it
    std::string gathered;
    // What is read from the pipe at a time, and the update itself when it
    // fits. On the heap and not cleared: in the flush's stack frame it pushed
    // everything curses does below it onto stack pages of their own.
    static constexpr size_t ChunkBytes = 16 * 1024;
    std::unique_ptr<char[]> chunk;

    std::optional<Key> pending;  // F10's Enter
    bool maybeBuffered = false;  // curses may hold input read ahead of the fd

    bool Start(const TerminalDevice& d) noexcept;
    void Stop() noexcept;
    void InstallHandlers() noexcept;
    void RemoveHandlers() noexcept;
    const Glyph& GlyphOf(uint8_t byte) noexcept;
    void BuildReset() noexcept;
    void SetUpColours() noexcept;
    short UsePair(short pair) noexcept;
    // A cell of the model as curses draws it.
    void ToCell(Cell cell, cchar_t& out) noexcept {
        const Glyph& g = GlyphOf(cell.ch);
        const CellStyle st = colours.Style(cell.attr);
        attr_t a = g.attr;
        if (st.bold) a |= A_BOLD;
        if (st.blink) a |= A_BLINK;
        if (st.reverse) a |= A_REVERSE;
        const wchar_t text[2] = {g.ch, L'\0'};
        setcchar(&out, text, a, UsePair(st.pair), nullptr);
    }

    bool TooSmall() const noexcept { return LINES < ScreenRows || COLS < ScreenColumns; }
    void SetUpGathering() noexcept;
    void CloseGathering() noexcept;
    void Flush(Screen& s) noexcept;
    void FlushGathered(Screen& s) noexcept;
    void ShowNotice() noexcept;
    void SendCursor(Screen& s) noexcept;
    void HandleResize() noexcept;
    std::optional<Key> ReadKey(Screen& s) noexcept;
    EscapeOutcome ReadAfterEscape() noexcept;
    void Suspend(Screen& s) noexcept;
    bool CursorStateChanged(const Screen& s) const noexcept {
        return s.CursorVisible() != shownCursorVisible || s.CursorShapeStart() != shownShapeStart ||
               s.CursorShapeEnd() != shownShapeEnd;
    }
    [[noreturn]] void HangUp() noexcept;
};

bool NcursesTerminal::Impl::Start(const TerminalDevice& d) noexcept {
    if (g_running != nullptr) {
        std::fputs("cardcat: the terminal is already in use\n", stderr);
        return false;
    }
    if (!isatty(d.inFd) || !isatty(d.outFd)) {
        std::fputs("cardcat: needs a terminal (standard input and output must be a terminal)\n", stderr);
        return false;
    }
    device = d;
    tcgetattr(d.outFd, &g_emergency.modes);
    g_emergency.fd = d.outFd;

    if (pipe2(g_resizePipe, O_CLOEXEC | O_NONBLOCK) != 0) g_resizePipe[0] = g_resizePipe[1] = -1;
    // Our handlers go in before curses starts: curses then leaves SIGWINCH,
    // SIGINT and SIGTERM to us instead of installing its own.
    InstallHandlers();

    const int outFd = dup(d.outFd);
    const int inFd = dup(d.inFd);
    out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
    in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
    if (out) screen = newterm(d.type, out, in);
    if (screen == nullptr) {
        std::fprintf(stderr, "cardcat: cannot use the terminal type \"%s\"\n",
                     d.type ? d.type : (std::getenv("TERM") ? std::getenv("TERM") : ""));
        for (auto [stream, fd] : {std::pair{out, outFd}, std::pair{in, inFd}}) {
            if (stream)
                std::fclose(stream);
            else if (fd >= 0)
                close(fd);
        }
        out = in = nullptr;
        RemoveHandlers();
        return false;
    }
    set_term(screen);
    // The terminal's modes all set before keypad() sends the first bytes: a
    // mode set after output waits until the terminal has read it.
    raw();
    nonl();  // Enter arrives as 13, not 10
    noecho();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);  // every read is a poll; Wait sleeps in poll() itself
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_escdelay(EscDelayMs);

    const char* codeset = nl_langinfo(CODESET);
    unicode = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    SetUpColours();
    glyphKnown.reset();  // the locale and the terminal type decide them
    BuildReset();
    g_emergency.armed = 1;

    // The input watch starts once polls come often (see Poll): a program
    // that only waits (the menu) never needs its thread.
    watchStarted = false;
    pollsUnwatched = 0;
    SetUpGathering();
    // The first flush from a poll is due a flush interval after start: a
    // start-up that reaches its first wait sooner paints only once.
    lastFlushNs = NowNs();
    started = true;
    repaintAll = true;
    cursorMode = -1;
    shownVersion = ~uint64_t{0};
    g_running = owner;
    return true;
}

void NcursesTerminal::Impl::InstallHandlers() noexcept {
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &oldResize);
    g_resized = 0;

    if (!device.restoreOnSignals) return;
    struct sigaction end {};
    end.sa_handler = OnEndSignal;
    sigfillset(&end.sa_mask);  // nothing else interrupts the restore
    for (size_t i = 0; i < std::size(EndSignals); ++i) sigaction(EndSignals[i], &end, &oldEnd[i]);
    static bool exitHookAdded = false;
    if (!exitHookAdded) exitHookAdded = std::atexit(OnExit) == 0;
    g_previousTerminate = std::set_terminate(OnTerminate);
    signalsInstalled = true;
}

void NcursesTerminal::Impl::RemoveHandlers() noexcept {
    sigaction(SIGWINCH, &oldResize, nullptr);
    if (signalsInstalled) {
        for (size_t i = 0; i < std::size(EndSignals); ++i) sigaction(EndSignals[i], &oldEnd[i], nullptr);
        std::set_terminate(g_previousTerminate);
        g_previousTerminate = nullptr;
        signalsInstalled = false;
    }
    for (int& fd : g_resizePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void NcursesTerminal::Impl::SetUpColours() noexcept {
    if (device.monochrome || !has_colors() || start_color() == ERR) {
        colours = ColourMap(0, 0);
        return;
    }
    colours = ColourMap(COLORS, COLOR_PAIRS);
    if (colours.GetMode() == ColourMap::Mode::EightShared) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    // Pairs are defined as cells first use them (UsePair): a screen needs a
    // handful of the 128, and defining them all was a good part of start-up.
    pairDefined.reset();
}

short NcursesTerminal::Impl::UsePair(short pair) noexcept {
    if (pair > 0 && pair <= colours.PairCount() && !pairDefined[static_cast<size_t>(pair)]) {
        const auto [fg, bg] = colours.PairColours(pair);
        init_pair(pair, fg, bg);
        pairDefined[static_cast<size_t>(pair)] = true;
    }
    return pair;
}

// Each byte shows as its Unicode character when the locale can show it, else
// as the terminal's alternate-set form when terminfo lists one, else as an
// ASCII stand-in. Byte 0 is a blank, as on the PC. Worked out as bytes are
// first drawn: a screen shows a few dozen of the 256, and asking the locale
// about each of them was a part of start-up.
const Glyph& NcursesTerminal::Impl::GlyphOf(uint8_t byte) noexcept {
    Glyph& g = glyphs[byte];
    if (glyphKnown[byte]) return g;
    glyphKnown[byte] = true;
    const char32_t u = byte == 0 ? U' ' : cp437::ToUnicode(byte);
    if (LocaleShows(u)) {
        g = Glyph{static_cast<wchar_t>(u), A_NORMAL};
        return g;
    }
    const char letter = cp437::AcsLetter(byte);
    if (letter != 0 && (NCURSES_ACS(letter) & A_ALTCHARSET) != 0)
        g = Glyph{static_cast<wchar_t>(letter), A_ALTCHARSET};
    else
        g = Glyph{static_cast<wchar_t>(cp437::AsciiStandIn(byte)), A_NORMAL};
    return g;
}

// The bytes the signal handlers send: cancel any sequence cut off by the
// signal (CAN), normal attributes and colours, cursor keys back to normal
// mode, a visible cursor, the last line, and out of the alternate screen.
void NcursesTerminal::Impl::BuildReset() noexcept {
    std::string reset = "\030";
    auto add = [&reset](const char* s) {
        if (!HasString(s)) return;
        // Drop padding ("$<5>"): the handler cannot wait.
        for (const char* p = s; *p; ++p) {
            if (p[0] == '$' && p[1] == '<') {
                const char* close = std::strchr(p, '>');
                if (close) {
                    p = close;
                    continue;
                }
            }
            reset.push_back(*p);
        }
    };
    // The capabilities by their terminfo variables (sgr0, op, rmkx, cnorm,
    // cup, rmcup): looking each up by name searched the whole table.
    add(exit_attribute_mode);
    add(orig_pair);
    add(keypad_local);
    add(cursor_normal);
    if (HasString(cursor_address)) add(tiparm(cursor_address, LINES - 1, 0));
    add(exit_ca_mode);
    const size_t n = std::min(reset.size(), sizeof g_emergency.reset);
    std::memcpy(g_emergency.reset, reset.data(), n);
    g_emergency.resetLength = n;
}

void NcursesTerminal::Impl::Stop() noexcept {
    if (!started) return;
    started = false;
    watch.Stop();
    endwin();
    g_emergency.armed = 0;
    CloseGathering();
    delscreen(screen);
    screen = nullptr;
    std::fclose(out);
    if (in) std::fclose(in);
    out = in = nullptr;
    RemoveHandlers();
    pending.reset();
    maybeBuffered = false;
    if (g_running == owner) g_running = nullptr;
}

void NcursesTerminal::Impl::HangUp() noexcept {
    // The terminal is gone: end as a hang-up would.
    Stop();
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    _exit(128 + SIGHUP);
}

void NcursesTerminal::Impl::ShowNotice() noexcept {
    if (noticeShown) return;
    werase(stdscr);
    char text[96];
    std::snprintf(text, sizeof text, "%s (now %d x %d)", SmallNotice, COLS, LINES);
    mvwaddnstr(stdscr, 0, 0, text, COLS);
    wrefresh(stdscr);
    noticeShown = true;
    shown.Invalidate();
}

void NcursesTerminal::Impl::HandleResize() noexcept {
    g_resized = 0;
    char drain[64];
    while (g_resizePipe[0] >= 0 && read(g_resizePipe[0], drain, sizeof drain) > 0) {}
    winsize ws{};
    if (ioctl(device.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
    noticeShown = false;
    repaintAll = true;
    shownVersion = ~uint64_t{0};
    BuildReset();  // its "last line" moved
}

void NcursesTerminal::Impl::SendCursor(Screen& s) noexcept {
    if (s.ActivePage() == s.VisualPage()) {
        // Each page keeps its own cursor; while another page is written the
        // shown page's cursor stays where it was.
        cursorRow = s.Row() - 1;
        cursorCol = s.Col() - 1;
    }
    shownCursorVisible = s.CursorVisible();
    shownShapeStart = s.CursorShapeStart();
    shownShapeEnd = s.CursorShapeEnd();
    const int mode = ncurses_maps::CursorVisibility(shownCursorVisible, shownShapeStart, shownShapeEnd);
    if (mode != cursorMode) {
        if (curs_set(mode) == ERR && mode == 2) curs_set(1);
        cursorMode = mode;
    }
    wmove(stdscr, cursorRow, cursorCol);
}

// Curses writes its output to one descriptor, the one it was given at start
// (a copy of the terminal's). For the length of a flush that descriptor is
// made the write end of a pipe, and what gathered there goes to the terminal
// in one write when the flush ends. SIGTSTP waits meanwhile, so that a stop
// sent by kill finds the descriptor on the terminal, where curses restores
// the terminal's modes. The pipe holds a whole screen in any encoding many
// times over; without it, curses writes to the terminal itself.
void NcursesTerminal::Impl::SetUpGathering() noexcept {
    if (!chunk) chunk.reset(new (std::nothrow) char[ChunkBytes]);
    if (!chunk) return;
    if (pipe2(gatherPipe, O_CLOEXEC) != 0) {
        gatherPipe[0] = gatherPipe[1] = -1;
        return;
    }
    fcntl(gatherPipe[1], F_SETPIPE_SZ, 256 << 10);  // best effort: the default 64 KiB is nearly always plenty
    const int flags = fcntl(gatherPipe[0], F_GETFL);
    ttyCopy = fcntl(fileno(out), F_DUPFD_CLOEXEC, 0);
    if (flags < 0 || fcntl(gatherPipe[0], F_SETFL, flags | O_NONBLOCK) != 0 || ttyCopy < 0) CloseGathering();
}

void NcursesTerminal::Impl::CloseGathering() noexcept {
    for (int* fd : {&gatherPipe[0], &gatherPipe[1], &ttyCopy}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void NcursesTerminal::Impl::Flush(Screen& s) noexcept {
    if (ttyCopy < 0) {
        FlushGathered(s);
        return;
    }
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stop, &old);
    const int curses = fileno(out);
    const bool gathering = dup2(gatherPipe[1], curses) == curses;
    FlushGathered(s);
    if (gathering) {
        dup2(ttyCopy, curses);
        // An update usually fits the buffer and leaves from there; a larger
        // one is collected in `gathered` first.
        gathered.clear();
        size_t held = 0;  // bytes in chunk
        for (;;) {
            const ssize_t n = read(gatherPipe[0], chunk.get() + held, ChunkBytes - held);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            held += static_cast<size_t>(n);
            if (held == ChunkBytes) {
                gathered.append(chunk.get(), held);
                held = 0;
            }
        }
        if (!gathered.empty()) gathered.append(chunk.get(), held);
        const char* update = gathered.empty() ? chunk.get() : gathered.data();
        const size_t length = gathered.empty() ? held : gathered.size();
        if (length > 0) {
            WriteAll(ttyCopy, update, length);
            ++stats.writes;
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void NcursesTerminal::Impl::FlushGathered(Screen& s) noexcept {
    lastFlushNs = NowNs();
    shownVersion = s.Version();
    if (g_resized) HandleResize();

    if (TooSmall()) {
        ShowNotice();
        shownCursorVisible = s.CursorVisible();
        shownShapeStart = s.CursorShapeStart();
        shownShapeEnd = s.CursorShapeEnd();
    } else {
        if (repaintAll) {
            werase(stdscr);
            clearok(curscr, TRUE);
            shown.Invalidate();
            repaintAll = false;
            ++stats.fullRepaints;
        }
        cchar_t run[ScreenColumns];
        const int sent = shown.Sync(s.Page(s.VisualPage()), [&](int row, int col, const Cell* cells, int count) {
            // A stretch of one cell repeated (the blanks of a cleared screen,
            // a bar) is converted once and filled in; the rest goes a run at
            // a time, each cell converted unless it repeats its neighbour.
            int pending = 0;  // cells in run[], for col .. col + pending - 1
            for (int i = 0; i < count;) {
                int same = 1;
                while (i + same < count && cells[i + same] == cells[i]) ++same;
                if (same >= FillRun) {
                    if (pending > 0) mvwadd_wchnstr(stdscr, row, col + i - pending, run, pending);
                    pending = 0;
                    cchar_t fill;
                    ToCell(cells[i], fill);
                    mvwhline_set(stdscr, row, col + i, &fill, same);
                } else {
                    ToCell(cells[i], run[pending]);
                    for (int k = 1; k < same; ++k) run[pending + k] = run[pending];
                    pending += same;
                }
                i += same;
            }
            if (pending > 0) mvwadd_wchnstr(stdscr, row, col + count - pending, run, pending);
        });
        SendCursor(s);
        wrefresh(stdscr);
        if (sent > 0) {
            ++stats.flushes;
            stats.cellsSent += static_cast<uint64_t>(sent);
        }
    }
    // One bell per ring, but a burst of rings within one flush is a few
    // bells, not thousands.
    const uint64_t rings = s.Bells() - shownBells;
    for (uint64_t i = 0; i < std::min<uint64_t>(rings, 3); ++i) beep();
    shownBells = s.Bells();
}

std::optional<Key> NcursesTerminal::Impl::ReadKey(Screen& s) noexcept {
    // Dropped input (mouse reports, characters outside the code page) is
    // skipped, but a flood of it cannot keep one Poll for long.
    for (int tries = 0; tries < 64; ++tries) {
        if (g_resized) {
            HandleResize();
            Flush(s);
        }
        // While the notice asks for a larger terminal nothing can be seen:
        // keys wait in the terminal until it is large enough.
        if (TooSmall()) return std::nullopt;
        wint_t ch = 0;
        ++stats.inputReads;
        const int status = wget_wch(stdscr, &ch);
        if (status == ERR) {
            maybeBuffered = false;
            watch.Drained();
            return std::nullopt;
        }
        maybeBuffered = true;
        if (status == KEY_CODE_YES && ch == KEY_RESIZE) {
            // Curses noticed the new size itself: repaint, never deliver it.
            noticeShown = false;
            repaintAll = true;
            Flush(s);
            continue;
        }
        if (status == OK && ch == 26) {  // Ctrl-Z
            Suspend(s);
            continue;
        }
        if (status == OK && ch == key::Escape) {
            const EscapeOutcome after = ReadAfterEscape();
            if (after.again) {
                if (after.again->keyCode)
                    ungetch(after.again->value);
                else
                    unget_wch(static_cast<wchar_t>(after.again->value));
            }
            if (!after.escape) continue;  // a control sequence the terminal type does not list
        }
        const KeyBatch batch = status == KEY_CODE_YES ? ncurses_maps::DecodeKeyCode(static_cast<int>(ch))
                                                      : ncurses_maps::DecodeChar(static_cast<char32_t>(ch));
        if (batch.count == 0) continue;
        if (batch.count == 2) pending = batch.keys[1];
        return batch.keys[0];
    }
    return std::nullopt;
}

// Curses has matched what followed the Escape against the terminal type's
// keys and found none. The first character after it, if it came with the
// Escape, is already in curses' hands; the rest of a sequence may still be
// on its way, so each of those is given the Escape delay to come.
EscapeOutcome NcursesTerminal::Impl::ReadAfterEscape() noexcept {
    int reads = 0;
    const EscapeOutcome outcome = ncurses_maps::ReadAfterEscape([&]() -> std::optional<TermInput> {
        wtimeout(stdscr, reads++ == 0 ? 0 : EscDelayMs);
        wint_t c = 0;
        ++stats.inputReads;
        const int status = wget_wch(stdscr, &c);
        if (status == ERR) return std::nullopt;
        return TermInput{status == KEY_CODE_YES, static_cast<int>(c)};
    });
    nodelay(stdscr, TRUE);
    return outcome;
}

// Ctrl-Z: stop as a SIGTSTP would, with the terminal given back first, and
// repaint the whole screen when the shell continues the program. Started
// without job control (SIGTSTP ignored) there is no shell to stop for, and
// the key does nothing.
void NcursesTerminal::Impl::Suspend(Screen& s) noexcept {
    struct sigaction current {};
    sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler == SIG_IGN) return;
    endwin();
    g_emergency.armed = 0;
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &current);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    sigaction(SIGTSTP, &current, nullptr);
    reset_prog_mode();  // while curses' descriptor is the terminal
    g_emergency.armed = 1;
    keypad(stdscr, TRUE);
    repaintAll = true;
    cursorMode = -1;
    shownVersion = ~uint64_t{0};
    Flush(s);
}

// ---------------------------------------------------------------------------

NcursesTerminal::NcursesTerminal() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

NcursesTerminal::~NcursesTerminal() { Stop(); }

bool NcursesTerminal::Start(const TerminalDevice& device) noexcept {
    if (impl_->started) return true;
    return impl_->Start(device);
}

void NcursesTerminal::Stop() noexcept { impl_->Stop(); }

bool NcursesTerminal::Started() const noexcept { return impl_->started; }

const TerminalStats& NcursesTerminal::Stats() const noexcept { return impl_->stats; }

bool NcursesTerminal::Unicode() const noexcept { return impl_->unicode; }

void NcursesTerminal::Flush(Screen& screen) noexcept {
    if (impl_->started) impl_->Flush(screen);
}

std::optional<Key> NcursesTerminal::Poll(Screen& screen) noexcept {
    Impl& t = *impl_;
    if (!t.started) return std::nullopt;
    if ((screen.Version() != t.shownVersion || t.CursorStateChanged(screen)) &&
        NowNs() - t.lastFlushNs >= FlushIntervalNs)
        t.Flush(screen);
    if (t.pending) {
        const Key k = *t.pending;
        t.pending.reset();
        return k;
    }
    // A few polls (start-up discards a pending key) ask the terminal itself;
    // a loop that polls on and on gets the watch, which makes them free.
    if (!t.watchStarted && ++t.pollsUnwatched > PollsBeforeWatch) {
        t.watch.Start(t.device.inFd);
        t.watchStarted = true;
    }
    if (t.watchStarted && !t.maybeBuffered && !g_resized && !t.watch.Ready()) return std::nullopt;
    // Unwatched, the terminal is asked directly before curses is: a first
    // read through curses refreshes its window and starts its input
    // machinery, which start-up (it discards a pending key before the menu
    // is painted) would otherwise pay for on an empty keyboard.
    if (!t.watchStarted && !t.maybeBuffered && !g_resized && !InputWaiting(t.device.inFd)) return std::nullopt;
    return t.ReadKey(screen);
}

// Only F10 delivers two keys, so what is pending is always its Enter.
void NcursesTerminal::DropF10Enter() noexcept { impl_->pending.reset(); }

Key NcursesTerminal::Wait(Screen& screen) noexcept {
    Impl& t = *impl_;
    if (!t.started) return key::Char(key::Escape);
    t.Flush(screen);
    int idleWakeups = 0;
    for (;;) {
        if (t.pending) {
            const Key k = *t.pending;
            t.pending.reset();
            return k;
        }
        const uint64_t readsBefore = t.stats.inputReads;
        if (auto k = t.ReadKey(screen)) return *k;
        // More than the one read that found nothing: input came, all of it dropped.
        if (t.stats.inputReads - readsBefore > 1) idleWakeups = 0;
        // Keys wait while the terminal is too small; only a resize or a
        // hang-up (reported whatever is asked for) wakes the wait then.
        const short inputEvents = t.TooSmall() ? 0 : POLLIN;
        pollfd fds[2] = {{t.device.inFd, inputEvents, 0}, {g_resizePipe[0], POLLIN, 0}};
        const int n = poll(fds, g_resizePipe[0] >= 0 ? 2 : 1, -1);
        if (n < 0 && errno != EINTR) t.HangUp();
        if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) t.HangUp();
        // Readable again and again with nothing to read: the input has ended.
        if (n > 0 && (fds[0].revents & POLLIN) && !g_resized && ++idleWakeups > 1000) t.HangUp();
    }
}

}  // namespace cardcat
