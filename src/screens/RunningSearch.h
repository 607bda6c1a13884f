// The running search: the normal (F6), non-indexed (F8) and deleted-entry
// (F7) searches started from the print/search screen.
//
// A search walks the catalog, tests each entry against the criteria, hands
// every match to the output stage (SearchOutput.h), lets the user pause (F8)
// or stop (F9, Escape) from the keyboard, continues after a match on request
// (F1, or at once for printed and written output) and ends with "NO OTHER
// MATCHES FOUND" and the total value of what it showed.
//
// Where the entries come from is a SearchWalk: the scan by entry number
// (SequentialWalk) or a walk through an index (MakeIndexedWalk). A walk
// yields the next match; the match stage, the review of a shown match and the
// end are the same for every walk.
//
// The catalog is never loaded: the scan reads one MainPart after another
// through the catalog file's read-ahead block, and the companion parts only
// for an entry that passed the page-1 criteria. The scan is cheap per entry:
// the entry counter at row 1 and the "SEARCHING..." prompt reach the screen
// model when they would change what it shows next (before each keyboard poll,
// a match and the end), and the keyboard is polled at the first entry tested,
// after every match and pause, and then once every PollInterval tested
// entries, which at scan speed is a few microseconds apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "app/Place.h"
#include "data/Records.h"
#include "screens/SearchCriteria.h"
#include "screens/SearchOutput.h"

namespace cardcat {

struct App;

enum class SearchKind {
    Normal,      // F6: through an index when one can serve the criteria
    NonIndexed,  // F8: the index is not used
    Deleted,     // F7: the entries whose status is 9, no criteria
};

inline constexpr int PollInterval = 64;

// The state of one search, from its start to its end.
struct SearchRun {
    EntryMatcher matcher;
    std::unique_ptr<SearchOutput> output;
    int64_t next = 1;  // the next entry number the scan reads
    // The entry counter: the last number read, and the one the screen shows
    // at row 1 column 68 (-1: none, or overwritten since).
    int64_t counter = 0;
    int64_t shownCounter = -1;
    int untilPoll = 0;            // tested entries before the next keyboard poll
    bool searchingShown = false;  // "SEARCHING..." stands at row 16
    // Printed and written matches are put on the screen at most once a frame
    // of the terminal (FramePeriod); the others only fill the form's data,
    // and the last one is painted before the screen is next looked at.
    std::chrono::steady_clock::time_point lastPaint{};
    bool paintOwed = false;   // the match last output is not on the screen
    int untilPaintCheck = 0;  // outputs before the clock is read again
};

inline constexpr int PaintCheckInterval = 16;

inline constexpr std::chrono::microseconds FramePeriod{16'667};

class SearchWalk {
public:
    virtual ~SearchWalk() = default;
    // The next match after the last one (the first match on the first call),
    // or nothing at the end of the walk. Leaves the match's MainPart in the
    // record buffer and MatchFlag as the test left it.
    virtual std::optional<int64_t> NextMatch(App& app, SearchRun& run) = 0;
    // F2 on a shown match: the previous match. A walk without an order to go
    // back in goes forward.
    virtual std::optional<int64_t> PreviousMatch(App& app, SearchRun& run) { return NextMatch(app, run); }
    // F5 saved the shown entry n, whose new MainPart is in the record buffer,
    // and the save left the index to the walk (the alphabetical listing):
    // the walk keeps the keys in step and goes on from the entry's new place.
    virtual void Saved(App& app, SearchRun& run, int64_t n) {
        (void)app;
        (void)run;
        (void)n;
    }
};

// The scan by entry number, from SearchStart to EntryCount. Its first call
// prints the scan's key line (" F8 - PAUSE ") and "SEQUENTIAL SEARCH".
class SequentialWalk final : public SearchWalk {
public:
    std::optional<int64_t> NextMatch(App& app, SearchRun& run) override;

private:
    bool started_ = false;
};

// The indexed search (IndexedWalk.cpp): a walk through the index set for a
// normal search whose NAME, COMPANY or NUMBER criterion is active while
// IndexInUse is set. It looks up the criterion in the first of the COMPANY,
// NUMBER and NAME slots whose criterion is active and walks from there (F2
// walks back) while the indexed field holds it, testing every entry; when
// the index cannot help it offers the fall-back prompt (the scan from entry
// 1, a new entry from the criteria, or the end). nullptr when no key
// criterion is active.
std::unique_ptr<SearchWalk> MakeIndexedWalk(App& app, SearchRun& run);

// The match test of entry n, whose MainPart is `main`: status
// 2, the keyboard poll, the page-1 criteria, then (at INVESTOR and DETAIL)
// the InvestorPart and page-2 criteria, then (at DETAIL) the DetailPart and
// page-3 criteria. F9 from the poll throws Jump{Place::SearchScreen}, Escape
// Jump{Place::RestartPoint}; F8 pauses and tests the entry again. Sets
// MatchFlag at a match when a criterion took part.
bool TestEntry(App& app, SearchRun& run, int64_t n, std::span<const uint8_t, MainPartSize> main);

// The non-match step: "SEARCHING..." at row 16, column 48 (printed only when
// it does not stand there already).
void ShowNotMatched(App& app, SearchRun& run);
// Puts the match last printed or written on the screen when it was output
// without (see SearchRun::paintOwed), before the screen is looked at.
void CatchUpPaint(App& app, SearchRun& run);
// Brings the entry counter at row 1, column 68 up to date.
void ShowCounter(App& app, SearchRun& run);

// The entry counter as "#########," prints it: right-aligned in 10 positions
// with thousands commas.
std::string CounterText(int64_t n);

// The matches of a walk, each through the match stage (shown, printed or
// written by the run's output), until the walk ends (the end of the search
// with its total) or the user leaves; returns where the run loop goes on.
// The alphabetical listing runs its own walk through this.
Place RunWalk(App& app, SearchRun& run, SearchWalk& walk);

// Runs a search from its start to the place the run loop continues at: the
// reset search screen after the end or F9 on a shown match, the search
// screen without the reset when no criterion took part or F9 stopped the
// scan, the main menu after Escape or F10.
Place RunSearch(App& app, SearchKind kind);

}  // namespace cardcat
