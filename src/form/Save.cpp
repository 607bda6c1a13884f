#include "form/Save.h"

#include <algorithm>
#include <string>

#include "app/App.h"
#include "data/Bytes.h"
#include "data/FieldTable.h"
#include "data/Master.h"
#include "form/FieldGrid.h"
#include "form/IndexSet.h"

namespace cardcat {

namespace {

FieldPlace StatusOf(int page) {
    switch (page) {
    case 1: return mainpart::Status;
    case 2: return investorpart::Status;
    default: return detailpart::Status;
    }
}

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

    form.CurrentPage = 1;
    form.ClearPagePainted();
    app.screen.PrintAt(25, 1, "   SAVING ENTRY " + std::string(30, ' '));

    // Before any part is written, so that an interrupted save is found again.
    if (mode == ScreenMode::Entry) {
        StoreLastSavedEntry(app.OpenMasterFile(), static_cast<float>(entry));
        catalog.LastSavedEntry = static_cast<float>(entry);
    }

    // A new entry's reserved bytes would otherwise carry over whatever was
    // read last into the buffer (the free-slot scan, a copied entry).
    if (mode == ScreenMode::Entry)
        std::fill_n(catalog.MainBuffer.begin() + mainpart::Reserved.offset, mainpart::Reserved.width, uint8_t{0});
    ComposePart(form.grid, 1, catalog.MainBuffer);
    app.CatalogFile.Write(entry, catalog.MainBuffer);
    if (!catalog.level.page2 && advances) ++form.CurrentEntry;
    ClearPageGrid(form.grid, 1);

    if (catalog.level.page2) {
        ComposePart(form.grid, 2, catalog.InvestorBuffer);
        app.InvestorFile.Write(entry, catalog.InvestorBuffer);
        if (!catalog.level.page3 && advances) ++form.CurrentEntry;
        ClearPageGrid(form.grid, 2);
    }

    if (catalog.level.page3) {
        RecordFile& detail = app.OpenDetailFile();  // MasterFile may hold the handle
        ComposePart(form.grid, 3, catalog.DetailBuffer);
        detail.Write(entry, catalog.DetailBuffer);
        if (advances) ++form.CurrentEntry;
        ClearPageGrid(form.grid, 3);
    }

    // The alphabetical listing walks the index that new keys would change:
    // its saves leave the index files as they are.
    if (mode != ScreenMode::AlphabeticalListing) {
        if (ShowsStoredEntry(mode)) IndexSetDeleteOldKeys(app, entry);
        IndexSetAddNewKeys(app, entry);
        if (IsRunningSearch(mode)) RepositionIndexedSearch(app);
    }
    return AfterSaveFor(mode);
}

}  // namespace cardcat
