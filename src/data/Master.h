// The catalog's master file (".MDR", 14-byte records): level, entry counters
// and the texts of the eleven field labels. The layout is in Records.h.
//
// Nothing read here is ever refused: an empty, short or foreign file gives the
// defaults (level code 0, LastEntryNumber 0, LastSavedEntry 1, the default
// labels). File errors go to the file's error sink, as for every record file.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "data/Labels.h"
#include "data/Records.h"
#include "platform/Files.h"

namespace cardcat {

struct MasterData {
    int16_t LevelCode = 0;
    // The highest entry number handed out, as held for the run: always
    // NextEntryNumber - 1, whatever the file's double held.
    double LastEntryNumber = 0;
    // The number the next new entry receives: the stored LastEntryNumber + 1
    // in single precision (exact whole numbers up to 16,777,216).
    float NextEntryNumber = 1;
    // The number of the last entry saved; 1 when the stored value is below 0.7.
    float LastSavedEntry = 1;
    FieldLabels labels = DefaultLabels();
};

// Reads records 1, 4, 5, 2, 7 to 15 and 3, in this order, from the open
// master file. A label is taken from the file when the first byte of its
// stored text is 32 or above (so a stored space counts), cut to its width;
// otherwise the default is used.
void LoadMaster(RecordFile& mdr, MasterData& out);

// The same from records `recordAt(n)` gives, asked for in the order above
// (for a master file already read into memory).
MasterData DecodeMaster(const std::function<MasterRecord(int64_t)>& recordAt);

// Record 1, bytes 2..9: `value` as an MBF double; the other bytes are kept.
void StoreLastEntryNumber(RecordFile& mdr, double value);

// Record 5: bytes 2..5 the entry number as an MBF single, bytes 6..9 four
// spaces; the other bytes are kept.
void StoreLastSavedEntry(RecordFile& mdr, float entry);

// Record 1, bytes 0..1; the other bytes are kept.
void StoreLevelCode(RecordFile& mdr, int16_t levelCode);

// Label `index` (1..11) as FitLabel makes it, in its place: record 2 bytes
// 10..13, records 7 to 15 (the whole 14 bytes, space-padded), record 3 bytes
// 2..9; the other bytes are kept. A label that does not start with a code of
// 32 or above would read back as the default; the caller keeps to printable
// text. (Written by the utilities program only.)
void StoreLabel(RecordFile& mdr, int index, std::string_view text);

}  // namespace cardcat
