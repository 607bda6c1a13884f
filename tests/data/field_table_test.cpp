/*
 * Checks the table that ties each entry field to its place on the screen, in the record and in the
 * field grid. One test holds each row against itself, another checks the order of the pages and
 * the lookups by screen row and grid row. The last two pin down particular fields and the width of
 * printed labels. A row that is added or moved has to satisfy all of these together.
 */
#include "data/FieldTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/Labels.h"
#include "data/Records.h"

namespace cardcat {
namespace {

size_t PartSize(RecordPart part) {
    switch (part) {
    case RecordPart::Main: return MainPartSize;
    case RecordPart::Investor: return InvestorPartSize;
    case RecordPart::Detail: return DetailPartSize;
    }
    // Reached only for a value outside the enum. A size of 0 then makes the record bounds check
    // fail for any field with a width.
    return 0;
}

std::string Describe(const FieldDef& f) {
    return "page " + std::to_string(f.page) + " row " + std::to_string(f.screenRow);
}

// Every row must agree with itself: columns, widths, record places, grid rows
// and the label in front of the bracket.
TEST(FieldTableTest, EveryRowIsConsistent) {
    const FieldLabels labels = DefaultLabels();
    for (const FieldDef& f : FieldTable) {
        SCOPED_TRACE(Describe(f));
        EXPECT_EQ(f.lastColumn - f.firstColumn + 1, f.width);
        EXPECT_EQ(f.place.width, f.width);
        EXPECT_LE(f.place.offset + f.place.width, PartSize(f.part));
        // The text starts right after the bracket, or one column later when a dollar sign stands
        // between them. For the value field the bracket is in column 7, the $ in 8 and the text
        // begins in 9.
        EXPECT_EQ(f.firstColumn, f.bracketColumn + (ShowsDollarSign(f) ? 2 : 1));
        EXPECT_LE(f.lastColumn + 1, 80) << "closing bracket off the screen";
        // The label fills the columns from 1 up to the bracket: "VALUE CHANGE " has 13 characters,
        // so its bracket stands in column 14.
        EXPECT_EQ(LabelAsPrinted(f, labels).size(), static_cast<size_t>(f.bracketColumn - 1));
        EXPECT_EQ(f.screenRow % 2, 0);
        // The offsets give the three pages separate rows in one grid. Row 4 of page 1 stays 4, row
        // 8 of page 2 becomes 1 and row 20 of page 3 becomes 29. Screen rows are even, so page 1
        // takes even grid rows and the other pages odd ones.
        const int gridOffset = f.page == 1 ? 0 : f.page == 2 ? -7 : 9;
        EXPECT_EQ(f.gridRow, f.screenRow + gridOffset);
        EXPECT_GT(f.gridRow, 0);
        EXPECT_LT(f.gridRow, FieldGridRows);
        // Label index 0 marks a field with a fixed label; a field has either that or an index into
        // the label texts, not both.
        EXPECT_EQ(f.labelIndex == 0, !f.fixedLabel.empty());
    }
}

TEST(FieldTableTest, PagesHoldTheirFieldsInScreenOrder) {
    // The first count is a filler, so that the page number can be used as the index.
    const int counts[] = {0, 6, 9, 6};
    // Kept outside the page loop so that a grid row shared by two pages is caught too.
    std::set<int> gridRows;
    for (int page = 1; page <= 3; ++page) {
        const auto fields = FieldsOfPage(page);
        ASSERT_EQ(fields.size(), static_cast<size_t>(counts[page]));
        int previousRow = 0;
        for (const FieldDef& f : fields) {
            EXPECT_EQ(f.page, page);
            EXPECT_GT(f.screenRow, previousRow);
            previousRow = f.screenRow;
            EXPECT_TRUE(gridRows.insert(f.gridRow).second) << "grid row " << f.gridRow << " used twice";
            // Addresses are compared: the lookups must return the table's own row, not an equal
            // copy.
            EXPECT_EQ(FieldAt(page, f.screenRow), &f);
            EXPECT_EQ(FieldByGridRow(f.gridRow), &f);
        }
    }
    EXPECT_TRUE(FieldsOfPage(0).empty());
    EXPECT_TRUE(FieldsOfPage(4).empty());
    // A row without a field gives a null pointer, whether it is an odd row or an even one the page
    // leaves empty.
    EXPECT_EQ(FieldAt(1, 5), nullptr);
    EXPECT_EQ(FieldAt(2, 4), nullptr);
    EXPECT_EQ(FieldAt(3, 22), nullptr);
    EXPECT_EQ(FieldByGridRow(2), nullptr);
    EXPECT_EQ(FieldByGridRow(0), nullptr);
}

TEST(FieldTableTest, PlacesThatAreEasyToGetWrong) {
    const FieldDef* rookie = FieldAt(2, 18);  // sixth on the screen, stored after the status word
    ASSERT_NE(rookie, nullptr);
    EXPECT_EQ(rookie->labelIndex, 7);
    EXPECT_EQ(rookie->part, RecordPart::Investor);
    EXPECT_EQ(rookie->place, investorpart::Rookie);
    EXPECT_EQ(rookie->place.offset, 167);

    const FieldDef* value = FieldAt(1, 14);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(ShowsDollarSign(*value));
    EXPECT_EQ(value->bracketColumn + 1, 8) << "the $ stands in column 8";
    EXPECT_EQ(value->place, mainpart::Value);
    for (const FieldDef& f : FieldTable)
        if (&f != value) {
            EXPECT_FALSE(ShowsDollarSign(f)) << Describe(f);
        }

    const FieldDef* name = FieldByGridRow(4);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->fixedLabel, "NAME ");
    EXPECT_EQ(name->place, mainpart::Name);
    EXPECT_EQ(FieldByGridRow(29)->place, detailpart::Note2);
    EXPECT_EQ(FieldByGridRow(1)->place, investorpart::Team);
}

TEST(FieldTableTest, RenamedLabelsKeepTheirWidth) {
    FieldLabels labels = DefaultLabels();
    labels.text[1] = "MEMO";
    labels.text[2] = "CLB";          // shorter: padded
    labels.text[4] = "AUTOGRAPHED";  // longer: cut
    labels.text[11] = "X";
    EXPECT_EQ(LabelAsPrinted(*FieldAt(1, 12), labels), "MEMO ");
    EXPECT_EQ(LabelAsPrinted(*FieldAt(2, 8), labels), "CLB  ");
    // The label keeps five characters and the space before the bracket. Printing all of
    // "AUTOGRAPHED" would push the bracket and the field out of their columns.
    EXPECT_EQ(LabelAsPrinted(*FieldAt(2, 12), labels), "AUTOG ");
    EXPECT_EQ(LabelAsPrinted(*FieldAt(3, 20), labels), "X        ");
    EXPECT_EQ(LabelAsPrinted(*FieldAt(3, 20), DefaultLabels()), " NOTE-2  ");
    EXPECT_EQ(LabelAsPrinted(*FieldAt(3, 12), labels), "VALUE CHANGE ");
}

}  // namespace
}  // namespace cardcat
