// Reading the catalog's files back in the form's flow tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/Bytes.h"
#include "data/Mbf.h"
#include "data/Records.h"

namespace cardcat::test {

// Record n (from 1) of a file's bytes; zero bytes past the end.
template <size_t Size>
std::array<uint8_t, Size> RecordOf(const std::vector<uint8_t>& file, int64_t n) {
    std::array<uint8_t, Size> rec{};
    const size_t start = static_cast<size_t>(n - 1) * Size;
    for (size_t i = 0; i < Size && start + i < file.size(); ++i) rec[i] = file[start + i];
    return rec;
}

inline MainPart MainOf(const std::vector<uint8_t>& file, int64_t n) { return RecordOf<MainPartSize>(file, n); }
inline InvestorPart InvestorOf(const std::vector<uint8_t>& file, int64_t n) {
    return RecordOf<InvestorPartSize>(file, n);
}
inline DetailPart DetailOf(const std::vector<uint8_t>& file, int64_t n) { return RecordOf<DetailPartSize>(file, n); }

inline std::string Field(std::span<const uint8_t> rec, FieldPlace place) { return GetText(rec, place); }
inline std::string Padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// The master file's LastEntryNumber (record 1) and LastSavedEntry (record 5).
inline double LastEntryNumberOf(const std::vector<uint8_t>& mdr) {
    const auto rec = RecordOf<MasterRecordSize>(mdr, masterrec::LevelAndCounter);
    return MbfDoubleToDouble(std::span<const uint8_t, 8>(rec.data() + 2, 8));
}
inline double LastSavedEntryOf(const std::vector<uint8_t>& mdr) {
    const auto rec = RecordOf<MasterRecordSize>(mdr, masterrec::LastSaved);
    return MbfSingleToDouble(std::span<const uint8_t, 4>(rec.data() + 2, 4));
}

// A master file at `levelCode` whose LastEntryNumber is `last`.
inline std::vector<uint8_t> MasterFileBytes(int16_t levelCode, double last) {
    std::vector<uint8_t> mdr(MasterRecordSize, 0);
    SetWord(mdr, 0, levelCode);
    const auto mbf = DoubleToMbfDouble(last);
    std::copy(mbf.begin(), mbf.end(), mdr.begin() + 2);
    return mdr;
}

// A catalog file of `count` entries, entry k named "ENTRY k", with the status
// the function gives.
template <typename StatusOf>
std::vector<uint8_t> CatalogBytes(int count, StatusOf status) {
    std::vector<uint8_t> out;
    for (int k = 1; k <= count; ++k) {
        MainPart rec{};
        for (FieldPlace p : {mainpart::Company, mainpart::Number, mainpart::Year, mainpart::Note, mainpart::Value})
            SetText(rec, p, "");
        SetText(rec, mainpart::Name, "ENTRY " + std::to_string(k));
        SetWord(rec, mainpart::Status.offset, static_cast<int16_t>(status(k)));
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

}  // namespace cardcat::test
