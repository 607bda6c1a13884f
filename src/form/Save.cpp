#include "form/Save.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/App.h"
#include "app/Place.h"
#include "data/Bytes.h"
#include "data/FieldTable.h"
#include "data/Master.h"
#include "form/FieldGrid.h"
#include "form/IndexSet.h"
#include "index/CatalogRecovery.h"
#include "index/IndexKeys.h"
#include "platform/Journal.h"

namespace cardcat {

namespace {

FieldPlace StatusOf(int page) {
    switch (page) {
    case 1: return mainpart::Status;
    case 2: return investorpart::Status;
    default: return detailpart::Status;
    }
}

int64_t RecordOffset(int64_t entry, size_t length) { return (entry - 1) * static_cast<int64_t>(length); }

// One save as one change of the journal: begun before the first write, with
// the old bytes of every record the save writes and the lengths of the files
// it may append to (the index files' old pages are kept by the journal as the
// engine writes them), committed after the last write. While it is open, a
// failure reported to the error trap first takes the whole save back, so the
// trap's message is about a save that is not there at all.
class SaveChange {
public:
    explicit SaveChange(App& app) : app_(app) {}
    // Left by anything else than Commit or Fail (a jump out of a notice's
    // wait): the save did not end, so it is taken back.
    ~SaveChange() {
        RollBack();
        Restore();
    }
    SaveChange(const SaveChange&) = delete;
    SaveChange& operator=(const SaveChange&) = delete;

    void Begin(const CatalogFiles& files, bool indexes) {
        files_ = files;
        indexes_ = indexes;
        if (!app_.journalSaves) return;
        // One Journal for the saves of a run. Its file goes after each save
        // (unless the options keep it until the files close).
        const Journal::Options& options = app_.journalOptions;
        if (!app_.saveJournal || app_.saveJournal->Path() != files.journal) {
            if (app_.saveJournal) (void)app_.saveJournal->Close();
            app_.saveJournal = std::make_unique<Journal>(files.journal, options);
        }
        app_.saveJournal->SetOptions(options);
        while (const int e = app_.saveJournal->Begin("save"))
            app_.trap.Report(e);  // nothing is written yet: the trap may retry
        journal_ = app_.saveJournal.get();
        previous_ = app_.trap.handler;
        app_.trap.handler = [this](int e) { Fail(e); };
        installed_ = true;
    }

    // Keeps what is needed to take back a write of `length` bytes at
    // `offset` of `file`.
    void Keep(const std::filesystem::path& file, int64_t offset, size_t length) {
        if (!journal_) return;
        if (const int e = journal_->Keep(file, offset, length)) Fail(e);
    }
    void Note(const SaveNote& note) {
        if (!journal_) return;
        if (indexes_ && files_.hasIndexNames)
            for (const auto& ndx : files_.index)
                if (const int e = journal_->Track(ndx)) Fail(e);
        if (const int e = journal_->Note(note.Encode())) Fail(e);
        if (const int e = journal_->Flush()) Fail(e);
    }

    // The save is complete: it stays, whatever happens next.
    void Commit() {
        if (!journal_) return;
        if (const int e = journal_->Commit()) Fail(e);
        journal_ = nullptr;
        Restore();
    }

    // A write failed: everything back as before the save, then the trap.
    [[noreturn]] void Fail(int error) {
        RollBack();
        const std::function<void(int)> trap = installed_ ? previous_ : app_.trap.handler;
        Restore();
        if (trap) trap(error);
        // The trap would retry the failed write; the save is gone, so the
        // program starts over instead.
        throw Jump{Place::RestartPoint};
    }

private:
    void RollBack() {
        if (!journal_) return;
        // The engine writes out what it holds when a file closes: closed
        // first, those writes are taken back too, and no stale page or root
        // is left in memory. The start-over opens the files again.
        if (indexes_) CloseIndexSet(app_);
        (void)journal_->RollBack();
        journal_ = nullptr;
        app_.CatalogFile.Forget();
        app_.InvestorFile.Forget();
        app_.shared.Forget();
    }
    void Restore() {
        if (!installed_) return;
        app_.trap.handler = previous_;
        installed_ = false;
    }

    App& app_;
    Journal* journal_ = nullptr;
    std::function<void(int)> previous_;
    bool installed_ = false;
    CatalogFiles files_;
    bool indexes_ = false;
};

}  // namespace

AfterSave AfterSaveFor(ScreenMode mode) {
    if (mode == ScreenMode::Edit) return AfterSave::AskEntryNumber;
    if (mode == ScreenMode::AlphabeticalListing) return AfterSave::ContinueListing;
    if (IsRunningSearch(mode)) return AfterSave::ShowSavedEntry;
    return AfterSave::EntryRestart;
}

void ComposePart(const FieldGrid& grid, int page, std::span<uint8_t> record) {
    for (const FieldDef& f : FieldsOfPage(page)) SetText(record, f.place, FieldValue(grid, f));
    SetWord(record, StatusOf(page).offset, StatusActive);
}

AfterSave SaveForm(App& app) {
    Form& form = app.form;
    Catalog& catalog = app.catalog;
    const ScreenMode mode = form.ScreenMode;
    // The search and listing modes save the shown entry and stay on it.
    const bool advances = AdvancesEntryNumber(mode);
    const int64_t entry = form.CurrentEntry;
    const bool page2 = catalog.level.page2, page3 = catalog.level.page3;

    form.CurrentPage = 1;
    form.ClearPagePainted();
    app.screen.PrintAt(25, 1, "   SAVING ENTRY " + std::string(30, ' '));

    // The parts, composed before anything is written: the journal notes the
    // keys the entry is given before the first write.
    // A new entry's reserved bytes would otherwise carry over whatever was
    // read last into the buffer (the free-slot scan, a copied entry).
    if (mode == ScreenMode::Entry)
        std::fill_n(catalog.MainBuffer.begin() + mainpart::Reserved.offset, mainpart::Reserved.width, uint8_t{0});
    ComposePart(form.grid, 1, catalog.MainBuffer);
    if (page2) ComposePart(form.grid, 2, catalog.InvestorBuffer);
    if (page3) ComposePart(form.grid, 3, catalog.DetailBuffer);

    // The alphabetical listing walks the index that new keys would change:
    // its saves leave the index files as they are.
    const bool keys = mode != ScreenMode::AlphabeticalListing && IndexSetWorking(app);
    const bool replacesKeys = keys && ShowsStoredEntry(mode);

    CatalogFiles files;
    if (const int e = CatalogFilesOf(app.paths, catalog.names, files)) app.trap.Report(e);
    SaveChange change(app);
    change.Begin(files, keys);
    if (mode == ScreenMode::Entry)
        change.Keep(files.master, 4 * static_cast<int64_t>(MasterRecordSize), MasterRecordSize);
    change.Keep(files.catalog, RecordOffset(entry, MainPartSize), MainPartSize);
    if (page2) change.Keep(files.investor, RecordOffset(entry, InvestorPartSize), InvestorPartSize);
    if (page3) change.Keep(files.detail, RecordOffset(entry, DetailPartSize), DetailPartSize);
    SaveNote note;
    note.entry = entry;
    note.replacesKeys = replacesKeys;
    if (replacesKeys)
        for (int slot = 0; slot < 3; ++slot) note.oldKeys[slot] = SlotKey(slot, form.PreviousKeys[slot]);
    if (keys) note.newKeys = EntryKeys(catalog.MainBuffer);
    change.Note(note);

    // Before any part is written, so that an interrupted save is found again.
    const float lastSavedBefore = catalog.LastSavedEntry;
    if (mode == ScreenMode::Entry) {
        StoreLastSavedEntry(app.OpenMasterFile(), static_cast<float>(entry));
        catalog.LastSavedEntry = static_cast<float>(entry);
    }
    // The save is whole: it stays, and the form moves on.
    bool done = false;
    auto finish = [&] {
        change.Commit();
        done = true;
        if (advances) ++form.CurrentEntry;
        ClearPageGrid(form.grid, 1);
        if (page2) ClearPageGrid(form.grid, 2);
        if (page3) ClearPageGrid(form.grid, 3);
    };
    try {
        app.CatalogFile.Write(entry, catalog.MainBuffer);
        if (page2) app.InvestorFile.Write(entry, catalog.InvestorBuffer);
        if (page3) {
            RecordFile& detail = app.OpenDetailFile();  // MasterFile may hold the handle
            detail.Write(entry, catalog.DetailBuffer);
        }
        if (keys) {
            int status = 0;
            if (replacesKeys) status = IndexSetDeleteOldKeys(app, entry);
            // An indexing failure that is not a file's (a damaged index) is
            // shown as the entry saved without its keys: the records stay.
            if (status == 0) status = IndexSetAddNewKeys(app, entry, finish);
            if (status != 0) change.Fail(ErrorNumberOfStatus(status));
        }
        finish();
    } catch (...) {
        if (!done) catalog.LastSavedEntry = lastSavedBefore;  // taken back, or never stored
        throw;
    }
    if (mode != ScreenMode::AlphabeticalListing && IsRunningSearch(mode)) RepositionIndexedSearch(app);
    return AfterSaveFor(mode);
}

}  // namespace cardcat
