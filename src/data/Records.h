// Record layouts of the catalog's files.
//
// Every file is a random-access file of fixed-length records without a header;
// record k (k >= 1) starts at byte (k - 1) * size, and a record past the end of
// its file reads as zero bytes. Text is code page 437, left-aligned and padded
// with spaces; words are 16-bit little-endian two's complement.
//
// MainPart: record k of the catalog file (name ".DAT"), 104 bytes, every level.
//
//   OFFSET  WIDTH  CONTENT
//        0     20  COMPANY
//       20      8  NUMBER (the card number as typed)
//       28      6  YEAR
//       34      5  reserved: never interpreted, written back as last read
//       39     25  NOTE (label 1)
//       64      8  VALUE (dollars as typed; see NumericValue.h)
//       72     30  NAME
//      102      2  EntryStatus (word)
//
// InvestorPart: record k of the ".DA2" file, 177 bytes, INVESTOR and DETAIL.
//
//   OFFSET  WIDTH  CONTENT
//        0     25  TEAM (label 2)
//       25     25  SET (label 3)
//       50     40  OTHER (label 4)
//       90     15  CONDITION (label 5)
//      105     10  UPDATE (label 6)
//      115     30  ERROR (label 8)
//      145     10  SHORT PRINTED (label 9)
//      155     10  WANTED/AVAIL (label 10)
//      165      2  EntryStatus (word; written, never read)
//      167     10  ROOKIE (label 7): after the status word, although it is
//                  sixth on the screen
//
// DetailPart: record k of the ".DA3" file, 132 bytes, DETAIL only.
//
//   OFFSET  WIDTH  CONTENT
//        0     20  LOCATION
//       20     20  VALUE CHANGE
//       40     15  HOT
//       55     15  COLD
//       70     30  NOTE-1
//      100     30  NOTE-2 (label 11)
//      130      2  EntryStatus (word; written, never read)
//
// SettingsRecord: "CARDCAT.BMS", 22 bytes; records beyond 2 are not used.
//
//   OFFSET  WIDTH  RECORD 1             RECORD 2
//        0      2  TextColour (word)    IndexSwitch (word): 1 on, else off
//        2      2  BackColour (word)    -
//        4     14  CatalogName (text)   -
//       18      2  -                    HandOffMarker (word)
//       20      2  -                    -
//
//   Bytes marked "-" are only ever written back as they were read.
//
// MasterRecord: the catalog's ".MDR" file, 14 bytes. Records 1 to 5 split as
// word (0..1), 8-byte field (2..9), 4-byte field (10..13); records 7 to 15 are
// one 14-byte text each.
//
//   RECORD  BYTES   CONTENT
//        1   0..1   LevelCode (word)
//        1   2..9   LastEntryNumber (MBF double)
//        2  10..13  label 1 (NOTE), 4 characters
//        3   2..9   label 11 (NOTE-2), 8 characters
//        4   0..1   read, not used
//        5   2..5   LastSavedEntry (MBF single); bytes 6..9 written as spaces
//        6          not used
//   7 .. 15  0..13  labels 2 (TEAM) to 10 (WANTED/AVAIL), one per record
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cardcat {

// The settings file's name, in the catalog folder.
inline constexpr const char* SettingsFileName = "CARDCAT.BMS";

// The highest entry number the catalog program can count to: it holds the
// next entry number as a single-precision number.
inline constexpr int64_t MaxEntryNumber = 16'777'215;

// Where a field lies in its record.
struct FieldPlace {
    uint16_t offset;
    uint16_t width;
    friend constexpr bool operator==(FieldPlace, FieldPlace) = default;
};

inline constexpr size_t MainPartSize = 104;
inline constexpr size_t InvestorPartSize = 177;
inline constexpr size_t DetailPartSize = 132;
inline constexpr size_t SettingsRecordSize = 22;
inline constexpr size_t MasterRecordSize = 14;

using MainPart = std::array<uint8_t, MainPartSize>;
using InvestorPart = std::array<uint8_t, InvestorPartSize>;
using DetailPart = std::array<uint8_t, DetailPartSize>;
using SettingsRecord = std::array<uint8_t, SettingsRecordSize>;
using MasterRecord = std::array<uint8_t, MasterRecordSize>;

// The three record files that together make one entry (CardRecord).
enum class RecordPart { Main, Investor, Detail };

// EntryStatus values. Readers classify by range (see the screens that read
// it); these are the values the program writes.
inline constexpr int16_t StatusNone = 0;
inline constexpr int16_t StatusActive = 2;
inline constexpr int16_t StatusDeleted = 9;

namespace mainpart {
inline constexpr FieldPlace Company{0, 20};
inline constexpr FieldPlace Number{20, 8};
inline constexpr FieldPlace Year{28, 6};
inline constexpr FieldPlace Reserved{34, 5};
inline constexpr FieldPlace Note{39, 25};
inline constexpr FieldPlace Value{64, 8};
inline constexpr FieldPlace Name{72, 30};
inline constexpr FieldPlace Status{102, 2};
inline constexpr std::array All{Company, Number, Year, Reserved, Note, Value, Name, Status};
}  // namespace mainpart

namespace investorpart {
inline constexpr FieldPlace Team{0, 25};
inline constexpr FieldPlace Set{25, 25};
inline constexpr FieldPlace Other{50, 40};
inline constexpr FieldPlace Condition{90, 15};
inline constexpr FieldPlace Update{105, 10};
inline constexpr FieldPlace Error{115, 30};
inline constexpr FieldPlace ShortPrinted{145, 10};
inline constexpr FieldPlace WantedAvail{155, 10};
inline constexpr FieldPlace Status{165, 2};
inline constexpr FieldPlace Rookie{167, 10};
inline constexpr std::array All{Team, Set, Other, Condition, Update, Error, ShortPrinted, WantedAvail, Status, Rookie};
}  // namespace investorpart

namespace detailpart {
inline constexpr FieldPlace Location{0, 20};
inline constexpr FieldPlace ValueChange{20, 20};
inline constexpr FieldPlace Hot{40, 15};
inline constexpr FieldPlace Cold{55, 15};
inline constexpr FieldPlace Note1{70, 30};
inline constexpr FieldPlace Note2{100, 30};
inline constexpr FieldPlace Status{130, 2};
inline constexpr std::array All{Location, ValueChange, Hot, Cold, Note1, Note2, Status};
}  // namespace detailpart

// SettingsFile ("CARDCAT.BMS"): record numbers and fields.
namespace settingsrec {
inline constexpr int64_t ColoursAndName = 1;       // record 1
inline constexpr int64_t Switches = 2;             // record 2
inline constexpr FieldPlace TextColour{0, 2};      // record 1
inline constexpr FieldPlace BackColour{2, 2};      // record 1
inline constexpr FieldPlace CatalogName{4, 14};    // record 1
inline constexpr FieldPlace IndexSwitch{0, 2};     // record 2
inline constexpr FieldPlace HandOffMarker{18, 2};  // record 2
}  // namespace settingsrec

// MasterFile (".MDR"): the split of records 1 to 5 and the record numbers.
namespace masterrec {
inline constexpr FieldPlace Word{0, 2};
inline constexpr FieldPlace Eight{2, 8};
inline constexpr FieldPlace Four{10, 4};
inline constexpr FieldPlace Text{0, 14};          // records 7 to 15
inline constexpr FieldPlace SavedEntry{2, 4};     // record 5: MBF single
inline constexpr FieldPlace SavedEntryPad{6, 4};  // record 5: four spaces
inline constexpr int64_t LevelAndCounter = 1;     // LevelCode, LastEntryNumber
inline constexpr int64_t Label1 = 2;              // bytes 10..13
inline constexpr int64_t Label11 = 3;             // bytes 2..9
inline constexpr int64_t Unused4 = 4;
inline constexpr int64_t LastSaved = 5;
inline constexpr int64_t FirstLabelText = 7;  // label 2; record 15 is label 10
}  // namespace masterrec

namespace detail {
// True when the places cover bytes 0..size-1 of a record exactly once.
template <size_t N>
constexpr bool Tiles(const std::array<FieldPlace, N>& places, size_t size) {
    std::array<int, 256> uses{};
    for (const FieldPlace& p : places)
        for (size_t b = p.offset; b < size_t{p.offset} + p.width; ++b)
            if (b < uses.size()) ++uses[b];
    for (size_t b = 0; b < size; ++b)
        if (uses[b] != 1) return false;
    size_t end = 0;
    for (const FieldPlace& p : places) end = end > size_t{p.offset} + p.width ? end : size_t{p.offset} + p.width;
    return end == size;
}
}  // namespace detail

static_assert(detail::Tiles(mainpart::All, MainPartSize));
static_assert(detail::Tiles(investorpart::All, InvestorPartSize));
static_assert(detail::Tiles(detailpart::All, DetailPartSize));

}  // namespace cardcat
