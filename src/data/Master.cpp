/*
 * Turns the master file's 14-byte records into a MasterData and writes single fields back.
 * Decoding asks a callback for records by number, so one routine serves both an open file and
 * records already in memory. Each Store function reads one record, overwrites its own field and
 * writes the whole record back, because the level code and the entry counter share a record. None
 * of them touches a MasterData, so a caller holding one must update it itself.
 */
#include "data/Master.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <span>
#include <string>

#include "data/Bytes.h"
#include "data/Mbf.h"
#include "data/Records.h"

namespace cardcat {

namespace {
MasterRecord ReadRecord(RecordFile& mdr, int64_t record) {
    assert(mdr.RecordLength() == MasterRecordSize);
    MasterRecord rec{};
    mdr.Read(record, rec);
    return rec;
}

// Label `index` from the stored bytes at `place`, or its default.
std::string LabelFrom(const MasterRecord& rec, FieldPlace place, int index) {
    // The bytes are unsigned, so codes from 128 up count as text, while the zeros of a record past
    // the end of the file select the default.
    if (rec[place.offset] < 32) return std::string(DefaultLabel[index]);
    return FitLabel(index, GetText(rec, place));
}
}  // namespace

MasterData DecodeMaster(const std::function<MasterRecord(int64_t)>& recordAt) {
    MasterData out;
    MasterRecord rec = recordAt(masterrec::LevelAndCounter);
    out.LevelCode = GetWord(rec, masterrec::Word.offset);
    const double stored = MbfDoubleToDouble(std::span<const uint8_t, 8>(rec.data() + masterrec::Eight.offset, 8));
    // An MBF double stays below 2^127, well inside the float's range.
    out.NextEntryNumber = static_cast<float>(stored + 1.0);
    // Taken from the rounded float, not from the stored double: a stored 41 gives 42 and 41, but a
    // stored 16,777,216 gives 16,777,216 and 16,777,215.
    out.LastEntryNumber = static_cast<double>(out.NextEntryNumber) - 1.0;

    (void)recordAt(masterrec::Unused4);
    rec = recordAt(masterrec::LastSaved);
    const double saved = MbfSingleToDouble(std::span<const uint8_t, 4>(rec.data() + masterrec::SavedEntry.offset, 4));
    // A single compared with the single nearest 0.7, so a stored 0.7 stays.
    const auto savedSingle = static_cast<float>(saved);
    out.LastSavedEntry = savedSingle < 0.7f ? 1.0f : savedSingle;

    // Slot 0 is not filled below and keeps what DefaultLabels put there.
    out.labels = DefaultLabels();
    out.labels.text[1] = LabelFrom(recordAt(masterrec::Label1), masterrec::Four, 1);
    // Label 2 comes from record 7 and label 10 from record 15.
    for (int index = 2; index <= 10; ++index)
        out.labels.text[index] = LabelFrom(recordAt(masterrec::FirstLabelText + (index - 2)), masterrec::Text, index);
    out.labels.text[11] = LabelFrom(recordAt(masterrec::Label11), masterrec::Eight, 11);
    return out;
}

void LoadMaster(RecordFile& mdr, MasterData& out) {
    out = DecodeMaster([&mdr](int64_t record) { return ReadRecord(mdr, record); });
}

// `value` is the last number used, not the next: after storing 41, a load gives 42 as the next
// number.
void StoreLastEntryNumber(RecordFile& mdr, double value) {
    MasterRecord rec = ReadRecord(mdr, masterrec::LevelAndCounter);
    const auto bytes = DoubleToMbfDouble(value);
    std::copy(bytes.begin(), bytes.end(), rec.begin() + masterrec::Eight.offset);
    mdr.Write(masterrec::LevelAndCounter, rec);
}

void StoreLastSavedEntry(RecordFile& mdr, float entry) {
    MasterRecord rec = ReadRecord(mdr, masterrec::LastSaved);
    const auto bytes = DoubleToMbfSingle(entry);
    std::copy(bytes.begin(), bytes.end(), rec.begin() + masterrec::SavedEntry.offset);
    SetText(rec, masterrec::SavedEntryPad, "");
    mdr.Write(masterrec::LastSaved, rec);
}

void StoreLevelCode(RecordFile& mdr, int16_t levelCode) {
    MasterRecord rec = ReadRecord(mdr, masterrec::LevelAndCounter);
    SetWord(rec, masterrec::Word.offset, levelCode);
    mdr.Write(masterrec::LevelAndCounter, rec);
}

void StoreLabel(RecordFile& mdr, int index, std::string_view text) {
    assert(index >= 1 && index <= LabelCount);
    int64_t record = masterrec::Label1;
    FieldPlace place = masterrec::Four;
    if (index == 11) {
        record = masterrec::Label11;
        place = masterrec::Eight;
    } else if (index >= 2 && index <= 10) {
        record = masterrec::FirstLabelText + (index - 2);
        place = masterrec::Text;
    } else if (index != 1) {
        // Reached only where assert is compiled out; an index without a place then writes nothing.
        return;
    }
    MasterRecord rec = ReadRecord(mdr, record);
    SetText(rec, place, FitLabel(index, text));
    mdr.Write(record, rec);
}

}  // namespace cardcat
