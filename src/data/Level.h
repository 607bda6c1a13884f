// The catalog's level, from the LevelCode word of its master file.
//
//   LevelCode    Level      LevelName    pages   files in use
//   below 2      Collector  "COLLECTOR"  1       catalog
//   2 or 3       Investor   "INVESTOR"   1, 2    catalog, ".DA2"
//   4 or 5       Detail     "DETAIL"     1-3     catalog, ".DA2", ".DA3"
//   6 and above  NotSet     "NOT SET"    1-3     as Detail
//
// The level is classified by thresholds, but every level-dependent decision
// is one of two tests of the code itself: page 2 exists above 2, page 3 above
// 4. So code 2 is INVESTOR without page 2, and code 4 DETAIL without page 3.
// The program stores only 1, 3 and 5; other values come from other writers.
#pragma once

#include <cstdint>
#include <string_view>

namespace cardcat {

enum class Level { Collector, Investor, Detail, NotSet };

struct LevelInfo {
    Level level;
    std::string_view name;  // LevelName
    bool page2;             // LevelCode > 2
    bool page3;             // LevelCode > 4
};

// The codes the level selection stores.
inline constexpr int16_t LevelCodeCollector = 1;
inline constexpr int16_t LevelCodeInvestor = 3;
inline constexpr int16_t LevelCodeDetail = 5;

constexpr LevelInfo ClassifyLevel(int levelCode) {
    const bool page2 = levelCode > 2, page3 = levelCode > 4;
    if (levelCode < 2) return {Level::Collector, "COLLECTOR", page2, page3};
    if (levelCode < 4) return {Level::Investor, "INVESTOR", page2, page3};
    if (levelCode < 6) return {Level::Detail, "DETAIL", page2, page3};
    return {Level::NotSet, "NOT SET", page2, page3};
}

}  // namespace cardcat
