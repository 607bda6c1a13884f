/*
 * Checks how a signed code becomes a level, a display name and two page flags. Names and pages
 * change at different codes: the name at 2, 4 and 6, page 2 at 3 and page 3 at 5, so the flags
 * cannot be worked out from the level. The second test holds the named code constants to the same
 * limits.
 */
#include "data/Level.h"

#include <gtest/gtest.h>

#include <climits>
#include <string_view>

namespace cardcat {
namespace {

TEST(LevelTest, ClassifiesByThresholdsAndTestsPagesOnTheCode) {
    struct Case {
        int code;
        Level level;
        std::string_view name;
        bool page2, page3;
    };
    const Case cases[] = {
        {INT16_MIN, Level::Collector, "COLLECTOR", false, false},
        {-3, Level::Collector, "COLLECTOR", false, false},
        {0, Level::Collector, "COLLECTOR", false, false},  // a new catalog
        {1, Level::Collector, "COLLECTOR", false, false},
        {2, Level::Investor, "INVESTOR", false, false},  // INVESTOR, yet no page 2
        {3, Level::Investor, "INVESTOR", true, false},
        {4, Level::Detail, "DETAIL", true, false},  // DETAIL, yet no page 3
        {5, Level::Detail, "DETAIL", true, true},
        {6, Level::NotSet, "NOT SET", true, true},
        {7, Level::NotSet, "NOT SET", true, true},
        {INT16_MAX, Level::NotSet, "NOT SET", true, true},
    };
    for (const Case& c : cases) {
        const LevelInfo info = ClassifyLevel(c.code);
        EXPECT_EQ(info.level, c.level) << c.code;
        EXPECT_EQ(info.name, c.name) << c.code;
        EXPECT_EQ(info.page2, c.page2) << c.code;
        EXPECT_EQ(info.page3, c.page3) << c.code;
    }
}

// Landing in the right band is not enough: a LevelCodeInvestor of 2 would pass the level check but
// fail page2, and a LevelCodeDetail of 4 would fail page3.
TEST(LevelTest, StoredCodesClassifyAsTheirLevels) {
    EXPECT_EQ(ClassifyLevel(LevelCodeCollector).level, Level::Collector);
    EXPECT_EQ(ClassifyLevel(LevelCodeInvestor).level, Level::Investor);
    EXPECT_TRUE(ClassifyLevel(LevelCodeInvestor).page2);
    EXPECT_EQ(ClassifyLevel(LevelCodeDetail).level, Level::Detail);
    EXPECT_TRUE(ClassifyLevel(LevelCodeDetail).page3);
}

}  // namespace
}  // namespace cardcat
