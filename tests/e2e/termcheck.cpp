// termcheck: the ncurses backend on its own, for the real-terminal tests.
//
// Paints code page 437 glyphs and colours, then shows every key it receives
// as the program would see it, until 'q':
//
//   row  1  " GLYPHS ◄ ▒ ► ░ ▓ é ┌─┐"           (code page 437 bytes)
//   row  2  colour samples: every foreground on a blue background, then every
//           background under white
//   row  3  "PID <process id>"
//   row  4  "MODE wait" or "MODE poll"
//   row  5  "READY"
//   row  7  "C <n>" (poll mode: the loop's counter, printed on every pass)
//   row 10  "K <last key>": "K 169" for a one-byte key, "K 0 72" for an extended one
//   row 11  "N <number of keys received>"
//   row 12  "L <the last 8 keys, separated by commas>"
//
// With the argument "poll" it reads keys with Poll in a busy loop that prints
// a counter each pass, as a scan does; otherwise with Wait. The cursor is
// hidden, so that tests can see it come back. On 'q' it restores the terminal
// and prints "termcheck: <n> keys" on standard output. 'X' calls exit(3) and
// 'T' throws an exception that nothing catches, the ways an error can end
// the program without going back to main.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "platform/NcursesTerminal.h"
#include "platform/Screen.h"

using namespace cardcat;

namespace {

std::string Describe(Key k) { return k.extended ? "0 " + std::to_string(k.code) : std::to_string(k.code); }

void PrintRow(Screen& screen, int row, const std::string& text) {
    screen.Colour(7, 0);
    std::string padded = text;
    padded.resize(79, ' ');  // column 80 stays untouched: the cursor would wrap
    screen.PrintAt(row, 1, padded);
}

void Paint(Screen& screen, bool poll) {
    screen.Colour(7, 0);
    screen.Clear();
    screen.Colour(14, 1);
    screen.PrintAt(1, 1, " GLYPHS \x11 \xB1 \x10 \xB0 \xB2 \x82 \xDA\xC4\xBF ");
    screen.Locate(2, 1);
    for (int fg = 0; fg < 16; ++fg) {
        screen.Colour(fg, 1);
        screen.Print("#");
    }
    screen.Colour(7, 0);
    screen.Print(" ");
    for (int bg = 0; bg < 8; ++bg) {
        screen.Colour(15, bg);
        screen.Print("#");
    }
    PrintRow(screen, 3, "PID " + std::to_string(getpid()));
    PrintRow(screen, 4, poll ? "MODE poll" : "MODE wait");
    PrintRow(screen, 5, "READY");
    PrintRow(screen, 11, "N 0");
    screen.ShowCursor(false);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const bool poll = argc > 1 && std::strcmp(argv[1], "poll") == 0;

    NcursesTerminal term;
    if (!term.Start()) return 2;
    Screen screen;
    Paint(screen, poll);

    std::deque<std::string> log;
    long keys = 0;
    uint64_t passes = 0;
    for (;;) {
        Key k;
        if (poll) {
            auto got = term.Poll(screen);
            if (!got) {
                PrintRow(screen, 7, "C " + std::to_string(++passes));
                continue;
            }
            k = *got;
        } else {
            k = term.Wait(screen);
        }
        ++keys;
        log.push_back(Describe(k));
        if (log.size() > 8) log.pop_front();
        std::string joined;
        for (const std::string& entry : log) joined += (joined.empty() ? "" : ",") + entry;
        PrintRow(screen, 10, "K " + Describe(k));
        PrintRow(screen, 11, "N " + std::to_string(keys));
        PrintRow(screen, 12, "L " + joined);
        if (k.Is('q')) break;
        if (k.Is('X')) std::exit(3);
        if (k.Is('T')) throw std::runtime_error("termcheck: uncaught on purpose");
    }
    term.Stop();
    std::printf("termcheck: %ld keys\n", keys);
    return 0;
}
