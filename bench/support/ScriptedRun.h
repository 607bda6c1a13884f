// Runs the program on a scripted terminal up to a search's end display, as the
// benchmarks of searches and reports time it.
#pragma once

#include "app/App.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/BenchTools.h"

namespace cardcat::bench {

// Whether the screen shows the end of a search's matches.
inline bool ShowsEnd(const Screen& s) {
    return s.RowText(s.VisualPage(), 18).substr(47, 22) == "NO OTHER MATCHES FOUND";
}

// Seconds from start-up until the script runs out (the end display waits for
// a key there).
inline double RunUntilScriptEnds(App& app) {
    const auto t0 = Clock::now();
    try {
        RunProgram(app, Place::Start);
    } catch (const ScriptEnd&) {
        // the end display waits for a key
    }
    return Seconds(t0);
}

}  // namespace cardcat::bench
