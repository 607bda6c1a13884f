#include "screens/RunningSearch.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/App.h"
#include "data/Bytes.h"
#include "data/NumericValue.h"
#include "form/FieldEditor.h"
#include "form/Save.h"
#include "paint/Painter.h"
#include "paint/PictureFormat.h"

namespace cardcat {

namespace {

const std::string Blank30(30, ' ');
constexpr std::string_view TotalMask = "TOTAL VALUE: $#######,.##";
constexpr std::string_view PushAnyKey = "Push any key... ";

// F8 during the scan: pause until a key.
void Pause(App& app) {
    Screen& s = app.screen;
    s.PrintAt(25, 25, PushAnyKey);
    (void)app.WaitKey();
    s.PrintAt(25, 25, std::string(16, ' '));
}

// The prompts a search shows as it starts.
void ShowSearchStarted(App& app, std::string_view what) {
    app.screen.PrintAt(16, 48, what);
    app.screen.PrintAt(17, 48, Blank30);
}

// What the review of a shown match asks for next.
enum class Continue { Forward, Backward };
using ReviewResult = std::variant<Continue, Place>;

// F1 or F2 on a shown match: the prompts of the search going on.
void ShowSearchingAgain(App& app, SearchRun& run) {
    run.searchingShown = false;
    ShowNotMatched(app, run);
}

// F9 on pages 2 and 3 of a shown match.
void ShowEndOfListing(App& app) {
    Screen& s = app.screen;
    s.PrintAt(14, 48, Blank30);
    s.PrintAt(15, 48, Blank30);
    s.PrintAt(16, 48, "END OF LISTING");
    s.PrintAt(17, 48, "Push any key to continue... ");
    (void)app.WaitKey();
}

// The VALUE of the shown entry as a number.
constexpr size_t kValueGridRow = 14;
double ShownValue(const Form& form) { return NumericValue(form.FieldText[kValueGridRow]); }

// F5 on a shown match: the save, then the saved entry again with the same
// keys (in the deleted-entry search too: its key line offers them). The
// entry was counted in the total as it was shown; its new VALUE counts in
// place of that one.
void SaveShownMatch(App& app, SearchRun& run, SearchWalk& walk) {
    Form& form = app.form;
    const int64_t entry = form.CurrentEntry;
    const double counted = ShownValue(form);
    const bool wasCounted = form.TotalCounted.Has(entry);
    const AfterSave after = SaveForm(app);
    if (after == AfterSave::ContinueListing) walk.Saved(app, run, entry);
    if (after != AfterSave::ShowSavedEntry && after != AfterSave::ContinueListing) return;
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    ShowPage1(app);
    LoadEntry(app, entry);
    if (wasCounted) form.RunningTotal += ShownValue(form) - counted;
    app.Normal();
}

// MONITOR: the match stands on the form; the user's keys decide.
ReviewResult ReviewMatch(App& app, SearchRun& run, SearchWalk& walk) {
    Form& form = app.form;
    for (int page = 1;; page = form.CurrentPage) {
        switch (EditLoop(app, page)) {
        case EditAction::SearchAgain: ShowSearchingAgain(app, run); return Continue::Forward;
        case EditAction::PreviousMatch: ShowSearchingAgain(app, run); return Continue::Backward;
        case EditAction::Save: SaveShownMatch(app, run, walk); break;
        case EditAction::EndSearch: return Place::SearchScreenReset;
        case EditAction::EndListing: ShowEndOfListing(app); return Place::SearchScreenReset;
        case EditAction::Leave: return Place::SettingsReload;
        default: break;  // nothing else is handed off in these modes
        }
    }
}

// The prompts and key line of a shown match.
void ShowMatchPrompts(App& app, SearchRun& run) {
    Screen& s = app.screen;
    s.PrintAt(21, 1, std::string(40, ' '));
    s.PrintAt(25, 1, std::string(66, ' '));
    s.PrintAt(14, 48, Blank30);
    s.PrintAt(15, 48, Blank30);
    app.Reverse();
    s.PrintAt(25, 1, " F1 - SEARCH AGAIN ");
    s.PrintAt(25, 49, " F9 - END SEARCH ");
    s.PrintAt(25, 27, " F5 - SAVE CHANGES ");
    app.Normal();
    s.ShowCursor(true);
    s.PrintAt(16, 48, Blank30);
    s.PrintAt(17, 48, Blank30);
    run.searchingShown = false;
}

// " ENTRY: " with the match after it was printed or written.
void ShowOutputEntryLine(App& app, SearchRun& run, int64_t n) {
    app.screen.ShowCursor(false);
    app.screen.PrintAt(1, 60, PictureFormat(" ENTRY: #########,", static_cast<double>(n)));
    run.shownCounter = -1;  // the entry line covers the counter
}

// Whether a printed or written match goes on the screen: the first one,
// then one a frame of the terminal, which shows no more than that anyway.
bool PaintDue(SearchRun& run) {
    // The clock is read every few outputs only: an output takes a
    // microsecond or so, and so would reading the clock.
    if (run.untilPaintCheck-- > 0) return false;
    run.untilPaintCheck = PaintCheckInterval - 1;
    const auto now = std::chrono::steady_clock::now();
    if (now - run.lastPaint < FramePeriod) return false;
    run.lastPaint = now;
    return true;
}

}  // namespace

void CatchUpPaint(App& app, SearchRun& run) {
    if (!run.paintOwed) return;
    run.paintOwed = false;
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    app.Normal();
    ShowMatchPrompts(app, run);
    PaintLoadedEntry(app);
    ShowOutputEntryLine(app, run, app.form.CurrentEntry);
}

namespace {

// A match at entry n: the form and key line of a shown match, then the
// output stage. Nothing: the search goes on to the next entry. A printed or
// written match between two frames of the terminal goes to the output
// without being painted (CatchUpPaint paints the last such one).
std::optional<ReviewResult> MatchStage(App& app, SearchRun& run, SearchWalk& walk, int64_t n) {
    Form& form = app.form;
    const bool waits = run.output->WaitsAtEachEntry();
    const bool paint = waits || !app.search.MatchFlag || PaintDue(run);
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    form.CurrentPage = 1;
    app.Normal();
    form.CurrentEntry = n;
    if (paint) ShowMatchPrompts(app, run);

    if (!app.search.MatchFlag) return Place::SearchScreen;

    run.output->Output(app, n, paint ? EntryPaint::Full : EntryPaint::DataOnly);
    run.paintOwed = !paint;
    run.untilPoll = 0;  // poll before the next entry: output can take long
    if (waits) {
        run.shownCounter = -1;
        return ReviewMatch(app, run, walk);
    }
    if (paint) ShowOutputEntryLine(app, run, n);
    return std::nullopt;
}

// The end of the search: "NO OTHER MATCHES FOUND", then the total and the
// wait for a key.
Place EndSearch(App& app, SearchRun& run) {
    CatchUpPaint(app, run);
    Screen& s = app.screen;
    app.search.MatchFlag = false;
    app.search.FindMode = 0;
    s.PrintAt(1, 68, std::string(11, ' '));
    s.PrintAt(17, 48, Blank30);
    s.PrintAt(18, 48, Blank30);
    s.PrintAt(16, 48, Blank30);
    s.ShowCursor(true);
    s.PrintAt(18, 48, "NO OTHER MATCHES FOUND");
    s.PrintAt(21, 48, Blank30);
    s.PrintAt(22, 48, Blank30);
    s.PrintAt(19, 48, PictureFormat(TotalMask, app.form.RunningTotal));
    s.PrintAt(20, 48, Blank30);
    s.PrintAt(20, 48, PushAnyKey);
    run.output->Finish(app);
    app.form.ResetRunningTotal();
    (void)app.WaitKey();
    return Place::SearchScreenReset;
}

}  // namespace

std::string CounterText(int64_t n) {
    if (n < 0 || n > 99'999'999) return PictureFormat("#########,", static_cast<double>(n));
    char out[10];
    int pos = 10, digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) out[--pos] = ',';
        out[--pos] = static_cast<char>('0' + n % 10);
        n /= 10;
        ++digits;
    } while (n > 0);
    while (pos > 0) out[--pos] = ' ';
    return std::string(out, 10);
}

void ShowCounter(App& app, SearchRun& run) {
    if (run.counter == run.shownCounter) return;
    app.screen.ShowCursor(false);
    app.screen.PrintAt(1, 68, CounterText(run.counter));
    run.shownCounter = run.counter;
}

void ShowNotMatched(App& app, SearchRun& run) {
    if (run.searchingShown) return;
    Screen& s = app.screen;
    s.PrintAt(16, 48, Blank30);
    s.PrintAt(17, 48, Blank30);
    s.ShowCursor(false);
    s.PrintAt(16, 48, "SEARCHING...        ");
    run.searchingShown = true;
}

namespace {

// The keyboard poll, every PollInterval tested entries and whenever a match,
// a pause or the start asked for it. `main` is the entry being tested; it
// goes to the record buffer before a stop, as a read into it would have left it.
void PollDuringScan(App& app, SearchRun& run, std::span<const uint8_t, MainPartSize> main) {
    for (;;) {
        run.untilPoll = PollInterval - 1;
        ShowCounter(app, run);
        const std::optional<Key> k = app.PollKey();
        if (!k) return;
        if (k->Is(key::F9) || k->Is(key::Escape)) {
            std::copy(main.begin(), main.end(), app.catalog.MainBuffer.begin());
            throw Jump{k->Is(key::F9) ? Place::SearchScreen : Place::RestartPoint};
        }
        if (!k->Is(key::F8)) return;  // any other key is dropped
        CatchUpPaint(app, run);       // the pause shows the entry last output
        Pause(app);                   // then the keyboard again, and the same entry
    }
}

// The criteria for entry n, an active entry that has had its keyboard poll:
// the main part, then the page-2 and page-3 parts when the level has them.
bool MatchesAfterPoll(App& app, SearchRun& run, int64_t n, std::span<const uint8_t, MainPartSize> main) {
    Catalog& cat = app.catalog;
    if (!run.matcher.MainMatches(main)) return false;
    if (cat.level.page2) {
        app.InvestorFile.Read(n, cat.InvestorBuffer);
        if (!run.matcher.InvestorMatches(cat.InvestorBuffer)) return false;
    }
    if (cat.level.page3) {
        app.OpenDetailFile().Read(n, cat.DetailBuffer);
        if (!run.matcher.DetailMatches(cat.DetailBuffer)) return false;
    }
    app.search.MatchFlag = run.matcher.AnyActive();
    return true;
}

// The whole match test for entry n: active, keyboard poll when due, criteria.
bool Matches(App& app, SearchRun& run, int64_t n, std::span<const uint8_t, MainPartSize> main) {
    if (GetWord(main, mainpart::Status.offset) != StatusActive) return false;
    if (--run.untilPoll < 0) PollDuringScan(app, run, main);
    return MatchesAfterPoll(app, run, n, main);
}

// What the scan of the catalog file stops at: an entry that needs more than
// a look at its record. Most entries of a search fail on their status or
// their page-1 texts; those are tested where they lie in the file, and only
// a poll that is due, a possible match or (finding deleted entries) a deleted
// entry comes back to the screen.
struct ScanStop {
    const EntryMatcher* matcher;
    int untilPoll;
    bool deleted;
    bool textsFound;  // of the entry stopped at
};

bool StopsTheScan(void* context, const uint8_t* rec) {
    auto& s = *static_cast<ScanStop*>(context);
    const int16_t status = GetWord(std::span<const uint8_t, MainPartSize>(rec, MainPartSize), mainpart::Status.offset);
    if (s.deleted) return status == StatusDeleted;
    if (status != StatusActive) return false;
    const bool found = s.matcher->MainTextsFound(rec);
    s.textsFound = found;
    return --s.untilPoll < 0 || found;
}

}  // namespace

bool TestEntry(App& app, SearchRun& run, int64_t n, std::span<const uint8_t, MainPartSize> main) {
    app.form.PagePainted[2] = app.form.PagePainted[3] = false;
    return Matches(app, run, n, main);
}

std::optional<int64_t> SequentialWalk::NextMatch(App& app, SearchRun& run) {
    Screen& s = app.screen;
    Form& form = app.form;
    if (!started_) {
        started_ = true;
        s.PrintAt(25, 1, std::string(67, ' '));
        app.Reverse();
        s.PrintAt(25, 1, " F8 - PAUSE ");
        app.Normal();
        s.PrintAt(3, 63, "SEQUENTIAL SEARCH");
    }
    const bool deleted = form.ScreenMode == ScreenMode::DeletedSearch;
    const int64_t last = form.EntryCount;
    // Every entry tested clears these; nothing sets them during the scan.
    if (!deleted && run.next <= last) form.PagePainted[2] = form.PagePainted[3] = false;
    // The file is scanned up to an entry that needs the screen (see
    // StopsTheScan); the record buffer gets the one the scan stops at, or
    // the last entry when none matches.
    std::array<uint8_t, MainPartSize> main{};
    ScanStop stop{&run.matcher, run.untilPoll, deleted, false};
    for (int64_t n = run.next; n <= last;) {
        const RecordFile::ScanResult scanned = app.CatalogFile.Scan(n, last - n + 1, StopsTheScan, &stop, main);
        n += scanned.looked;
        run.counter = n - 1;
        app.search.MatchFlag = false;
        if (!scanned.stopped) {
            if (!run.searchingShown) ShowNotMatched(app, run);
            if (n > last) std::copy(main.begin(), main.end(), app.catalog.MainBuffer.begin());
            continue;
        }
        if (scanned.looked > 1 && !run.searchingShown) ShowNotMatched(app, run);
        bool match = deleted;
        if (!deleted) {
            run.untilPoll = stop.untilPoll;
            if (run.untilPoll < 0) PollDuringScan(app, run, main);
            match = MatchesAfterPoll(app, run, n - 1, main);
            stop.untilPoll = run.untilPoll;
        }
        if (match) {
            if (deleted) app.search.MatchFlag = true;
            std::copy(main.begin(), main.end(), app.catalog.MainBuffer.begin());
            run.next = n;
            ShowCounter(app, run);
            return n - 1;
        }
        if (!run.searchingShown) ShowNotMatched(app, run);
        if (n > last) std::copy(main.begin(), main.end(), app.catalog.MainBuffer.begin());
    }
    run.untilPoll = stop.untilPoll;
    run.next = last + 1;
    ShowCounter(app, run);
    return std::nullopt;
}

Place RunSearch(App& app, SearchKind kind) {
    Form& form = app.form;
    Screen& s = app.screen;
    SearchRun run;
    if (kind == SearchKind::Deleted) {
        app.indexes.IndexInUse = false;
        form.ScreenMode = ScreenMode::DeletedSearch;
        ShowSearchStarted(app, "FINDING DELETED ENTRIES ");
    } else {
        if (kind == SearchKind::NonIndexed) app.indexes.IndexInUse = false;
        ShowSearchStarted(app, "SEARCH IN PROGRESS     ");
        form.ScreenMode = ScreenMode::Search;
        if (const std::optional<Key> k = app.PollKey(); k && k->Is(key::Escape)) return Place::MainMenu;
        for (int row = 20; row <= 23; ++row) s.PrintAt(row, 1, std::string(79, ' '));
        CaptureCriteria(app);
        run.matcher = EntryMatcher(app.search, app.catalog.level);
    }
    run.output = MakeSearchOutput(app, app.search.OutputMode);
    if (kind != SearchKind::Deleted) run.output->Prepare(app);

    std::unique_ptr<SearchWalk> walk;
    if (kind != SearchKind::Deleted && app.indexes.IndexInUse && run.matcher.AnyKeyActive())
        walk = MakeIndexedWalk(app, run);
    if (!walk) walk = std::make_unique<SequentialWalk>();
    run.next = app.search.SearchStart;
    return RunWalk(app, run, *walk);
}

Place RunWalk(App& app, SearchRun& run, SearchWalk& walk) {
    Continue direction = Continue::Forward;
    for (;;) {
        const std::optional<int64_t> match =
            direction == Continue::Forward ? walk.NextMatch(app, run) : walk.PreviousMatch(app, run);
        if (!match) return EndSearch(app, run);
        const std::optional<ReviewResult> next = MatchStage(app, run, walk, *match);
        if (!next) {
            direction = Continue::Forward;
        } else if (const Place* place = std::get_if<Place>(&*next)) {
            return *place;
        } else {
            direction = std::get<Continue>(*next);
        }
    }
}

}  // namespace cardcat
