// The listing by entry number: its prompts, what it lists to each device,
// and the keys that pause and end it.
#include "screens/RangeListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Printer.h"
#include "report/Report.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::FormFixture;

std::string P(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// Entry n's one-line text, as the listing prints it.
std::string LineOf(int n) {
    return P("PLAYER " + std::to_string(n), 30) + " - " + P("TOPPS", 20) + " - " + P(std::to_string(n), 8) + " - " +
           P("1990", 6) + "\r\n";
}

class ListingTest : public ::testing::Test {
protected:
    FormFixture f;
    FakePrinter* printer = nullptr;

    // 20 entries; 6 and 7 deleted, 8 never written (status 0).
    void SetUp() override {
        auto fake = std::make_unique<FakePrinter>();
        printer = fake.get();
        f.app.printer = std::move(fake);
        for (int n = 1; n <= 20; ++n) {
            if (n == 8) continue;
            test::EntryFields e{"PLAYER " + std::to_string(n), "TOPPS", std::to_string(n), "1990", "", "2.50"};
            if (n == 6 || n == 7) e.status = StatusDeleted;
            f.WriteMain(n, test::MakeMain(e));
        }
        f.WriteMain(8, MainPart{});
        f.app.form.EntryCount = 20;
        f.app.form.ScreenMode = ScreenMode::Search;
        f.app.form.Title = " PRINT / SEARCH SCREEN ";
        ShowPage1(f.app);
    }

    // Runs the listing on `keys`; the place it ended at, or nothing when it
    // waited for a key the script did not have.
    std::optional<Place> List(const KeySeq& keys) {
        f.Keys(keys);
        try {
            return ListByRange(f.app);
        } catch (const ScriptEnd&) {
            return std::nullopt;
        } catch (const Jump& j) {
            return j.to;
        }
    }
    std::string Doc(const std::string& name) const {
        const std::vector<uint8_t> b = f.FileBytes(name);
        return {b.begin(), b.end()};
    }
};

TEST_F(ListingTest, ListsTheRangeInOrderWhateverTheStatusToEachDevice) {
    f.app.search.OutputMode = output::LineCp;
    EXPECT_EQ(List(Script("5", key::Enter, "8", key::Enter, "x")), Place::SearchScreenReset);
    EXPECT_EQ(printer->All(), LineOf(5) + LineOf(6) + LineOf(7) + P("", 30) + " - " + P("", 20) + " - " + P("", 8) +
                                  " - " + P("", 6) + "\r\n")
        << "deleted and empty entries too; no heading, no total, no form feed";
    EXPECT_EQ(printer->jobs.size(), 1u) << "the listing is one print run";
    EXPECT_EQ(f.Shown(16, 48, 14), "END OF LISTING");
    EXPECT_EQ(f.Shown(1, 60, 18), "LISTING:         8");
    EXPECT_EQ(f.app.form.RunningTotal, 0) << "the total is not carried into the search screen";

    // DISK: the report file is chosen after the prompts; it holds the blocks.
    f.app.search.OutputMode = output::Disk;
    EXPECT_EQ(List(Script("3", key::Enter, "3", key::Enter, "LIST", key::Enter, "x")), Place::SearchScreenReset);
    EXPECT_EQ(Doc("LIST.DOC"), P("PLAYER 3", 30) + " - " + P("TOPPS", 20) + " - " + P("3", 8) + " - " + P("1990", 6) +
                                   "\r\n\r\n       NOTE: " + P("", 25) +
                                   "\r\n    ENTRY #:  3        VALUE: $2.50    \r\n" + std::string(79, '-') + "\r\n")
        << "start equal to end lists one entry";

    // MONITOR: shown one after another on the form, the last one stays.
    f.app.search.OutputMode = output::Monitor;
    EXPECT_EQ(List(Script("19", key::Enter, "20", key::Enter, "x")), Place::SearchScreenReset);
    EXPECT_EQ(f.Shown(4, 7, 9), "PLAYER 20");
    EXPECT_EQ(f.app.form.CurrentEntry, 20);
}

TEST_F(ListingTest, NumbersOutsideTheCatalogAreRefusedWithTheCount) {
    struct Case {
        const char* what;
        KeySeq keys;  // a refused number, then a good range
    };
    const Case cases[] = {
        {"start 0", Script("0", key::Enter, "2", key::Enter, "2", key::Enter)},
        {"start past the end", Script("21", key::Enter, "2", key::Enter, "2", key::Enter)},
        {"end before start", Script("5", key::Enter, "3", key::Enter, "5", key::Enter)},
        {"end past the end", Script("5", key::Enter, "99", key::Enter, "5", key::Enter)},
        {"nothing typed", Script(key::Enter, "2", key::Enter, "2", key::Enter)},
    };
    f.app.search.OutputMode = output::LineCp;
    for (const Case& c : cases) {
        f.app.screen.PrintAt(23, 48, std::string(30, ' '));
        printer->jobs.clear();
        EXPECT_EQ(List(c.keys), std::nullopt) << c.what << ": waits at the end message";
        EXPECT_EQ(f.Shown(23, 48, 28), "THERE ARE ONLY  20  ENTRIES.") << c.what;
        ASSERT_EQ(printer->jobs.size(), 1u) << c.what;
        EXPECT_EQ(std::count(printer->jobs[0].begin(), printer->jobs[0].end(), '\n'), 1) << c.what;
    }
}

TEST_F(ListingTest, FirstKeyFilterAndEditing) {
    f.app.search.OutputMode = output::LineCp;
    // Letters and an arrow before the number type nothing; after the first
    // key a letter ends the number; Backspace edits.
    EXPECT_EQ(List(Script("AZ", key::Scan(key::Down), "13", key::Backspace, "2", key::Enter, "14X9", key::Enter, "x")),
              Place::SearchScreenReset);
    EXPECT_EQ(printer->All(), LineOf(12) + LineOf(13) + LineOf(14));
}

TEST_F(ListingTest, EscapeEndsTheListingAtOnceAndF9Pauses) {
    f.app.search.OutputMode = output::LineCp;
    // Typed while the listing runs: F9 pauses after the current entry until
    // the next key; F10 (Escape, Enter) then ends it without the end message.
    EXPECT_EQ(List(Script("1", key::Enter, "20", key::Enter, Ahead(key::F9), "p", Ahead(F10()))),
              Place::SearchScreenReset);
    EXPECT_EQ(printer->All(), LineOf(1) + LineOf(2)) << "stopped after the second entry";
    EXPECT_FALSE(printer->JobOpen()) << "Escape ends the print run";
    EXPECT_NE(f.Shown(16, 48, 14), "END OF LISTING");
    EXPECT_EQ(f.term.Remaining(), 0u) << "F10's Enter is swallowed";
    EXPECT_EQ(f.app.form.RunningTotal, 0);

    // Escape or F10 at a prompt: the RestartPoint.
    for (const KeySeq& keys : {Script(key::Escape), Script("5", key::Enter, F10())}) {
        EXPECT_EQ(List(keys), Place::RestartPoint);
        EXPECT_EQ(f.term.Remaining(), 0u);
    }
}

}  // namespace
}  // namespace cardcat
