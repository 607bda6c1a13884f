// IndexSet: the catalog's three index files (NAME, COMPANY, NUMBER) opened
// beside it, and the keys kept in step with every save.
//
//   ReopenIndexSet(app);              // every pass through the start-up steps
//   IndexSetDeleteOldKeys(app, 7);    // the save, for an entry shown before
//   IndexSetAddNewKeys(app, 7);       // the save, with Catalog::MainBuffer
//   CloseIndexSet(app);               // before the program ends or hands off
//
// Slots are numbered 1 (NAME, "01"), 2 (COMPANY, "02"), 3 (NUMBER, "03").
// The set works only while app.indexes.IndexInUse is set or a slot is open:
// with the index off and nothing open, no index file is opened, closed or
// changed. The keys are kept in step while any slot is open even when the
// running search has stopped using the index (non-indexed and deleted-entry
// searches, fall-backs), so that such saves do not leave the files stale.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "data/Records.h"
#include "index/IndexEngine.h"
#include "index/IndexNames.h"

namespace cardcat {

struct App;

class IndexSet {
public:
    struct Slot {
        int handle = 0;  // 0: not open
        std::string IndexFileName;
    };

    IndexEngine engine;
    std::array<Slot, kIndexSlots + 1> slots;  // slots[1..3]
    int KeyStatus = 0;                        // of the last engine call

    // The running indexed search (0: none has run in this run of the program).
    int SearchSlot = 0;
    int CurrentSlot = 0;
    std::string SearchKey;  // as it was before the first lookup

    bool AnyOpen() const {
        for (int s = 1; s <= kIndexSlots; ++s)
            if (slots[s].handle != 0) return true;
        return false;
    }
    int Handle(int slot) const { return slot >= 1 && slot <= kIndexSlots ? slots[slot].handle : 0; }
};

// The App's index set, made at the first use.
IndexSet& IndexSetOf(App& app);

// Builds the three IndexFileNames from the catalog name. A digit 1 to 9
// before the "." shows "Numbers may not be used in a filename." and goes to
// the file name prompt (throws Jump). Does nothing while the index is not in
// use.
void BuildIndexSetNames(App& app);

// Opens the three files in slot order while the index is in use, stopping at
// the first failure. A missing file prints " THE INDEX IS OFF... " on row 25
// and clears IndexInUse (the slots opened before it are closed again: with
// the index off nothing would ever close them). Any other failure shows the
// notice "CAN'T USE and/or FIND THE INDEXES" and waits for a key; IndexInUse
// stays set and the slots opened before stay open.
void OpenIndexSet(App& app);

// Closes every open slot; statuses are not examined.
void CloseIndexSet(App& app);

// Close, build the names, open.
void ReopenIndexSet(App& app);

// Whether the save keeps the index files in step (the index in use, or a
// slot open).
bool IndexSetWorking(App& app);

// The statuses of a file operation that failed (a full disk, a media error):
// the save takes the whole change back and reports ErrorNumberOfStatus to
// the error trap instead of showing an indexing notice.
bool IsFileFailureStatus(int status);
int ErrorNumberOfStatus(int status);

// Deletes the entry's previous keys (Form::PreviousKeys) under `entry` in
// slots 1, 2, 3. A key that is not there (122) is passed over and the next
// slot goes on; a file failure stops at once and is returned, with no notice;
// any other failure shows the notice that begins with 7270, waits for a key
// and leaves the remaining slots, and the save goes on (returns 0).
int IndexSetDeleteOldKeys(App& app, int64_t entry);

// Adds the keys of the record just written (Catalog::MainBuffer) under
// `entry`, leaving out keys of spaces only. A file failure stops at once and
// is returned, with no notice. Any other failure shows the notice that
// begins with 7470, waits for a key and goes to RestartPoint (throws Jump);
// `beforeNotice` runs first (the save ends its change there: the entry is
// saved).
int IndexSetAddNewKeys(App& app, int64_t entry, const std::function<void()>& beforeNotice = {});

// After a save during a search: puts the last indexed search's slot just
// before the first key found for its SearchKey, so that the next step walks
// the matches again from the first one. Statuses are not examined; nothing
// happens before the first indexed search.
void RepositionIndexedSearch(App& app);

// ---------------------------------------------------------------- indexed search
//
// A search through the index uses one slot: the first of COMPANY (2), NUMBER
// (3), NAME (1) whose criterion takes part. Its SearchKey is that criterion
// cut to the slot's key length; it may be shorter than the key, so it finds
// every key that begins with it.

// The slot for the active criteria (NAME, COMPANY, NUMBER); 0 when none is.
int ChooseSearchSlot(bool nameActive, bool companyActive, bool numberActive);

// The criterion cut to the slot's key length.
std::string MakeSearchKey(int slot, const std::string& criterion);

// Whether the walk goes on at this entry: its field of the slot (COMPANY,
// NUMBER or NAME, at full width) holds the SearchKey as a substring.
bool PassesStopTest(int slot, const MainPart& main, const std::string& searchKey);

// FindKey on the slot: the first key that begins with `searchKey` (mode 0).
// Returns the status; on success `entry` is the key's record number.
int IndexLookup(IndexSet& set, int slot, const std::string& searchKey, int64_t& entry);

// One step forwards (FindMode 1) or backwards (-1) from the slot's position,
// passing over keys that carry record number 0. Returns the status; on
// success `entry` is the record number reached.
int IndexStep(IndexSet& set, int slot, bool forward, int64_t& entry);

// A status as the program prints a number without a mask: a leading space
// (or the minus sign), the digits, one space.
std::string PlainStatus(int status);

}  // namespace cardcat
