// Small pieces every benchmark program uses: wall-clock seconds, the median
// of interleaved runs, and a scratch folder of its own under the temporary
// directory.
//
// Every figure a benchmark prints is a median: each side runs again and
// again, the sides taking turns round by round (InterleavedMedians), so that
// a slow stretch of the machine weighs on every side alike and no side is
// shown by its one lucky run.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cardcat::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The median of `values` (the mean of the two middle ones for an even
// count); 0 for none.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The timings of one row, one a run; the row's figure is their median.
class Samples {
public:
    void Add(double value) { values_.push_back(value); }
    double Median() const { return bench::Median(values_); }
    std::size_t Count() const { return values_.size(); }

private:
    std::vector<double> values_;
};

// Runs `rounds` rounds, each calling every one of `runs` once in the order
// given (each returns the figure of its run, seconds mostly), and returns
// the median figure of each.
inline std::vector<double> InterleavedMedians(int rounds, const std::vector<std::function<double()>>& runs) {
    std::vector<Samples> samples(runs.size());
    for (int r = 0; r < std::max(1, rounds); ++r) {
        for (std::size_t i = 0; i < runs.size(); ++i) samples[i].Add(runs[i]());
    }
    std::vector<double> medians;
    for (const Samples& s : samples) medians.push_back(s.Median());
    return medians;
}

// The arguments of a bench on a generated catalog: --entries N, --runs R
// (at least 1) and --dir FOLDER (empty: a scratch folder of the bench's
// own). The defaults are what `options` holds; false, after `usage` on
// standard error, for any other argument.
struct CatalogBenchOptions {
    std::int64_t entries = 1'000'000;
    int runs = 5;
    std::filesystem::path dir;
};
inline bool ParseCatalogBenchOptions(int argc, char** argv, CatalogBenchOptions& options, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            options.entries = std::atoll(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc)
            options.dir = argv[++i];
        else
            return std::fprintf(stderr, "%s\n", usage), false;
    }
    return true;
}

// A new empty folder "<temp>/<prefix>-XXXXXX"; an empty path when none could
// be made.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Every file of `dir` written out, dropped from the page cache and read back
// in once, as the files of a catalog are after a restart and a first look.
// A file the generator wrote in small pieces stays cached in small pages,
// which makes later writes to it several times slower than to a file read
// in by the kernel's read-ahead; both sides of a bench get the same state.
inline void ReloadIntoPageCache(const std::filesystem::path& dir) {
    std::vector<char> buffer(size_t{1} << 20);
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        if (!f.is_regular_file()) continue;
        const int fd = ::open(f.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {}
        ::close(fd);
    }
}

}  // namespace cardcat::bench
