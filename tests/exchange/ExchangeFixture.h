// Small catalogs written byte by byte for the exchange tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/Bytes.h"
#include "data/FieldTable.h"
#include "data/Mbf.h"
#include "data/Records.h"
#include "exchange/Exchange.h"
#include "support/TestFiles.h"

namespace cardcat::test {

// One entry: the text of each field by its index in FieldTable, and the
// main status.
struct TestEntry {
    std::map<int, std::string> text;  // FieldTable index -> code page 437 text
    int16_t status = StatusActive;
};

// FieldTable indexes.
namespace fld {
inline constexpr int Name = 0, Company = 1, Number = 2, Year = 3, Note = 4, Value = 5, Team = 6, Set = 7, Other = 8,
                     Condition = 9, Update = 10, Rookie = 11, Error = 12, ShortPrinted = 13, WantedAvail = 14,
                     Location = 15, ValueChange = 16, Hot = 17, Cold = 18, Note1 = 19, Note2 = 20;
}

// Writes a catalog "CARDS.DAT" (or `name`) at a level into `dir`: the
// settings file naming it, the master file with level, counter and labels,
// and the record files the level uses, each part saved with status 2 and
// text padded with spaces.
inline void WriteCatalog(const std::filesystem::path& dir, int16_t levelCode, const std::vector<TestEntry>& entries,
                         const std::map<int, std::string>& labels = {}, const std::string& name = "CARDS",
                         bool indexSwitch = false, std::optional<int64_t> lastEntry = std::nullopt) {
    RecordImage bms(SettingsRecordSize, 2);
    std::string stored = name + ".DAT";
    stored.resize(14, ' ');
    bms.PutText(1, 0, std::string("\x07\x00\x00\x00", 4)).PutText(1, 4, stored);
    if (indexSwitch) bms.Put(2, 0, {1, 0});
    WriteBytes(dir / "CARDCAT.BMS", bms.bytes());

    RecordImage mdr(MasterRecordSize, 15);
    mdr.Put(1, 0, {static_cast<uint8_t>(levelCode), 0});
    const auto counter =
        DoubleToMbfDouble(static_cast<double>(lastEntry.value_or(static_cast<int64_t>(entries.size()))));
    mdr.Put(1, 2, std::vector<uint8_t>(counter.begin(), counter.end()));
    for (const auto& [index, text] : labels) {
        if (index == 1)
            mdr.PutText(2, 10, text);
        else if (index == 11)
            mdr.PutText(3, 2, text);
        else
            mdr.PutText(static_cast<size_t>(masterrec::FirstLabelText + index - 2), 0, text);
    }
    WriteBytes(dir / (name + ".MDR"), mdr.bytes());

    const LevelInfo level = ClassifyLevel(levelCode);
    std::vector<uint8_t> dat, da2, da3;
    for (const TestEntry& e : entries) {
        MainPart m;
        m.fill(' ');
        std::fill(m.begin() + 34, m.begin() + 39, uint8_t{0});
        SetWord(m, mainpart::Status.offset, e.status);
        InvestorPart inv;
        inv.fill(' ');
        SetWord(inv, investorpart::Status.offset, StatusActive);
        DetailPart det;
        det.fill(' ');
        SetWord(det, detailpart::Status.offset, StatusActive);
        for (const auto& [index, text] : e.text) {
            const FieldDef& f = FieldTable[static_cast<size_t>(index)];
            std::span<uint8_t> rec = f.part == RecordPart::Main       ? std::span<uint8_t>(m)
                                     : f.part == RecordPart::Investor ? std::span<uint8_t>(inv)
                                                                      : std::span<uint8_t>(det);
            SetText(rec, f.place, text);
        }
        dat.insert(dat.end(), m.begin(), m.end());
        da2.insert(da2.end(), inv.begin(), inv.end());
        da3.insert(da3.end(), det.begin(), det.end());
    }
    WriteBytes(dir / (name + ".DAT"), dat);
    if (level.page2) WriteBytes(dir / (name + ".DA2"), da2);
    if (level.page3) WriteBytes(dir / (name + ".DA3"), da3);
}

// An empty catalog at a level: settings and master file only.
inline void WriteEmptyCatalog(const std::filesystem::path& dir, int16_t levelCode, const std::string& name = "CARDS") {
    WriteCatalog(dir, levelCode, {}, {}, name);
    std::filesystem::remove(dir / (name + ".DAT"));
    std::filesystem::remove(dir / (name + ".DA2"));
    std::filesystem::remove(dir / (name + ".DA3"));
}

inline exchange::StoredCatalog Load(const std::filesystem::path& dir) {
    exchange::StoredCatalog cat;
    std::string why;
    EXPECT_TRUE(exchange::LoadCatalog(PathResolver(dir), cat, why)) << why;
    return cat;
}

// Every file of a folder with its bytes.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
}

inline std::string ReadString(const std::filesystem::path& file) {
    auto b = ReadBytes(file);
    return {b.begin(), b.end()};
}

// Runs `command` with the shell in `dir`; the exit status of the last
// program of the pipeline (-1 when it did not exit).
inline int RunIn(const std::filesystem::path& dir, const std::string& command) {
    const std::string line = "cd '" + dir.string() + "' && " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The level codes the catalog program stores.
inline constexpr std::array<int16_t, 3> AllLevels{LevelCodeCollector, LevelCodeInvestor, LevelCodeDetail};

}  // namespace cardcat::test
