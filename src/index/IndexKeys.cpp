/*
 * Cuts fixed-length index keys from a stored record or a loose field text, both through one
 * cut-and-pad step.
 */
#include "index/IndexKeys.h"

namespace cardcat {

std::string SlotKey(int slot, std::string_view fieldText) {
    const unsigned length = IndexSlots[slot].keyLength;
    std::string key(fieldText.substr(0, length));
    key.resize(length, ' ');
    return key;
}

std::string SlotKey(int slot, const MainPart& main) {
    const FieldPlace f = IndexSlots[slot].field;
    // The explicit width keeps a zero byte in the field from ending the text early.
    return SlotKey(slot, std::string_view(reinterpret_cast<const char*>(main.data()) + f.offset, f.width));
}

bool KeyIsBlank(std::string_view key) { return key.find_first_not_of(' ') == std::string_view::npos; }

std::array<std::optional<std::string>, kIndexSlots> EntryKeys(const MainPart& main) {
    std::array<std::optional<std::string>, kIndexSlots> keys;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        std::string key = SlotKey(slot, main);
        // A blank key leaves its element empty, so array positions still match slots.
        if (!KeyIsBlank(key)) keys[slot] = std::move(key);
    }
    return keys;
}

}  // namespace cardcat
