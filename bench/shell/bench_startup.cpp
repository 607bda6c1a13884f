// Start-up, end to end: from exec to the main menu waiting for a key, as a
// user meets it. Each run starts the program on a new 80 x 25 pseudo-terminal
// (TERM=xterm-256color, a UTF-8 locale), times the span from just before the
// fork to the last byte of the screen it paints (the menu is painted when
// "Select a function:" has come and nothing more comes for a while), sends
// Escape and reads the peak RSS from the finished child.
//
// The peer is a bare ncurses C program that draws the same menu and waits
// (bare_menu.c). Runs of the two alternate; the figures are medians.
//
//     bench_startup [--runs N] [--program PATH]   (PATH: another build of cardcat)

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BenchTools.h"

namespace {

using cardcat::bench::Clock;

struct Run {
    double ms = 0;      // fork to the last byte of the menu
    double rssMiB = 0;  // the child's peak resident set
    size_t bytes = 0;   // what the terminal was sent up to then
    size_t reads = 0;   // how many reads it took (an upper bound of the writes)
    bool ok = false;
};

constexpr int QuietMs = 60;  // no more output for this long: the menu waits

// One run; the peak RSS is the child's own, from wait4.
Run StartAndMeasure(const char* program, const std::filesystem::path& dir, const std::filesystem::path& config) {
    Run r;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    const Clock::time_point start = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return r;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        unsetenv("NO_COLOR");
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    Clock::time_point last = start;
    const Clock::time_point deadline = start + std::chrono::seconds(10);
    bool menu = false;
    char buf[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int n = poll(&p, 1, menu ? QuietMs : 100);
        if (n == 0 && menu) break;
        if (Clock::now() > deadline) break;
        if (n <= 0) continue;
        const ssize_t got = read(master, buf, sizeof buf);
        if (got <= 0) break;
        last = Clock::now();
        seen.append(buf, static_cast<size_t>(got));
        ++r.reads;
        if (!menu && seen.find("Select a function:") != std::string::npos) menu = true;
    }
    r.bytes = seen.size();
    r.ms = std::chrono::duration<double, std::milli>(last - start).count();
    r.ok = menu;
    [[maybe_unused]] ssize_t w = write(master, "\x1b", 1);
    rusage ru{};
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 500 && !reaped; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) (void)!read(master, buf, sizeof buf);
        reaped = wait4(pid, &status, WNOHANG, &ru) == pid;
    }
    if (!reaped) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
    }
    r.rssMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    close(master);
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 41;
    const char* program = CARDCAT_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            program = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_startup [--runs N] [--program PATH]\n");
            return 2;
        }
    }
    const std::filesystem::path scratch = cardcat::bench::ScratchFolder("cardcat-bench-startup");
    if (scratch.empty()) return 1;
    const std::filesystem::path catalog = scratch / "catalog", peerDir = scratch / "peer", config = scratch / "config";
    std::filesystem::create_directories(catalog);
    std::filesystem::create_directories(peerDir);
    std::filesystem::create_directories(config);

    // The usual case: a folder that already holds a catalog.
    if (!StartAndMeasure(program, catalog, config).ok) {
        std::fprintf(stderr, "bench_startup: %s did not show its menu\n", program);
        return 1;
    }
    std::vector<double> ours, peer, oursRss, peerRss;
    size_t oursBytes = 0, peerBytes = 0, oursReads = 0, peerReads = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so neither always finds the caches warm.
        for (int k = 0; k < 2; ++k) {
            const bool mine = (k == 0) == (i % 2 == 0);
            const Run r = StartAndMeasure(mine ? program : PEER_PATH, mine ? catalog : peerDir, config);
            if (!r.ok) {
                std::fprintf(stderr, "bench_startup: %s did not show its menu\n", mine ? program : PEER_PATH);
                return 1;
            }
            (mine ? ours : peer).push_back(r.ms);
            (mine ? oursRss : peerRss).push_back(r.rssMiB);
            (mine ? oursBytes : peerBytes) = r.bytes;
            (mine ? oursReads : peerReads) = r.reads;
        }
    }
    std::filesystem::remove_all(scratch);

    const double o = Median(ours), p = Median(peer);
    std::printf(
        "start-up, exec to the waiting main menu's last byte, 80 x 25 pseudo-terminal, TERM=xterm-256color, "
        "C.UTF-8; medians of %d interleaved runs\n",
        runs);
    std::printf("  %-8s %7.2f ms  peak RSS %5.1f MiB  %6zu bytes to the terminal\n", "cardcat", o, Median(oursRss),
                oursBytes);
    std::printf("  %-8s %7.2f ms  peak RSS %5.1f MiB  %6zu bytes to the terminal\n", "peer", p, Median(peerRss),
                peerBytes);
    std::printf(
        "  peer: bare ncurses C program drawing the same menu (setlocale LC_CTYPE as ours, initscr, raw, "
        "keypad, 2 colour pairs, one refresh, getch), cc -O2, ncursesw linked dynamically; no files read\n");
    std::printf("  ratio cardcat / peer: %.2f (reads of the screen: %zu / %zu)\n", p > 0 ? o / p : 0.0, oursReads,
                peerReads);
    return 0;
}
