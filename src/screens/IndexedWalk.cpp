// The indexed search: a walk through one slot of the index set from the key
// that the NAME, COMPANY or NUMBER criterion looks up, giving every entry it
// reaches to the match test, and stopping at the first entry whose indexed
// field no longer holds the criterion. When the index cannot help (nothing
// found, the end of the matches, an index error) the fall-back prompt offers
// the scan by entry number, a new entry from what was typed, or the end.
#include <string>

#include "app/App.h"
#include "data/Bytes.h"
#include "form/IndexSet.h"
#include "index/KeyStatus.h"
#include "screens/RunningSearch.h"

namespace cardcat {

namespace {

namespace ks = KeyStatusCode;

const std::string Blank30(30, ' ');
const std::string Blank32(32, ' ');

// The page-1 fields an index serves, in FieldTable order.
constexpr int kNameField = 0, kCompanyField = 1, kNumberField = 2;

class IndexedWalk final : public SearchWalk {
public:
    IndexedWalk(int slot, std::string searchKey) : slot_(slot), searchKey_(std::move(searchKey)) {}

    std::optional<int64_t> NextMatch(App& app, SearchRun& run) override { return Walk(app, run, true); }
    std::optional<int64_t> PreviousMatch(App& app, SearchRun& run) override { return Walk(app, run, false); }

private:
    std::optional<int64_t> Walk(App& app, SearchRun& run, bool forward);
    // Reads entry n as the entry to show and runs the whole match test on it
    // (status, keyboard poll, criteria).
    bool Test(App& app, SearchRun& run, int64_t n);
    // The key is not in the index: offers the non-indexed search. Nothing: the
    // user ended the search; otherwise the scan's first match.
    std::optional<int64_t> FallBack(App& app, SearchRun& run);
    std::optional<int64_t> ScanFromStart(App& app, SearchRun& run);

    int slot_;
    std::string searchKey_;
    bool started_ = false;
    std::unique_ptr<SequentialWalk> scan_;  // after a fall-back: the scan from entry 1
};

bool IndexedWalk::Test(App& app, SearchRun& run, int64_t n) {
    app.form.CurrentEntry = n;
    app.CatalogFile.Read(n, app.catalog.MainBuffer);
    run.counter = n;
    app.search.MatchFlag = false;
    return TestEntry(app, run, n, app.catalog.MainBuffer);
}

std::optional<int64_t> IndexedWalk::ScanFromStart(App& app, SearchRun& run) {
    app.search.SearchStart = 1;
    run.next = 1;
    scan_ = std::make_unique<SequentialWalk>();
    return scan_->NextMatch(app, run);
}

std::optional<int64_t> IndexedWalk::FallBack(App& app, SearchRun& run) {
    Screen& s = app.screen;
    app.search.SearchStart = 1;
    s.PrintAt(21, 48, "Push ESC, F1, or any other");
    s.PrintAt(22, 48, "key for non-indexed search...");
    const Key k = app.WaitKey();
    if (k.Is(key::Escape)) return std::nullopt;
    if (k.Is(key::F1)) throw Jump{Place::EntryScreenFilled};
    app.indexes.IndexInUse = false;
    for (int row = 20; row <= 22; ++row) s.PrintAt(row, 48, Blank32);
    return ScanFromStart(app, run);
}

std::optional<int64_t> IndexedWalk::Walk(App& app, SearchRun& run, bool forward) {
    if (scan_) return scan_->NextMatch(app, run);
    Screen& s = app.screen;
    IndexSet& set = IndexSetOf(app);
    int64_t n = 0;
    if (!started_) {
        // The first call looks the search key up in the index.
        started_ = true;
        set.SearchSlot = set.CurrentSlot = slot_;
        set.SearchKey = searchKey_;
        app.search.FindMode = 0;
        const int status = IndexLookup(set, slot_, searchKey_, n);
        if (status == ks::KeyNotFound || status == ks::NoMoreEntries) {
            app.Normal();
            s.PrintAt(20, 48, "CAN'T FIND IN INDEX   ");
            return FallBack(app, run);
        }
        if (status != ks::Success) {
            s.PrintAt(20, 1, "7660 - ERROR DETECTED IN SEARCHING INDEX - CODE: " + PlainStatus(status));
            app.search.SearchStart = 1;
            app.indexes.IndexInUse = false;
            s.PrintAt(22, 1, "Push any key for non-indexed search... ");
            (void)app.WaitKey();
            for (int row = 20; row <= 22; ++row) s.PrintAt(row, 1, std::string(79, ' '));
            return ScanFromStart(app, run);
        }
        if (Test(app, run, n)) return n;
        ShowNotMatched(app, run);
    }
    // The next (or previous) entry along the index while its key still
    // passes the stop test. An entry that fails the match test goes on in the
    // same direction.
    for (;;) {
        app.search.FindMode = forward ? 1 : -1;
        const int status = IndexStep(set, slot_, forward, n);
        if (status == ks::Success) {
            app.form.CurrentEntry = n;
            app.CatalogFile.Read(n, app.catalog.MainBuffer);
            if (PassesStopTest(slot_, app.catalog.MainBuffer, searchKey_)) {
                if (Test(app, run, n)) return n;
                ShowNotMatched(app, run);
                continue;
            }
        } else if (status != ks::NoMoreEntries) {
            s.PrintAt(19, 1, "CAN'T FIND ANY OTHER MATCHING ENTRY IN INDEX.  CODE:" + PlainStatus(status));
            s.PrintAt(20, 1, "Push any key for menu... ");
            (void)app.WaitKey();
            app.search.FindMode = 0;
            throw Jump{Place::RestartPoint};
        }
        s.PrintAt(16, 48, Blank30);
        s.PrintAt(20, 48, "NO OTHER MATCHES IN INDEX.");
        return FallBack(app, run);
    }
}

}  // namespace

std::unique_ptr<SearchWalk> MakeIndexedWalk(App& app, SearchRun&) {
    const Search& c = app.search;
    const int slot = ChooseSearchSlot(c.CriterionActive[kNameField], c.CriterionActive[kCompanyField],
                                      c.CriterionActive[kNumberField]);
    if (slot == 0) return nullptr;
    const int field = slot == 1 ? kNameField : slot == 2 ? kCompanyField : kNumberField;
    return std::make_unique<IndexedWalk>(slot, MakeSearchKey(slot, c.CriterionText[field]));
}

}  // namespace cardcat
