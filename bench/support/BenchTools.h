// Small pieces every benchmark program uses: wall-clock seconds and a scratch
// folder of its own under the temporary directory.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace cardcat::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A new empty folder "<temp>/<prefix>-XXXXXX"; an empty path when none could
// be made.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace cardcat::bench
