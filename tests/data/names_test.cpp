#include "data/Names.h"

#include <gtest/gtest.h>

#include <string>

namespace cardcat {
namespace {

TEST(NamesTest, CompanionNamesReplaceTheExtensionAfterTheFirstDot) {
    struct Case {
        std::string stored;
        std::string catalog, investor, detail, master, base;
    };
    const Case cases[] = {
        {"CARDS.DAT     ", "CARDS.DAT", "CARDS.DA2", "CARDS.DA3", "CARDS.MDR", "CARDS"},
        {"CARDS.DAT", "CARDS.DAT", "CARDS.DA2", "CARDS.DA3", "CARDS.MDR", "CARDS"},
        {"A:COINS.DAT   ", "A:COINS.DAT", "A:COINS.DA2", "A:COINS.DA3", "A:COINS.MDR", "A:COINS"},
        {"SAMPLE.DAT    ", "SAMPLE.DAT", "SAMPLE.DA2", "SAMPLE.DA3", "SAMPLE.MDR", "SAMPLE"},
        {"AB.D          ", "AB.D", "AB.DA2", "AB.DA3", "AB.MDR", "AB"},  // extension completed
        {"AB.           ", "AB.", "AB.DA2", "AB.DA3", "AB.MDR", "AB"},
        {"AB.DATX       ", "AB.DATX", "AB.DA2X", "AB.DA3X", "AB.MDRX", "AB"},  // the rest stays
        {"A.B.C         ", "A.B.C", "A.DA2", "A.DA3", "A.MDR", "A"},           // the first "."
        {"MY CARDS.DAT  ", "MY CARDS.DAT", "MY CARDS.DA2", "MY CARDS.DA3", "MY CARDS.MDR", "MY CARDS"},
        {"COINS         ", "COINS", "COINS.DA2", "COINS.DA3", "COINS.MDR", "COINS"},  // no "."
        {"ABCDEFGHIJKLMN.DAT", "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN.DA2", "ABCDEFGHIJKLMN.DA3", "ABCDEFGHIJKLMN.MDR",
         "ABCDEFGHIJKLMN"},  // only 14 characters count
        {std::string("SET.DAT\0\0\0\0\0\0\0", 14), "SET.DAT", "SET.DA2", "SET.DA3", "SET.MDR", "SET"},
    };
    for (const Case& c : cases) {
        const CatalogNames n = DeriveNames(c.stored);
        EXPECT_EQ(n.CatalogName, c.catalog) << '"' << c.stored << '"';
        EXPECT_EQ(n.InvestorFile, c.investor) << '"' << c.stored << '"';
        EXPECT_EQ(n.DetailFile, c.detail) << '"' << c.stored << '"';
        EXPECT_EQ(n.MasterFile, c.master) << '"' << c.stored << '"';
        EXPECT_EQ(n.CatalogBaseName, c.base) << '"' << c.stored << '"';
    }
}

TEST(NamesTest, UnusableCharactersOrNoNameAtAllFallBackToCardsDat) {
    const std::string fallbacks[] = {
        "COINS\x81.DAT   ",             // code 129
        "COINS.DA\xFF    ",             // code 255
        std::string(13, ' ') + "\xE9",  // code 233 in the 14th position
        "C\x80.DAT",                    // code 128
        "A\x1b[2JB.DAT",                // ESC: a terminal's control sequence
        "A\nB.DAT",                     // LF
        "A\aB.DAT",                     // BEL
        "AB\b.DAT",                     // BS
        "A\x7F.DAT",                    // DEL
        std::string("A\0B.DAT", 7),     // a zero byte inside
        "A/B.DAT",                      // would leave the drive's folder
        "A:..\\X.DAT",
        "              ",
        "",
    };
    for (const std::string& stored : fallbacks) {
        const CatalogNames n = DeriveNames(stored);
        EXPECT_EQ(n.CatalogName, "CARDS.DAT") << stored;
        EXPECT_EQ(n.InvestorFile, "CARDS.DA2") << stored;
        EXPECT_EQ(n.DetailFile, "CARDS.DA3") << stored;
        EXPECT_EQ(n.MasterFile, "CARDS.MDR") << stored;
        EXPECT_EQ(n.CatalogBaseName, "CARDS") << stored;
    }
    // Every printable character else stays, spaces inside the name too.
    EXPECT_EQ(DeriveNames("A:MY ~!@#.DAT").CatalogName, "A:MY ~!@#.DAT");
    // Past the 14th position nothing is looked at.
    EXPECT_EQ(DeriveNames("COINS.DAT     \xFF").CatalogName, "COINS.DAT");
}

TEST(NamesTest, TypedNameRules) {
    struct Case {
        std::string typed;
        bool valid;
    };
    const Case cases[] = {
        {"COINS", true},
        {"A:COINS", true},
        {"A:BASEBALL", true},     // 10 with a drive
        {"A:BASEBALL90", false},  // 11
        {"BASEBALL", true},       // 8
        {"BASEBALLS", false},     // 9
        {"CARDS90", false},       // digit 9
        {"CARDS00", true},        // the digit 0 passes
        {"CARD1", false},
        {"MY.CARDS", false},
        {"COINS.", false},
        {"AB:CDEFGHI", false},  // ":" only counts as a drive in the second place
        {"X", true},
        {"", false},
        {"A/B", false},  // would leave the drive's folder
        {"A:..\\X", false},
        {"A\tB", false},
        {std::string("AB\0C", 4), false},
        {"cards", true},
        {"A\x1b[2J", false},  // control codes, DEL and codes from 128 on, as in a stored name
        {"AB\x7F", false},
        {"\x80"
         "B",
         false},
        {"CAF\x90", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TypedCatalogNameIsValid(c.typed), c.valid) << '"' << c.typed << '"';
}

}  // namespace
}  // namespace cardcat
