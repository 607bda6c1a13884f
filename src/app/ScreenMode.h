// Which screen the card form's key loop serves. The editor's hand-off table,
// the painter's key bar and pages, and the save all go by it; the screens set
// it as they open and as a search moves on.
#pragma once

namespace cardcat {

enum class ScreenMode : int {
    Entry = 0,                // information entry: new entries one after another
    Edit = 1,                 // edit / change: one existing entry at a time
    SearchOpening = 4,        // the print/search screen being opened and painted
    SearchCriteria = 5,       // criteria being typed on the print/search screen
    Search = 6,               // a normal or non-indexed search runs or shows a match
    AlphabeticalListing = 7,  // the alphabetical listing runs or shows an entry
    DeletedSearch = 8,        // a search for deleted entries runs or shows one
    ListingCriteria = 9,      // the alphabetical listing reads its criteria
};

constexpr int ToInt(ScreenMode m) { return static_cast<int>(m); }

// The print/search screen's own modes, while it is opened and while it takes
// criteria: its key bar, no entry line.
constexpr bool IsSearchScreen(ScreenMode m) {
    return m == ScreenMode::SearchOpening || m == ScreenMode::SearchCriteria;
}

// A search or listing is running, or shows what it found; every mode from 6
// up counts, so does any higher value.
constexpr bool IsRunningSearch(ScreenMode m) { return ToInt(m) >= ToInt(ScreenMode::Search); }

// The form shows an entry that is already in the catalog, under its own
// number: its previous index keys go when it is saved.
constexpr bool ShowsStoredEntry(ScreenMode m) { return m == ScreenMode::Edit || IsRunningSearch(m); }

// The form shows an entry, new or stored (rather than criteria): pages 2 and
// 3 are painted with its cells.
constexpr bool ShowsEntry(ScreenMode m) { return m == ScreenMode::Entry || ShowsStoredEntry(m); }

// After a save the entry number moves on to the next entry; the search and
// listing modes stay on the entry they show.
constexpr bool AdvancesEntryNumber(ScreenMode m) { return !IsRunningSearch(m); }

// The error trap counts its corrections of a missing catalog file in the
// ScreenMode (ErrorTrap.cpp says why); the count and its limit live here with
// the values it runs through.
constexpr ScreenMode CountCorrection(ScreenMode m) { return static_cast<ScreenMode>(ToInt(m) + 1); }
constexpr bool CorrectionsExhausted(ScreenMode m) { return ToInt(m) > 12; }

}  // namespace cardcat
