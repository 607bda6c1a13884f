// Small catalogs for the utilities tests, written byte by byte, and the order
// their keys must have in the index files, worked out independently of the
// build.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/Records.h"
#include "support/TestFiles.h"

namespace cardcat::test {

struct CardRow {
    std::string name, company, number;
    int16_t status = StatusActive;
};

inline MainPart MainRecord(const CardRow& row) {
    MainPart m{};
    std::fill(m.begin(), m.end(), ' ');
    auto put = [&](FieldPlace f, const std::string& text) {
        std::memcpy(m.data() + f.offset, text.data(), std::min<size_t>(text.size(), f.width));
    };
    put(mainpart::Name, row.name);
    put(mainpart::Company, row.company);
    put(mainpart::Number, row.number);
    m[mainpart::Status.offset] = static_cast<uint8_t>(row.status & 0xFF);
    m[mainpart::Status.offset + 1] = static_cast<uint8_t>((row.status >> 8) & 0xFF);
    return m;
}

inline void WriteCatalog(const std::filesystem::path& file, const std::vector<CardRow>& rows) {
    std::vector<uint8_t> bytes;
    for (const CardRow& row : rows) {
        const MainPart m = MainRecord(row);
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    WriteBytes(file, bytes);
}

// (key, entry number) of one slot in index order: the active entries' keys cut
// or padded to `width`, all-space keys left out, ordered by unsigned bytes and
// then by entry number.
inline std::vector<std::pair<std::string, double>> ExpectedKeys(const std::vector<CardRow>& rows, int slot) {
    static constexpr std::array<size_t, 3> kWidth{25, 15, 8};
    std::vector<std::pair<std::string, double>> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].status != StatusActive) continue;
        const std::string& field = slot == 0 ? rows[i].name : slot == 1 ? rows[i].company : rows[i].number;
        std::string key = field.substr(0, kWidth[slot]);
        key.resize(kWidth[slot], ' ');
        if (key.find_first_not_of(' ') == std::string::npos) continue;
        out.emplace_back(key, static_cast<double>(i + 1));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    return out;
}

// A catalog of `count` entries with many equal names and companies, some
// deleted or empty entries, blank fields and characters above 127.
inline std::vector<CardRow> MixedCatalog(int count, uint32_t seed = 7) {
    static const char* kNames[] = {"MANTLE, MICKEY",
                                   "AARON, HANK",
                                   "RUTH, BABE",
                                   "WAGNER, HONUS",
                                   "MAYS, WILLIE",
                                   "CLEMENTE, ROBERTO",
                                   "\x9A"
                                   "BER, KARL",
                                   "",
                                   "WILLIAMS, TED SPLENDID SPLINTER",
                                   "WILLIAMS, TED SPLENDID SPLINTERS"};
    static const char* kCompanies[] = {"TOPPS", "FLEER", "DONRUSS", "UPPER DECK", "BOWMAN", "", "SCORE"};
    std::vector<CardRow> rows;
    uint32_t x = seed;
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return (x >> 16) & 0x7FFF;
    };
    for (int i = 0; i < count; ++i) {
        CardRow r;
        r.name = kNames[next() % 10];
        r.company = kCompanies[next() % 7];
        const unsigned n = next() % 400;
        r.number = n < 20 ? "" : std::to_string(n);
        const unsigned s = next() % 20;
        r.status = s == 0 ? StatusDeleted : s == 1 ? StatusNone : s == 2 ? int16_t{3} : StatusActive;
        rows.push_back(r);
    }
    return rows;
}

}  // namespace cardcat::test
