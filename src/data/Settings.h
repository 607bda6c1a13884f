// The settings file "CARDCAT.BMS" (22-byte records): colours, the catalog
// name, the index switch and the hand-off marker. The layout is in Records.h.
//
// Nothing read here is ever refused: out-of-range values fall back to the
// defaults ("CARDS.DAT", 7 on 0, index off). File errors go to the file's
// error sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace cardcat {

// The word stored in HandOffMarker just before the utilities program is
// started; the utilities program checks for this same value to know that it
// was started from the menu ("CH" in the file, low byte first). At every
// settings load the marker is set back to 0.
inline constexpr int16_t HandOffMarker = 0x4843;

inline constexpr const char* DefaultCatalogName = "CARDS.DAT";

struct LoadedSettings {
    bool IndexSwitch = false;
    // The stored 14 characters, trailing spaces included, or "CARDS.DAT".
    std::string CatalogName = DefaultCatalogName;
    int16_t TextColour = 7;
    int16_t BackColour = 0;
};

// The settings step of start-up, on the open settings file:
//  1. read record 2: the index switch is on when its first word is exactly 1;
//     write record 2 back with HandOffMarker 0 (unless the file already
//     holds the whole record with the marker 0);
//  2. read record 1: the catalog name is the stored text, or "CARDS.DAT" when
//     its first byte is below 48 ("0");
//  3. TextColour becomes 7 when above 30, below 1 or equal to the stored
//     BackColour; then BackColour becomes 0 when above 30 or below 0.
// An empty file therefore grows to two records with a zero marker.
void LoadSettings(RecordFile& bms, LoadedSettings& out);

// Record 1, bytes 4..17: the name (".DAT" included) space-padded to 14.
void StoreCatalogName(RecordFile& bms, std::string_view nameWithDat);

// Record 1, words at 0 and 2.
void StoreColours(RecordFile& bms, int16_t text, int16_t back);

// Record 2, word at 18.
void StoreHandOffMarker(RecordFile& bms, int16_t marker);
int16_t ReadHandOffMarker(RecordFile& bms);

// Record 2, word at 0: 1 for on, 0 for off; the other bytes are kept.
// (Written by the utilities program only.)
void StoreIndexSwitch(RecordFile& bms, bool on);
bool ReadIndexSwitch(RecordFile& bms);

}  // namespace cardcat
