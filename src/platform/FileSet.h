// Putting a set of new files in place of the old ones as one change: a
// failure at any rename leaves the complete old set, and only a set that is
// wholly in place counts as done.
//
//   std::vector<io::Replacement> set{{"CARDSX01.NDX", temp1}, {"CARDSX02.NDX", temp2}, ...};
//   if (int e = io::ReplaceFiles(set, faults)) ... // every old file is where it was
//
// The old files are first renamed aside (each to a temporary name beside it),
// then each new file is renamed to its target; when a rename fails, the new
// files already in place go back to their temporary names and the old files
// back to theirs. Only when every new file is in place are the old ones
// removed. A replacement without a new file removes its target with the set
// (and puts it back like the others on a failure).
//
// Renames count renames of the fault plan; the renames that undo a failed set
// do not, so a test that fails the n-th rename sees the set put back.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "platform/Io.h"

namespace cardcat::io {

struct Replacement {
    std::filesystem::path target;
    std::filesystem::path replacement;  // a finished file beside the target; empty: the target goes
};

// 0, or the program's error number of the rename that failed (errno holds its
// cause) with every target as it was; `failed` names the file it was for.
int ReplaceFiles(std::span<const Replacement> set, FaultPlan* faults, std::string* failed = nullptr);

}  // namespace cardcat::io
