/*
 * Reads and writes the settings as two fixed-size records, one for the colours and catalog name,
 * the other for the index switch and hand-off marker. Each store reads its record, changes its own
 * fields and writes the whole record back, so the neighbouring fields survive. LoadSettings clears
 * the marker, so ReadHandOffMarker has to run before it to see a stored value.
 */
#include "data/Settings.h"

#include <cassert>

#include "data/Bytes.h"
#include "data/Records.h"

namespace cardcat {

namespace {
SettingsRecord ReadRecord(RecordFile& bms, int64_t record) {
    assert(bms.RecordLength() == SettingsRecordSize);
    // Zeroed first, so bytes that Read leaves unfilled count as 0: switch off, marker 0, default
    // name.
    SettingsRecord rec{};
    bms.Read(record, rec);
    return rec;
}
}  // namespace

void LoadSettings(RecordFile& bms, LoadedSettings& out) {
    SettingsRecord rec = ReadRecord(bms, settingsrec::Switches);
    out.IndexSwitch = GetWord(rec, settingsrec::IndexSwitch.offset) == 1;
    // Written only when that changes the file: a start after a plain exit
    // finds the marker 0 in a whole record, and leaves the file as it is.
    int64_t size = 0;
    // With 22-byte records, whole means at least 2 * 22 = 44 bytes; a failed size query counts as
    // not whole and leads to the write.
    const bool whole = io::FileSize(bms.Descriptor(), size) == 0 &&
                       size >= settingsrec::Switches * static_cast<int64_t>(SettingsRecordSize);
    if (!whole || GetWord(rec, settingsrec::HandOffMarker.offset) != 0) {
        SetWord(rec, settingsrec::HandOffMarker.offset, 0);
        bms.Write(settingsrec::Switches, rec);
    }

    rec = ReadRecord(bms, settingsrec::ColoursAndName);
    // A zero byte or a space (32) is below '0' (48) and selects the default; 'C' (67) keeps the
    // stored text.
    if (rec[settingsrec::CatalogName.offset] < '0')
        out.CatalogName = DefaultCatalogName;
    else
        out.CatalogName = GetText(rec, settingsrec::CatalogName);

    const int16_t text = GetWord(rec, settingsrec::TextColour.offset);
    const int16_t back = GetWord(rec, settingsrec::BackColour.offset);
    // Compared with the background as stored, before its own correction: 5 on 40 becomes 5 on 0,
    // and a zeroed record gives 7 on 0.
    out.TextColour = (text > 30 || text < 1 || text == back) ? int16_t{7} : text;
    out.BackColour = (back > 30 || back < 0) ? int16_t{0} : back;
}

void StoreCatalogName(RecordFile& bms, std::string_view nameWithDat) {
    SettingsRecord rec = ReadRecord(bms, settingsrec::ColoursAndName);
    SetText(rec, settingsrec::CatalogName, nameWithDat);
    bms.Write(settingsrec::ColoursAndName, rec);
}

// Stores the values unchecked; a text colour of 31 goes into the file as it is and becomes 7 at
// the next LoadSettings.
void StoreColours(RecordFile& bms, int16_t text, int16_t back) {
    SettingsRecord rec = ReadRecord(bms, settingsrec::ColoursAndName);
    SetWord(rec, settingsrec::TextColour.offset, text);
    SetWord(rec, settingsrec::BackColour.offset, back);
    bms.Write(settingsrec::ColoursAndName, rec);
}

void StoreHandOffMarker(RecordFile& bms, int16_t marker) {
    SettingsRecord rec = ReadRecord(bms, settingsrec::Switches);
    SetWord(rec, settingsrec::HandOffMarker.offset, marker);
    bms.Write(settingsrec::Switches, rec);
}

int16_t ReadHandOffMarker(RecordFile& bms) {
    return GetWord(ReadRecord(bms, settingsrec::Switches), settingsrec::HandOffMarker.offset);
}

void StoreIndexSwitch(RecordFile& bms, bool on) {
    SettingsRecord rec = ReadRecord(bms, settingsrec::Switches);
    SetWord(rec, settingsrec::IndexSwitch.offset, on ? 1 : 0);
    bms.Write(settingsrec::Switches, rec);
}

// Reads the switch without touching the marker, unlike LoadSettings.
bool ReadIndexSwitch(RecordFile& bms) {
    return GetWord(ReadRecord(bms, settingsrec::Switches), settingsrec::IndexSwitch.offset) == 1;
}

}  // namespace cardcat
