// Start-up to the waiting main menu on the scripted terminal, in a folder
// that already holds a catalog (the usual case) and in an empty one.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "app/App.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"

namespace {

std::filesystem::path FreshDir(const char* tag) {
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("cardcat-bench-" + std::string(tag) + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

void RunToMenu(const std::filesystem::path& dir) {
    cardcat::ScriptedTerminal term;
    cardcat::App app(term, dir);
    try {
        cardcat::RunProgram(app, cardcat::Place::Start);
    } catch (const cardcat::ScriptEnd&) {
        // the menu waits for a key: start-up is done
    }
}

void ReportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_KiB"] = static_cast<double>(usage.ru_maxrss);
}

void BM_StartUpExistingCatalog(benchmark::State& state) {
    const auto dir = FreshDir("existing");
    RunToMenu(dir);  // creates the files once
    for (auto _ : state) RunToMenu(dir);
    ReportPeakMemory(state);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartUpExistingCatalog)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StartUpEmptyFolder(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = FreshDir("empty");
        state.ResumeTiming();
        RunToMenu(dir);
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    ReportPeakMemory(state);
}
BENCHMARK(BM_StartUpEmptyFolder)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
