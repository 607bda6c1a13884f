// Catalogs with real index files for the flow tests of the index set, and
// the check that the three files are sound and hold exactly the catalog's
// keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/Bytes.h"
#include "data/Level.h"
#include "data/Records.h"
#include "index/IndexEngine.h"
#include "index/IndexKeys.h"
#include "platform/ScriptedTerminal.h"
#include "support/Flow.h"
#include "support/FormFiles.h"

namespace cardcat::test {

struct CardEntry {
    std::string name, company, number;
    int16_t status = StatusActive;
    std::string year = "", note = "", value = "";
    std::string team = "", location = "";  // a page-2 and a page-3 field, for the levels that have them
};

using IndexEntries = std::vector<std::pair<std::string, int64_t>>;

// Settings naming `catalog` ("CARDS.DAT") with the index switch on or off.
inline std::vector<uint8_t> SettingsBytes(const std::string& catalog, bool indexOn) {
    std::vector<uint8_t> bms(2 * SettingsRecordSize, 0);
    SetWord(bms, 0, 7);
    SetWord(bms, 2, 0);
    SetText(bms, FieldPlace{4, 14}, catalog);
    SetWord(bms, SettingsRecordSize, indexOn ? 1 : 0);
    return bms;
}

inline std::vector<uint8_t> CatalogOf(const std::vector<CardEntry>& entries) {
    std::vector<uint8_t> out;
    for (const CardEntry& e : entries) {
        MainPart rec{};
        SetText(rec, mainpart::Year, e.year);
        SetText(rec, mainpart::Note, e.note);
        SetText(rec, mainpart::Value, e.value);
        SetText(rec, mainpart::Name, e.name);
        SetText(rec, mainpart::Company, e.company);
        SetText(rec, mainpart::Number, e.number);
        SetWord(rec, mainpart::Status.offset, e.status);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// The companion files' records: TEAM and LOCATION filled, every other field
// blank.
inline std::vector<uint8_t> InvestorFileOf(const std::vector<CardEntry>& entries) {
    std::vector<uint8_t> out;
    for (const CardEntry& e : entries) {
        InvestorPart rec{};
        for (FieldPlace p : investorpart::All) SetText(rec, p, "");
        SetText(rec, investorpart::Team, e.team);
        SetWord(rec, investorpart::Status.offset, e.status);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}
inline std::vector<uint8_t> DetailFileOf(const std::vector<CardEntry>& entries) {
    std::vector<uint8_t> out;
    for (const CardEntry& e : entries) {
        DetailPart rec{};
        for (FieldPlace p : detailpart::All) SetText(rec, p, "");
        SetText(rec, detailpart::Location, e.location);
        SetWord(rec, detailpart::Status.offset, e.status);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// The keys the catalog's entries have in slot 1..3, as (key, entry), in no
// particular order; entries never written (status 0) have none.
inline IndexEntries CatalogKeys(const std::vector<uint8_t>& dat, int slot) {
    IndexEntries out;
    for (int64_t n = 1; static_cast<size_t>(n) * MainPartSize <= dat.size(); ++n) {
        const MainPart main = MainOf(dat, n);
        if (GetWord(main, mainpart::Status.offset) == 0) continue;
        std::string key = SlotKey(slot - 1, main);
        if (!KeyIsBlank(key)) out.emplace_back(std::move(key), n);
    }
    return out;
}

// An empty index of slot 1..3 made by the engine, with `keyLength` (the
// slot's own when 0).
inline void CreateSlotIndex(const std::filesystem::path& file, int slot, int keyLength = 0) {
    const IndexSlotInfo& info = IndexSlots[slot - 1];
    int status = -1;
    IndexEngine::CreateIndex(status, file.string(), kNdxIndexType,
                             keyLength ? keyLength : static_cast<int>(info.keyLength), false, info.expression);
    ASSERT_EQ(status, 0) << file;
}

inline void AddEntries(const std::filesystem::path& file, const IndexEntries& entries) {
    IndexEngine engine;
    int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;
    engine.OpenIndex(handle, status, file.string(), type, 0, expression, keyLength, keyType, 0);
    ASSERT_EQ(status, 0) << file;
    for (const auto& [key, entry] : entries) {
        engine.AddKey(handle, status, key, static_cast<double>(entry));
        ASSERT_EQ(status, 0) << key;
    }
    engine.CloseIndex(handle, status);
}

// Every entry of an index file in key order, after CheckIndex found it sound.
inline IndexEntries ReadIndex(const std::filesystem::path& file) {
    IndexEntries out;
    IndexEngine engine;
    int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;
    engine.OpenIndex(handle, status, file.string(), type, 0, expression, keyLength, keyType, 0);
    EXPECT_EQ(status, 0) << file;
    if (status != 0) return out;
    IndexCheckReport report;
    engine.CheckIndex(handle, status, report);
    EXPECT_EQ(status, 0);
    for (const std::string& p : report.problems) ADD_FAILURE() << file << ": " << p;
    std::string key;
    double record = 0;
    for (engine.FindKey(handle, status, key, record, FindMode::Top); status == 0;
         engine.FindKey(handle, status, key, record, FindMode::Next))
        out.emplace_back(key, static_cast<int64_t>(record));
    EXPECT_EQ(status, KeyStatusCode::NoMoreEntries) << file;
    engine.CloseIndex(handle, status);
    return out;
}

inline std::filesystem::path SlotFile(const std::filesystem::path& dir, const std::string& base6, int slot) {
    return dir / (base6 + "0" + std::to_string(slot) + ".NDX");
}

// A catalog CARDS.DAT of `entries` at the level (COLLECTOR unless given)
// with its three index files holding exactly its keys (unless `indexes` is
// false), and settings with the index switch as given.
inline void WriteIndexedCatalog(Flow& f, const std::vector<CardEntry>& entries, bool indexOn = true,
                                bool indexes = true, int16_t levelCode = LevelCodeCollector) {
    f.WriteFile("CARDCAT.BMS", SettingsBytes("CARDS.DAT", indexOn));
    f.WriteFile("CARDS.MDR", MasterFileBytes(levelCode, static_cast<double>(entries.size())));
    const auto dat = CatalogOf(entries);
    f.WriteFile("CARDS.DAT", dat);
    const LevelInfo level = ClassifyLevel(levelCode);
    if (level.page2) f.WriteFile("CARDS.DA2", InvestorFileOf(entries));
    if (level.page3) f.WriteFile("CARDS.DA3", DetailFileOf(entries));
    if (!indexes) return;
    for (int slot = 1; slot <= 3; ++slot) {
        CreateSlotIndex(SlotFile(f.dir.Path(), "CARDSX", slot), slot);
        AddEntries(SlotFile(f.dir.Path(), "CARDSX", slot), CatalogKeys(dat, slot));
    }
}

// The three files of CARDS.DAT are sound and hold the catalog's keys, no
// more and no fewer.
inline void ExpectIndexesAgree(const Flow& f, const std::string& catalog = "CARDS.DAT",
                               const std::string& base6 = "CARDSX") {
    const auto dat = f.FileBytes(catalog);
    for (int slot = 1; slot <= 3; ++slot) {
        IndexEntries have = ReadIndex(SlotFile(f.dir.Path(), base6, slot));
        IndexEntries want = CatalogKeys(dat, slot);
        std::sort(have.begin(), have.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(have, want) << "slot " << slot;
    }
}

// The scripted keys, with something done to the program just before the
// n-th key is read.
class HookTerminal final : public Terminal {
public:
    HookTerminal(const KeySeq& keys, uint64_t at, std::function<void()> hook) : at_(at), hook_(std::move(hook)) {
        script_.Feed(keys);
    }
    std::optional<Key> Poll(Screen& screen) override { return script_.Poll(screen); }
    Key Wait(Screen& screen) override {
        if (++waits_ == at_) hook_();
        return script_.Wait(screen);
    }

private:
    ScriptedTerminal script_;
    uint64_t at_, waits_ = 0;
    std::function<void()> hook_;
};

}  // namespace cardcat::test
