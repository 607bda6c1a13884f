// State of the card form shared by every form screen (entry, edit, search).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ScreenMode.h"

namespace cardcat {

// The characters typed into the form, by grid row (0..29) and screen column
// (1..80). A cell is empty (nothing typed since it was cleared) or holds one
// byte; reading a field joins its cells and skips the empty ones.
class FieldGrid {
public:
    static constexpr int Rows = 30;
    static constexpr int Columns = 80;

    FieldGrid() { ClearAll(); }

    bool IsEmpty(int row, int col) const { return cell(row, col) < 0; }
    uint8_t Get(int row, int col) const { return static_cast<uint8_t>(cell(row, col)); }
    void Set(int row, int col, uint8_t ch) {
        if (InRange(row, col)) cells_[row][col] = ch;
    }
    // Cells col, col + 1, ... of a row set to the bytes of `text`; the part
    // outside the grid is dropped.
    void SetRun(int row, int col, std::string_view text) {
        if (row < 0 || row >= Rows || col < 1) return;
        const size_t n = std::min(text.size(), static_cast<size_t>(Columns - col + 1 > 0 ? Columns - col + 1 : 0));
        int16_t* cell = &cells_[row][col];
        for (size_t i = 0; i < n; ++i) cell[i] = static_cast<uint8_t>(text[i]);
    }
    void Clear(int row, int col) {
        if (InRange(row, col)) cells_[row][col] = -1;
    }
    void ClearAll() {
        for (auto& r : cells_) r.fill(-1);
    }
    // The cells of columns first..last of a row joined, empty cells adding nothing.
    std::string Join(int row, int first, int last) const {
        std::string out;
        for (int c = first; c <= last; ++c)
            if (!IsEmpty(row, c)) out.push_back(static_cast<char>(Get(row, c)));
        return out;
    }

private:
    static bool InRange(int row, int col) { return row >= 0 && row < Rows && col >= 1 && col <= Columns; }
    int16_t cell(int row, int col) const { return InRange(row, col) ? cells_[row][col] : int16_t{-1}; }
    std::array<std::array<int16_t, Columns + 1>, Rows> cells_{};
};

// The entries the RunningTotal has counted since its last reset, one bit per
// entry number: an entry adds its VALUE once however often it is shown, and
// a million-entry catalog costs 125 KiB at most.
class CountedEntries {
public:
    // Marks entry n counted; false when it was counted already.
    bool Count(int64_t n) {
        if (n < 1) return true;
        const auto word = static_cast<size_t>(n / 64);
        const uint64_t bit = uint64_t{1} << (n % 64);
        if (word >= words_.size()) words_.resize(word + 1, 0);
        if (words_[word] & bit) return false;
        words_[word] |= bit;
        return true;
    }
    bool Has(int64_t n) const {
        const auto word = static_cast<size_t>(n / 64);
        return n >= 1 && word < words_.size() && (words_[word] >> (n % 64) & 1) != 0;
    }
    void Clear() { words_.clear(); }

private:
    std::vector<uint64_t> words_;
};

struct Form {
    cardcat::ScreenMode ScreenMode = cardcat::ScreenMode::Entry;
    // Entry numbers are whole numbers; the stored counters are exact up to
    // 16,777,216 entries.
    int64_t CurrentEntry = 1;
    int64_t EntryCount = 0;
    int64_t CopySource = 0;  // 0: the entry just before CurrentEntry

    FieldGrid grid;
    std::array<std::string, FieldGrid::Rows> FieldText{};  // as last shown by LoadEntry
    std::array<std::string, 3> PreviousKeys{};             // NAME, COMPANY, NUMBER
    std::array<bool, 4> PagePainted{};                     // index 1..3
    int CurrentPage = 1;
    // The field editor's cursor.
    int CursorRow = 4;
    int CursorCol = 7;
    std::string Title = " INFORMATION ENTRY SCREEN ";
    double RunningTotal = 0;
    CountedEntries TotalCounted;  // the entries in RunningTotal

    void ClearPagePainted() { PagePainted = {}; }
    // The total starts again from 0 and from no entry counted.
    void ResetRunningTotal() {
        RunningTotal = 0;
        TotalCounted.Clear();
    }
};

}  // namespace cardcat
