// The index build at scale: time per entry and peak memory against the
// catalog's size. A documented bench, not part of the test command (a 16M
// catalog takes 1.7 GB of disk and half a minute to make):
//
//   make_catalog DIR1 1000000 collector
//   make_catalog DIR4 4000000 collector
//   make_catalog DIR16 16000000 collector
//   bench_build [--repeat R] [--sort-mib M] [--no-sync] DIR1 DIR4 DIR16
//
// Builds the three index files of each catalog (CARDS.DAT in each folder)
// with the same options as the utility's `index build` (96 MiB of sort
// memory, each file flushed to the disk before it replaces the old one),
// each build in a process of its own so that its peak resident memory is
// its own. R rounds (default 3), the catalogs taking turns in each round;
// prints the median seconds, the seconds per million entries, the ratio of
// that to the first catalog's, the sorted runs spilled to disk and the
// peak resident memory. The build is linear when the ratios stay near 1.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "index/IndexBuild.h"
#include "support/BenchTools.h"

namespace {

using cardcat::bench::Clock;
using cardcat::bench::Seconds;

struct Outcome {
    double seconds = 0;
    double entries = 0;
    double runs = 0;
    double peakMib = 0;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_build: %s\n", what.c_str());
    std::exit(1);
}

// One build of the catalog in `dir`, in a child process.
Outcome BuildOnce(const std::string& dir, std::size_t sortBytes, bool sync) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) Fail("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        ::close(pipeFds[0]);
        cardcat::IndexBuildOptions options;
        options.sortMemoryBytes = sortBytes;
        options.sync = sync;
        const std::array<std::filesystem::path, cardcat::kIndexSlots> files = {
            dir + "/CARDSX01.NDX", dir + "/CARDSX02.NDX", dir + "/CARDSX03.NDX"};
        const Clock::time_point start = Clock::now();
        const cardcat::IndexBuildResult r = cardcat::BuildIndexFiles(dir + "/CARDS.DAT", files, options);
        Outcome o;
        o.seconds = Seconds(start);
        o.entries = static_cast<double>(r.entries);
        o.runs = static_cast<double>(r.runs);
        if (!r.ok()) {
            std::fprintf(stderr, "bench_build: %s: %s\n", dir.c_str(), r.message.c_str());
            ::_exit(1);
        }
        if (::write(pipeFds[1], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) ::_exit(1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Outcome o;
    const ssize_t got = ::read(pipeFds[0], &o, sizeof o);
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (got != static_cast<ssize_t>(sizeof o) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the build of " + dir + " failed");
    o.peakMib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    std::size_t sortMib = 96;
    bool sync = true;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sort-mib" && i + 1 < argc)
            sortMib = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--no-sync")
            sync = false;
        else if (!a.empty() && a[0] != '-')
            dirs.push_back(a);
        else
            Fail("usage: bench_build [--repeat R] [--sort-mib M] [--no-sync] DIR...");
    }
    if (dirs.empty()) Fail("usage: bench_build [--repeat R] [--sort-mib M] [--no-sync] DIR...");

    std::vector<std::vector<Outcome>> runs(dirs.size());
    for (int r = 0; r < repeat; ++r) {
        for (std::size_t d = 0; d < dirs.size(); ++d) runs[d].push_back(BuildOnce(dirs[d], sortMib << 20, sync));
    }
    std::printf("index build, three files; sort memory %zu MiB; %s; medians of %d interleaved runs\n", sortMib,
                sync ? "each file flushed to the disk" : "no flush", repeat);
    std::printf("  %-28s %12s %9s %14s %8s %6s %9s\n", "catalog", "entries", "seconds", "s per 1M", "ratio", "runs",
                "peak MiB");
    double firstPerMillion = 0;
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        std::vector<double> seconds, peak;
        for (const Outcome& o : runs[d]) {
            seconds.push_back(o.seconds);
            peak.push_back(o.peakMib);
        }
        const double median = cardcat::bench::Median(seconds);
        const double perMillion = median / (runs[d][0].entries / 1e6);
        if (d == 0) firstPerMillion = perMillion;
        std::printf("  %-28s %12.0f %9.3f %14.3f %8.2f %6.0f %9.1f\n", dirs[d].c_str(), runs[d][0].entries, median,
                    perMillion, perMillion / firstPerMillion, runs[d][0].runs, cardcat::bench::Median(peak));
    }
    return 0;
}
