// The listings started from the print/search screen: F3 lists the entries
// from a start to an end entry number, in entry-number order, whatever their
// status, to the device of the OutputMode (shown one after another, printed,
// or written to the report file). No criteria, no heading, no total.
//
// F4's alphabetical listing shares the preparation: the key line gives way to
// " F10 - EXIT ", and for the two disk modes the report file is chosen.
#pragma once

#include <cstdint>

#include "app/Place.h"

namespace cardcat {

struct App;

// F3: asks for the start and the end entry number at rows 20 and 22 from
// column 48 ("THERE ARE ONLY " n " ENTRIES." at row 23 for a number outside
// 1..EntryCount, or an end before the start), prepares the listing and lists
// the range. While it lists, Escape (also F10) goes back to the search
// screen at once and F9 pauses until the next key; after the last entry
// "END OF LISTING" waits for a key. Ends in a fresh print/search screen;
// Escape at a prompt goes to the RestartPoint.
Place ListByRange(App& app);

// The listing's preparation, for F3 after its prompts and for F4 at once.
void PrepareListing(App& app);

// Lists entries first..last (1 <= first <= last <= EntryCount), then shows
// the end message; returns where the listing ends.
Place ListEntries(App& app, int64_t first, int64_t last);

}  // namespace cardcat
