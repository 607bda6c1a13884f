// The ncurses backend on a pseudo-terminal: what a poll costs, what a scan
// that prints its counter on every record costs beyond the screen model, and
// what a page switch sends compared with painting the whole page.
//
// bytes_per_* counters are the bytes that reached the far end of the
// pseudo-terminal, cells_per_* the cells the backend handed to curses.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <stdexcept>
#include <string>

#include "platform/NcursesTerminal.h"
#include "platform/Screen.h"
#include "support/PtyPeer.h"

namespace {

using namespace cardcat;
void PaintPage(Screen& screen, int page) {
    screen.SetPages(page, 1);
    screen.Colour(7, 1);
    screen.Clear();
    for (int row = 1; row <= 24; ++row) {
        std::string text;
        for (int col = 0; col < 80; ++col) text.push_back(static_cast<char>('!' + (row * 7 + col) % 90));
        screen.PrintAt(row, 1, text);
    }
}

void BM_PollNothingDue(benchmark::State& state) {
    test::PtyPeer pty;
    NcursesTerminal term;
    if (!term.Start(pty.Device())) return state.SkipWithError("no terminal");
    Screen screen;
    term.Flush(screen);
    for (auto _ : state) benchmark::DoNotOptimize(term.Poll(screen));
    state.counters["input_reads"] = static_cast<double>(term.Stats().inputReads);
}
BENCHMARK(BM_PollNothingDue);

// The model alone, as the scripted terminal would see the scan.
void BM_PrintCounterModelOnly(benchmark::State& state) {
    Screen screen;
    uint64_t n = 0;
    for (auto _ : state) screen.PrintAt(20, 30, std::to_string(++n));
    benchmark::DoNotOptimize(screen.Version());
}
BENCHMARK(BM_PrintCounterModelOnly);

// A scan: print the counter, poll the keyboard, for every record.
void BM_PrintCounterAndPoll(benchmark::State& state) {
    test::PtyPeer pty;
    NcursesTerminal term;
    if (!term.Start(pty.Device())) return state.SkipWithError("no terminal");
    Screen screen;
    term.Flush(screen);
    const uint64_t startBytes = pty.SentBytes();
    const TerminalStats start = term.Stats();
    const auto began = std::chrono::steady_clock::now();
    uint64_t n = 0;
    for (auto _ : state) {
        screen.PrintAt(20, 30, std::to_string(++n));
        benchmark::DoNotOptimize(term.Poll(screen));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.counters["flushes_per_s"] = static_cast<double>(term.Stats().flushes - start.flushes) / seconds;
    state.counters["bytes_total"] = static_cast<double>(pty.SentBytes() - startBytes);
}
BENCHMARK(BM_PrintCounterAndPoll);

// Flipping between two painted pages that differ in `range(0)` cells.
void BM_PageSwitch(benchmark::State& state) {
    test::PtyPeer pty;
    NcursesTerminal term;
    if (!term.Start(pty.Device())) return state.SkipWithError("no terminal");
    Screen screen;
    PaintPage(screen, 1);
    PaintPage(screen, 2);
    for (int i = 0; i < state.range(0); ++i) screen.PrintAt(2 + (i / 40) * 2, 1 + (i % 40) * 2, "\xB1");
    screen.SetPages(1, 1);
    term.Flush(screen);
    const uint64_t startBytes = pty.SentBytes();
    const uint64_t startCells = term.Stats().cellsSent;
    int page = 1;
    for (auto _ : state) {
        page = 3 - page;
        screen.SetPages(page, page);
        term.Flush(screen);
    }
    const double switches = static_cast<double>(state.iterations());
    state.counters["cells_per_switch"] = static_cast<double>(term.Stats().cellsSent - startCells) / switches;
    state.counters["bytes_per_switch"] = static_cast<double>(pty.SentBytes() - startBytes) / switches;
}
BENCHMARK(BM_PageSwitch)->Arg(3)->Arg(40)->Arg(400);

// The same pages painted whole each time, for comparison.
void BM_FullRepaint(benchmark::State& state) {
    test::PtyPeer pty;
    NcursesTerminal term;
    if (!term.Start(pty.Device())) return state.SkipWithError("no terminal");
    Screen a, b;
    PaintPage(a, 1);
    PaintPage(b, 1);
    b.Colour(15, 4);
    b.PrintAt(1, 1, "");
    for (int row = 1; row <= 24; ++row) b.PrintAt(row, 1, std::string(80, 'x'));
    term.Flush(a);
    const uint64_t startBytes = pty.SentBytes();
    const uint64_t startCells = term.Stats().cellsSent;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        term.Flush(flip ? b : a);
    }
    const double switches = static_cast<double>(state.iterations());
    state.counters["cells_per_switch"] = static_cast<double>(term.Stats().cellsSent - startCells) / switches;
    state.counters["bytes_per_switch"] = static_cast<double>(pty.SentBytes() - startBytes) / switches;
}
BENCHMARK(BM_FullRepaint);

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
