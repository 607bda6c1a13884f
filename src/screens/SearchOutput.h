// Where the matches of a search go: the output stage, one object per run.
//
// A search calls Prepare once before the first entry (not the deleted-entry
// search, which prepares nothing), Output for every match, and Finish once
// after "NO OTHER MATCHES FOUND" and the total have been shown. Every Output
// shows the entry on the form with LoadEntry, which adds its VALUE to the
// RunningTotal, whatever else the mode does with it.
//
//   OutputMode  name          Output
//   1           MONITOR       the card form itself; the search then waits for keys
//   2           CONTINUOUS    printer, block format
//   3           SINGLE        printer, block format, a new sheet at every full page
//   4           DISK          report file, block format
//   5           LINE - CP     printer, one line per entry
//   6           LINE - DSK    report file, one line per entry
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "paint/Painter.h"

namespace cardcat {

struct App;

inline constexpr int OutputMonitor = 1;
inline constexpr int OutputModeCount = 6;
inline constexpr std::array<std::string_view, OutputModeCount + 1> OutputModeNames = {
    "", "MONITOR", "CONTINUOUS", "SINGLE", "DISK", "LINE - CP", "LINE - DSK"};

class SearchOutput {
public:
    virtual ~SearchOutput() = default;
    // Before the first entry of a normal or non-indexed search.
    virtual void Prepare(App& app) = 0;
    // Entry n is a match (its MainPart is in the record buffer). May be called
    // without Prepare (the deleted-entry search): an output that needs a
    // report file opens one first. `paint` says whether the entry is put on
    // the screen too (an output that does not wait at each entry is given
    // EntryPaint::DataOnly between two frames of the terminal).
    virtual void Output(App& app, int64_t n, EntryPaint paint) = 0;
    // After the end-of-search display.
    virtual void Finish(App& app) = 0;
    // True when the search waits for the user's keys after each Output.
    virtual bool WaitsAtEachEntry() const { return false; }
};

// The output stage for OutputMode 1 to 6.
std::unique_ptr<SearchOutput> MakeSearchOutput(App& app, int outputMode);

// The printed and written modes (2 to 6), built on the report formats
// (ReportOutput.cpp).
std::unique_ptr<SearchOutput> MakeReportOutput(App& app, int outputMode);

}  // namespace cardcat
