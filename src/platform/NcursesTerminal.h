// The real terminal: ncurses with wide characters.
//
// Shows the displayed page of the screen model: code page 437 bytes become
// Unicode (or, in a locale without UTF-8, the terminal's alternate-set forms
// or ASCII stand-ins), PC colours become terminal colour pairs. A flush sends
// only the cells that changed since the last one, in one write, at most about
// 60 times a second from Poll and always before Wait waits. Keys are decoded by one table
// into the program's codes (Keys.h); a control sequence that the terminal
// type does not list is dropped whole, Ctrl-Z stops the program as job
// control does, and while the terminal is smaller than 80 x 25 a notice asks
// for more room and keys wait until there is.
//
// The terminal is restored however the program ends: Stop() (also from the
// destructor and at exit()), an uncaught exception, or SIGTERM, SIGHUP and
// SIGINT, after which the process ends by the same signal.
//
//     setlocale(LC_CTYPE, "");
//     NcursesTerminal term;
//     if (!term.Start()) return 1;       // the message has been printed
//     Screen screen;
//     screen.PrintAt(1, 1, "\x11 hello \x10");
//     Key k = term.Wait(screen);         // shows the screen, waits for a key
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Terminal.h"

namespace cardcat {

// Where the terminal is. The defaults are the program's standard input and
// output; tests and benchmarks use a pseudo-terminal.
struct TerminalDevice {
    int inFd = 0;
    int outFd = 1;
    const char* type = nullptr;    // terminfo name; nullptr: $TERM
    bool restoreOnSignals = true;  // install the SIGTERM/SIGHUP/SIGINT, exit and terminate handlers
    bool monochrome = false;       // show no colours, as on a terminal without them (NO_COLOR)
};

// What the terminal was sent, for benchmarks and tests.
struct TerminalStats {
    uint64_t flushes = 0;       // flushes that sent anything
    uint64_t cellsSent = 0;     // cells handed to the terminal
    uint64_t fullRepaints = 0;  // flushes that sent the whole page (start, resize)
    uint64_t inputReads = 0;    // calls into the terminal's input
    uint64_t writes = 0;        // write() calls that sent a flush's output (one per flush)
};

class NcursesTerminal final : public Terminal {
public:
    NcursesTerminal();
    ~NcursesTerminal() override;  // Stop()
    NcursesTerminal(const NcursesTerminal&) = delete;
    NcursesTerminal& operator=(const NcursesTerminal&) = delete;

    // Takes over the terminal. False, with a message on standard error, when
    // the device is not a terminal, its type is unknown, or another
    // NcursesTerminal is running. The locale must have been set before.
    bool Start() noexcept { return Start(TerminalDevice{}); }
    bool Start(const TerminalDevice& device) noexcept;
    // Gives the terminal back as it was. Safe to call twice; not from a
    // signal handler (the handlers installed by Start restore the terminal
    // with async-signal-safe calls of their own).
    void Stop() noexcept;
    bool Started() const noexcept;

    // A key that is waiting, or nothing. Cheap when nothing is due: no system
    // call (a helper thread watches the input), a clock read only when the
    // model changed. Flushes when the model changed and 16 ms have passed.
    std::optional<Key> Poll(Screen& screen) noexcept override;
    // Flushes, then waits for a key. Returns Escape when not started.
    Key Wait(Screen& screen) noexcept override;
    bool HasPages() const noexcept override { return true; }
    void DropF10Enter() noexcept override;

    // Brings the terminal up to date now.
    void Flush(Screen& screen) noexcept override;

    const TerminalStats& Stats() const noexcept;
    // Whether the locale shows the code page as Unicode.
    bool Unicode() const noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace cardcat
