// The keys one entry has in the three index files, taken from its MainPart as
// the save stores them: the first 25 characters of NAME, the first 15 of
// COMPANY and all 8 of NUMBER, trailing spaces included, so every key has
// exactly its file's key length.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "data/Records.h"
#include "index/IndexNames.h"

namespace cardcat {

struct IndexSlotInfo {
    FieldPlace field;        // where the key is taken from in the MainPart
    unsigned keyLength;      // the key length of the slot's index file
    const char* expression;  // the key expression stored in the file's header
};

// Slots in order 1, 2, 3 (IndexNames' suffixes "01", "02", "03"). Every key
// is the start of its field (keyLength <= field.width).
inline constexpr std::array<IndexSlotInfo, kIndexSlots> IndexSlots{{
    {mainpart::Name, 25, "NAME"},
    {mainpart::Company, 15, "COMPANY"},
    {mainpart::Number, 8, "NUMBER"},
}};
static_assert(IndexSlots[0].keyLength <= IndexSlots[0].field.width &&
              IndexSlots[1].keyLength <= IndexSlots[1].field.width &&
              IndexSlots[2].keyLength <= IndexSlots[2].field.width);

// The key of one slot from a field's text: its first keyLength characters,
// padded with spaces when the text is shorter. (Deleting old keys uses this on
// the texts the entry was shown with, all-space keys included.)
std::string SlotKey(int slot, std::string_view fieldText);

// The slot's key from a stored MainPart.
std::string SlotKey(int slot, const MainPart& main);

// True when the key holds nothing but spaces: such a key is never added.
bool KeyIsBlank(std::string_view key);

// The keys the save adds for this MainPart: one per slot, none for a slot
// whose key is all spaces.
std::array<std::optional<std::string>, kIndexSlots> EntryKeys(const MainPart& main);

}  // namespace cardcat
