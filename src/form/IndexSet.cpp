/*
 * Opens and closes the catalog's index files, keeps their keys in step with saved entries and
 * moves through them for an indexed search. The set hangs on app.indexes and is made on first use;
 * the slots need their file names before they can be opened. Old keys come from the form's
 * PreviousKeys, new ones from the catalog's MainBuffer, and the engine's answer to a key operation
 * stays in the shared KeyStatus. Slots count from 1 with handle 0 meaning closed, while the tables
 * of names and keys count from 0, hence the slot - 1 throughout.
 */
#include "form/IndexSet.h"

#include <filesystem>
#include <memory>

#include "app/App.h"
#include "app/Place.h"
#include "index/IndexKeys.h"
#include "index/KeyStatus.h"

namespace cardcat {

namespace {

namespace ks = KeyStatusCode;

void Line(Screen& s, std::string_view text) {
    s.Print(text);
    s.NewLine();
}

// Open files count even with IndexInUse off, so keys are still maintained in an index that is
// open.
bool Working(App& app, const IndexSet& set) { return app.indexes.IndexInUse || set.AnyOpen(); }

// Opens one slot's file; the status as OpenIndex gives it. A drive letter
// that names no folder is a path that does not exist.
int OpenSlot(App& app, IndexSet& set, int slot) {
    IndexSet::Slot& s = set.slots[slot];
    std::filesystem::path path;
    if (IndexFilePath(app.paths, s.IndexFileName, path) != 0) return ks::PathNotFound;
    int type = 0, keyLength = 0, keyType = 0, status = 0;
    std::string expression;
    set.engine.OpenIndex(s.handle, status, path.string(), type, 0, expression, keyLength, keyType, 0);
    // An entry beyond the catalog's records is damage to a walk over the
    // index, which then stops with the index error.
    std::filesystem::path catalog;
    std::error_code error;
    if (status == ks::Success && app.paths.Resolve(app.catalog.names.CatalogName, catalog) == 0) {
        // The limit is the file size in records, rounded up: one byte past two full records gives
        // 3. If the size can't be read, the slot stays open without a limit, and the status of
        // LimitRecords does not alter the one returned.
        const std::uintmax_t bytes = std::filesystem::file_size(catalog, error);
        int ignored = 0;
        if (!error)
            set.engine.LimitRecords(s.handle, ignored, static_cast<double>((bytes + MainPartSize - 1) / MainPartSize));
    }
    return status;
}

}  // namespace

// A number that is not negative gets a blank in the sign's place: 7 gives " 7 ", -1 gives "-1 ".
std::string PlainStatus(int status) { return (status < 0 ? "" : " ") + std::to_string(status) + " "; }

IndexSet& IndexSetOf(App& app) {
    if (!app.indexes.set) {
        app.indexes.set = std::make_shared<IndexSet>();
        app.indexes.CloseSet = [](App& a) { CloseIndexSet(a); };
    }
    return *app.indexes.set;
}

// Refused names end in a Jump to the file name prompt, so a caller goes on only with all slots
// named or with the index off.
void BuildIndexSetNames(App& app) {
    if (!app.indexes.IndexInUse) return;
    const IndexNames names = BuildIndexNames(app.catalog.names);
    if (names.refused) {
        Screen& s = app.screen;
        s.Clear();
        s.Locate(5, 1);
        Line(s, "You are using filename: " + app.catalog.names.CatalogName);
        Line(s, "");
        Line(s, NumbersRefusedMessage);
        Line(s, "");
        s.Print("Push any key for menu... ");
        app.WaitKey();
        throw Jump{Place::FileNamePrompt};
    }
    IndexSet& set = IndexSetOf(app);
    for (int slot = 1; slot <= kIndexSlots; ++slot) set.slots[slot].IndexFileName = names.IndexFileName[slot - 1];
}

void OpenIndexSet(App& app) {
    if (!app.indexes.IndexInUse) return;
    IndexSet& set = IndexSetOf(app);
    int status = ks::Success;
    // Stops at the first slot that fails, so KeyStatus tells of that slot and the later ones are
    // not tried.
    for (int slot = 1; slot <= kIndexSlots && status == ks::Success; ++slot) status = OpenSlot(app, set, slot);
    set.KeyStatus = status;
    if (status == ks::Success) return;
    Screen& s = app.screen;
    if (status == ks::FileNotFound) {
        s.PrintAt(25, 1, " THE INDEX IS OFF... ");
        // The slots opened before the missing one must be closed too: with one left open, Working
        // would still hold although IndexInUse is off.
        CloseIndexSet(app);
        app.indexes.IndexInUse = false;
        return;
    }
    s.Clear();
    s.Locate(22, 1);
    for (const char* text : {"CAN'T USE and/or FIND THE INDEXES", "", "GO TO THE UTILITIES AND EITHER TURN ON", "",
                             "THE INDEX FEATURE OR REBUILD YOUR INDEXES.", "", ""})
        Line(s, text);
    s.Print("Push any key to continue... ");
    app.WaitKey();
}

// Does not look at IndexInUse, so files can be closed whatever the flag says. Zeroing each handle
// makes a second call do nothing.
void CloseIndexSet(App& app) {
    if (!app.indexes.set) return;
    IndexSet& set = *app.indexes.set;
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        if (set.slots[slot].handle == 0) continue;
        int status = 0;
        set.engine.CloseIndex(set.slots[slot].handle, status);
        set.slots[slot].handle = 0;
    }
}

// Closing comes first, while the slots still hold the handles of the old files; the names must be
// rebuilt before OpenSlot reads them.
void ReopenIndexSet(App& app) {
    CloseIndexSet(app);
    BuildIndexSetNames(app);
    OpenIndexSet(app);
}

bool IndexSetWorking(App& app) { return Working(app, IndexSetOf(app)); }

// Separates failures of the file itself, which the key routines return to their caller, from index
// trouble, which they report on the screen themselves.
bool IsFileFailureStatus(int status) { return status > 0 && status < ks::NoPageBuffer; }

// Meant for failures only: a status without a case of its own, success included, comes out as
// DeviceIo.
int ErrorNumberOfStatus(int status) {
    switch (status) {
    case 39: return err::DiskFull;
    case ks::AccessDenied:
    case 19: return err::PermissionDenied;
    case 29:
    case 30: return err::DiskMedia;
    case 21: return err::DiskNotReady;
    case ks::FileNotFound: return err::FileNotFound;
    case ks::PathNotFound: return err::PathNotFound;
    case ks::TooManyOpenFiles: return err::TooManyFiles;
    case 6: return err::BadFileNumber;
    default: return err::DeviceIo;
    }
}

// Returns 0 or a file failure's status. The key is rebuilt from the field's previous value,
// because the index still files the entry under that and not under what the form now shows.
int IndexSetDeleteOldKeys(App& app, int64_t entry) {
    IndexSet& set = IndexSetOf(app);
    if (!Working(app, set)) return 0;
    Screen& s = app.screen;
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        const std::string key = SlotKey(slot - 1, app.form.PreviousKeys[slot - 1]);
        set.engine.DeleteKey(set.slots[slot].handle, set.KeyStatus, key, static_cast<double>(entry));
        if (set.KeyStatus == ks::KeyNotFound) {
            // Nothing to delete in this slot (an old field of spaces, a key
            // the index never had): the other slots still hold theirs.
            for (int row = 19; row <= 22; ++row) s.PrintAt(row, 47, std::string(32, ' '));
            continue;
        }
        if (IsFileFailureStatus(set.KeyStatus)) return set.KeyStatus;
        if (set.KeyStatus != ks::Success) {
            s.PrintAt(19, 1, "7270 - INDEXING PROBLEM - CAN NOT DELETE EXISTING INDEX ENTRY.");
            s.NewLine();
            Line(s, "INDEXING ERROR CODE " + PlainStatus(set.KeyStatus));
            Line(s, "");
            s.Print("Push any key to complete catalog changes... ");
            app.WaitKey();
            // The user has been told, so the status is reset and 0 lets the save go on; the slots
            // after this one keep their old keys.
            set.KeyStatus = ks::Success;
            return 0;
        }
    }
    return 0;
}

// MainBuffer must already hold the new record, since the keys are cut from it. Returns 0 or a file
// failure's status; any other failure leaves by a Jump.
int IndexSetAddNewKeys(App& app, int64_t entry, const std::function<void()>& beforeNotice) {
    IndexSet& set = IndexSetOf(app);
    if (!Working(app, set)) return 0;
    const auto keys = EntryKeys(app.catalog.MainBuffer);
    for (int slot = 1; slot <= kIndexSlots; ++slot) {
        // A slot for which the record yields no key gets no entry.
        if (!keys[slot - 1]) continue;
        set.engine.AddKey(set.slots[slot].handle, set.KeyStatus, *keys[slot - 1], static_cast<double>(entry));
        if (IsFileFailureStatus(set.KeyStatus)) return set.KeyStatus;
        if (set.KeyStatus != ks::Success) {
            // The caller's last chance to act: the Jump below skips whatever follows its call.
            if (beforeNotice) beforeNotice();
            Screen& s = app.screen;
            s.Clear();
            Line(s, "7470 - INDEXING PROBLEM - ENTRY WAS SAVED IN CATALOG, BUT NOT IN INDEX.");
            Line(s, "");
            Line(s, "INDEXING ERROR CODE " + PlainStatus(set.KeyStatus));
            Line(s, "");
            s.Print("Push any key for menu... ");
            app.WaitKey();
            throw Jump{Place::RestartPoint};
        }
    }
    return 0;
}

// Finds the search key again and steps one back, so that a forward step next leads to where the
// key was found. Only the status of that last step is kept.
void RepositionIndexedSearch(App& app) {
    if (!app.indexes.set) return;
    IndexSet& set = *app.indexes.set;
    if (set.SearchSlot == 0 || !app.indexes.IndexInUse) return;
    const int handle = set.Handle(set.SearchSlot);
    std::string text;
    double record = 0;
    int status = 0;
    set.engine.FindKey(handle, status, text, record, FindMode::Top);
    set.CurrentSlot = set.SearchSlot;
    // Set after the move to the top, which shares this variable with the engine.
    text = set.SearchKey;
    set.engine.FindKey(handle, status, text, record, FindMode::Search);
    set.engine.FindKey(handle, status, text, record, FindMode::Previous);
    set.KeyStatus = status;
}

// ---------------------------------------------------------------- indexed search

int ChooseSearchSlot(bool nameActive, bool companyActive, bool numberActive) {
    // Company wins over number, and number over name: with name and number both active the result
    // is 3, and 0 means that no slot fits.
    if (companyActive) return 2;
    if (numberActive) return 3;
    if (nameActive) return 1;
    return 0;
}

// A criterion longer than the slot's key is cut to the key's length, as a longer text could not
// equal a stored key; a shorter one stays whole. The slot must be 1 or higher.
std::string MakeSearchKey(int slot, const std::string& criterion) {
    return criterion.substr(0, IndexSlots[slot - 1].keyLength);
}

// The key may stand anywhere in the field, letter case counting: "ANT" passes in "MANTLE". An
// empty key passes for every record.
bool PassesStopTest(int slot, const MainPart& main, const std::string& searchKey) {
    const FieldPlace f = IndexSlots[slot - 1].field;
    const std::string_view field(reinterpret_cast<const char*>(main.data()) + f.offset, f.width);
    return field.find(searchKey) != std::string_view::npos;
}

// On failure entry keeps its old value, so the returned status has to be checked first.
int IndexLookup(IndexSet& set, int slot, const std::string& searchKey, int64_t& entry) {
    std::string text = searchKey;
    double record = 0;
    set.engine.FindKey(set.Handle(slot), set.KeyStatus, text, record, FindMode::Search);
    if (set.KeyStatus == ks::Success) entry = static_cast<int64_t>(record);
    return set.KeyStatus;
}

// Moves from the engine's present position, so a find must have come before. Keys with record 0
// are passed over: 0, 0, 12 yields 12 in one call. At the end of the index or on an error, entry
// is left alone.
int IndexStep(IndexSet& set, int slot, bool forward, int64_t& entry) {
    std::string text;
    double record = 0;
    do {
        set.engine.FindKey(set.Handle(slot), set.KeyStatus, text, record,
                           forward ? FindMode::Next : FindMode::Previous);
    } while (set.KeyStatus == ks::Success && record == 0);
    if (set.KeyStatus == ks::Success) entry = static_cast<int64_t>(record);
    return set.KeyStatus;
}

}  // namespace cardcat
