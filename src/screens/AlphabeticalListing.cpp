// F4 on the print/search screen: every entry in the order of one index (NAME,
// COMPANY or NUMBER), from its first key or from the first key found for the
// criterion of that order, to the screen, the printer or the report file.
//
// The listing applies no test: an entry marked deleted whose keys are still
// in the index is listed like any other. A save made while an entry is shown
// keeps its keys in step as every save does (old keys out, new keys in), and
// the listing goes on from the saved entry's new place in its order.
#include <array>
#include <string>

#include "app/App.h"
#include "form/IndexSet.h"
#include "index/IndexKeys.h"
#include "index/KeyStatus.h"
#include "report/Report.h"
#include "screens/RangeListing.h"
#include "screens/RunningSearch.h"
#include "screens/SearchCriteria.h"
#include "screens/SearchScreen.h"

namespace cardcat {

namespace {

namespace ks = KeyStatusCode;

constexpr int kFirstKeyField = 0;  // NAME, COMPANY, NUMBER are fields 0, 1, 2

// The listing's walk: one key after another of the chosen slot, forwards
// only (F2 is not one of a listed entry's keys: it is typed). The first call
// gives the entry the listing was positioned on.
//
// A listing that does not wait at each entry (printed or written) takes the
// index's keys a few at a time and has their records brought in from the
// mapped catalog while it outputs the ones before: the records lie all over
// the file, and waiting for memory at each would be most of the listing's
// time.
class ListingWalk final : public SearchWalk {
public:
    ListingWalk(int slot, int64_t first, bool readAhead) : slot_(slot), next_(first), readAhead_(readAhead) {}

    std::optional<int64_t> NextMatch(App& app, SearchRun& run) override;
    void Saved(App& app, SearchRun& run, int64_t n) override;

private:
    // The record number of the next key; nothing at the end of the index
    // (or when the index fails, which leaves no entry to go on with).
    std::optional<int64_t> NextKey(App& app);
    std::optional<int64_t> Ended(App& app, int status);

    static constexpr size_t kAhead = 16;
    int slot_;
    int64_t next_;
    bool started_ = false;
    bool readAhead_;
    std::array<int64_t, kAhead> ahead_{};  // keys taken but not yet listed
    size_t aheadAt_ = 0, aheadCount_ = 0;
    int ended_ = 0;  // the status that ended the read-ahead
};

// The end of the index (123) ends the listing. Any other status is an index
// that cannot be walked (a damaged file found by the walk's checks, a read
// error): the listing stops with the index error rather than end as if
// complete, so no report is mistaken for a whole one.
std::optional<int64_t> ListingWalk::Ended(App& app, int status) {
    if (status == ks::NoMoreEntries) return std::nullopt;
    Screen& s = app.screen;
    s.PrintAt(19, 1, "CAN'T FIND ANY OTHER MATCHING ENTRY IN INDEX.  CODE:" + PlainStatus(status));
    s.PrintAt(20, 1, "Push any key for menu... ");
    (void)app.WaitKey();
    throw Jump{Place::RestartPoint};
}

std::optional<int64_t> ListingWalk::NextKey(App& app) {
    IndexSet& set = IndexSetOf(app);
    std::string text;
    double record = 0;
    if (!readAhead_) {
        set.engine.FindKey(set.Handle(slot_), set.KeyStatus, text, record, FindMode::Next);
        if (set.KeyStatus != ks::Success) return Ended(app, set.KeyStatus);
        return static_cast<int64_t>(record);
    }
    if (aheadAt_ == aheadCount_ && ended_ == ks::Success) {
        aheadAt_ = aheadCount_ = 0;
        while (aheadCount_ < kAhead) {
            set.engine.FindKey(set.Handle(slot_), set.KeyStatus, text, record, FindMode::Next);
            if (set.KeyStatus != ks::Success) {
                ended_ = set.KeyStatus;  // said once the keys taken before are listed
                break;
            }
            ahead_[aheadCount_] = static_cast<int64_t>(record);
            app.CatalogFile.Prefetch(ahead_[aheadCount_++]);
        }
    }
    if (aheadAt_ == aheadCount_) return Ended(app, ended_);
    return ahead_[aheadAt_++];
}

std::optional<int64_t> ListingWalk::NextMatch(App& app, SearchRun& run) {
    for (;;) {
        if (started_) {
            const std::optional<int64_t> record = NextKey(app);
            if (!record) return std::nullopt;
            next_ = *record;
        }
        started_ = true;
        if (const std::optional<Key> k = app.PollKey(); k && (k->Is(key::Escape) || k->Is(key::F9)))
            throw Jump{Place::SearchScreen};
        if (next_ <= 0) {
            app.screen.PrintAt(1, 60, "NO ENTRY          ");
            continue;
        }
        run.counter = next_;
        app.search.MatchFlag = true;
        return next_;
    }
}

// Puts the slot's position on the key `key` of entry `record`: the first key
// equal to it, then on along the equal keys to the entry's own. False when
// the index has no such key.
bool PositionOn(IndexSet& set, int slot, const std::string& key, double record) {
    const int handle = set.Handle(slot);
    std::string text = key;
    double at = 0;
    int status = 0;
    set.engine.FindKey(handle, status, text, at, FindMode::Search);
    while (status == ks::Success && text == key && at != record)
        set.engine.FindKey(handle, status, text, at, FindMode::Next);
    return status == ks::Success && text == key && at == record;
}

// The save changed entry n's keys, which moves the entry in the listing's
// order: the old keys go and the new ones come as after any save, and the
// next step goes on from the new key. An entry whose new key is blank has no
// place in this order any more; the listing goes on with the key that was
// to follow it.
void ListingWalk::Saved(App& app, SearchRun&, int64_t n) {
    // Saves come from a shown entry, where the listing waits and takes one
    // key at a time: the position is the entry's own.
    aheadAt_ = aheadCount_ = 0;
    IndexSet& set = IndexSetOf(app);
    const int handle = set.Handle(slot_);
    std::string follower;
    double followerRecord = 0;
    int status = 0;
    set.engine.FindKey(handle, status, follower, followerRecord, FindMode::Next);
    const bool hasFollower = status == ks::Success;

    IndexSetDeleteOldKeys(app, n);
    IndexSetAddNewKeys(app, n);

    const std::string key = SlotKey(slot_ - 1, app.catalog.MainBuffer);
    if (!KeyIsBlank(key) && PositionOn(set, slot_, key, static_cast<double>(n))) return;
    std::string text;
    double record = 0;
    if (hasFollower && PositionOn(set, slot_, follower, followerRecord)) {
        set.engine.FindKey(handle, status, text, record, FindMode::Previous);  // 123 at the first: before it
        return;
    }
    // Nothing follows: past the last key, where the next step ends the listing.
    set.engine.FindKey(handle, status, text, record, FindMode::Bottom);
    set.engine.FindKey(handle, status, text, record, FindMode::Next);
}

// Starts as the range listing does: no lines printed yet and the prompt rows
// cleared; then the listing's preparation (the key line gives way to
// " F10 - EXIT " and a report file is chosen for DISK and LINE - DSK).
void StartListing(App& app) {
    app.reports.PrintLineCount = 0;
    app.screen.PrintAt(20, 48, std::string(30, ' '));
    app.screen.PrintAt(21, 48, std::string(30, ' '));
    PrepareListing(app);
}

// The listing reads the entries in index order, which jumps about the
// catalog's files: while it runs they are read from mappings of the files,
// not by a system call for every entry.
class MappedReads {
public:
    explicit MappedReads(App& app) : app_(app) {
        app.CatalogFile.BeginMappedReads();
        if (app.catalog.level.page2) app.InvestorFile.BeginMappedReads();
        if (app.catalog.level.page3) app.OpenDetailFile().BeginMappedReads();
    }
    ~MappedReads() {
        app_.CatalogFile.EndMappedReads();
        app_.InvestorFile.EndMappedReads();
        if (app_.sharedHandle.open == SharedHandle::Which::Detail) app_.shared.EndMappedReads();
    }
    MappedReads(const MappedReads&) = delete;
    MappedReads& operator=(const MappedReads&) = delete;

private:
    App& app_;
};

Place IndexRequired(App& app) {
    Screen& s = app.screen;
    s.Clear();
    s.PrintAt(5, 10, "INDEXING IS REQUIRED FOR THIS FUNCTION.");
    s.PrintAt(7, 10, "THE INDEX IS OFF OR THERE IS NO INDEX FOR THE");
    s.PrintAt(9, 10, "SELECTED CATALOG FILE.");
    s.PrintAt(12, 10, "Push any key for menu... ");
    (void)app.WaitKey();
    return Place::RestartPoint;
}

// The order to list in: 1 by name, 2 by company, 3 by number; 0 after Escape.
int ChooseOrder(App& app) {
    Screen& s = app.screen;
    for (;;) {
        for (int row = 19; row <= 23; ++row) s.PrintAt(row, 1, std::string(79, ' '));
        s.PrintAt(19, 48, "LIST ALL ENTRIES:");
        s.PrintAt(21, 48, "F1 - Alphabetically by Name ");
        s.PrintAt(22, 48, "F2 - Alphabetically by Company");
        s.PrintAt(23, 48, "F3 - In  Order by Number");
        const Key k = app.WaitKey();
        if (k.Is(key::Escape)) return 0;
        if (k.Is(key::F1)) return 1;
        if (k.Is(key::F2)) return 2;
        if (k.Is(key::F3)) return 3;
    }
}

}  // namespace

std::optional<Place> ListAllAlphabetically(App& app) {
    Screen& s = app.screen;
    Form& form = app.form;
    StartListing(app);
    form.ClearPagePainted();
    app.Normal();
    if (!app.indexes.IndexInUse) return IndexRequired(app);
    ReopenIndexSet(app);

    const int slot = ChooseOrder(app);
    if (slot == 0) return Place::RestartPoint;
    IndexSet& set = IndexSetOf(app);
    set.CurrentSlot = slot;
    form.ScreenMode = ScreenMode::ListingCriteria;
    CaptureCriteria(app, true);

    s.PrintAt(25, 1, std::string(79, ' '));
    for (int row = 19; row <= 23; ++row) s.PrintAt(row, 47, std::string(32, ' '));
    s.ShowCursor(true);
    s.PrintAt(22, 48,
              slot == 1   ? "SORTING BY NAME..."
              : slot == 2 ? "SORTING BY COMPANY... "
                          : "SORTING BY NUMBER... ");

    SearchRun run;
    run.output = MakeSearchOutput(app, app.search.OutputMode);
    std::string text;
    double record = 0;
    set.engine.FindKey(set.Handle(slot), set.KeyStatus, text, record, FindMode::Top);
    if (set.KeyStatus == ks::NotOpen) {
        s.PrintAt(20, 48, "THERE IS NO INDEX FILE FOR");
        s.PrintAt(21, 48, "THE SELECTED DATA FILE.");
        s.PrintAt(22, 48, "Push any key for menu... ");
        (void)app.WaitKey();
        return Place::RestartPoint;
    }
    // An empty index, or one that cannot be read, has nothing to list.
    const bool empty = set.KeyStatus != ks::Success;
    int64_t first = static_cast<int64_t>(record);

    const int field = kFirstKeyField + slot - 1;
    if (!empty && app.search.CriterionActive[field]) {
        const std::string key = MakeSearchKey(slot, app.search.CriterionText[field]);
        if (IndexLookup(set, slot, key, first) != ks::Success) {
            app.search.SearchStart = 1;
            app.indexes.IndexInUse = false;
            s.PrintAt(22, 1, "NOT FOUND IN INDEX.  Push any key... ");
            (void)app.WaitKey();
            return Place::SearchScreenReset;
        }
    }

    form.ScreenMode = ScreenMode::AlphabeticalListing;
    const int mode = app.search.OutputMode;
    for (const char* line : {"ALPHABETICAL LISTING OF ALL ENTRIES", "", ""}) {
        if (ToReportFile(mode)) WriteReportLine(app, line);
        if (ToPrinter(mode)) PrintReportLine(app, line);
    }
    if (mode != output::Monitor) app.reports.PrintLineCount = 3;

    if (empty) {
        // Nothing to show: the end of the listing at once.
        struct NoEntries final : SearchWalk {
            std::optional<int64_t> NextMatch(App&, SearchRun&) override { return std::nullopt; }
        } none;
        return RunWalk(app, run, none);
    }
    ListingWalk walk(slot, first, !run.output->WaitsAtEachEntry());
    const MappedReads mapped(app);
    return RunWalk(app, run, walk);
}

}  // namespace cardcat
