// Printed and written reports, byte for byte: the formats on their own, then
// whole reports through the printer and the report file at every level.
#include "report/Report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errors/ErrorTrap.h"
#include "paint/Painter.h"
#include "platform/Printer.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::FormFixture;
using test::Trapped;

// Expected reports are put together from padded fields and joined lines, then compared with what
// the printer or the report file received. The blocks are written out once for DETAIL and cut down
// for the lower levels, so a change of layout is made in one place. For a whole report, Make
// builds a new app with a fake printer, WriteEntries fills the catalog, and RunReport goes through
// heading, entries and finish in that order. The fault tests replace the fake with real printer
// classes under the error trap and look at the screen, the jump and the job left behind.
std::string P(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// The separator that ends every entry block, at each level and on both devices. BlockAt adds it
// again after cutting a block short.
std::string Dashes() { return std::string(79, '-'); }

// Every line gets its line end, the last one too, so joined parts can be put one after another
// without anything between them. An empty string in the list becomes a bare line end.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// Takes the first n lines; n must not exceed the number of lines. The cast is there because
// iterators are moved by a signed distance.
std::vector<std::string> Slice(const std::vector<std::string>& lines, size_t n) {
    return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n)};
}

// ------------------------------------------------------------- two entries

// Entry 1 has every kind of field filled; entry 2 a blank VALUE.
void WriteEntries(FormFixture& f) {
    // Entry 1 holds the only amount. Entry 2's blank VALUE adds nothing, so the total of both is
    // 125.50.
    f.WriteMain(1, test::MakeMain({"ALAN ADAMS", "BLUEBIRD", "1", "1952", "CREASE TOP LEFT", "125.50"}));
    f.WriteMain(2, test::MakeMain({"CARL CLARK", "DIAMOND", "300", "1961", "", ""}));
    // The further parts are written only at levels that have the page. Fields not set here stay as
    // the empty braces left them, and the expected blocks show them as spaces over their full
    // width.
    if (f.app.catalog.level.page2) {
        InvestorPart a{}, b{};
        SetText(a, investorpart::Team, "REDWOODS");
        SetText(a, investorpart::Set, "BLUEBIRD BASE");
        SetText(a, investorpart::Condition, "VG");
        SetText(a, investorpart::Rookie, "RC");
        SetText(a, investorpart::WantedAvail, "AVAIL");
        SetText(b, investorpart::Error, "WRONG BACK");
        f.WriteInvestor(1, a);
        f.WriteInvestor(2, b);
    }
    if (f.app.catalog.level.page3) {
        DetailPart a{}, b{};
        SetText(a, detailpart::Location, "BOX 1 PAGE 3");
        SetText(a, detailpart::Hot, "YES");
        SetText(a, detailpart::Note1, "BOUGHT AT A SHOW");
        SetText(b, detailpart::Cold, "YES");
        f.WriteDetail(1, a);
        f.WriteDetail(2, b);
    }
    // The records went to the files directly, past the form, so the count it keeps has to be set
    // by hand.
    f.app.form.EntryCount = 2;
    f.app.catalog.labels.text[2] = "CLUB";  // a renamed label
}

// Used in two ways: as the first line of an entry's block and as the entire entry in the one-line
// modes. The widths are fixed at 30, 20, 8 and 6 with three separators of three characters, 73
// characters in all.
const std::string Line1 = P("ALAN ADAMS", 30) + " - " + P("BLUEBIRD", 20) + " - " + P("1", 8) + " - " + P("1952", 6);
const std::string Line2 = P("CARL CLARK", 30) + " - " + P("DIAMOND", 20) + " - " + P("300", 8) + " - " + P("1961", 6);

// The DETAIL blocks; INVESTOR and COLLECTOR blocks are their first lines and
// a separator.
const std::vector<std::string> PrinterBlock1 = {
    Line1,
    "",
    "       NOTE: " + P("CREASE TOP LEFT", 25),
    "    ENTRY #:  1           VALUE: $125.50  ",
    "       CLUB: " + P("REDWOODS", 25),
    "        SET: " + P("BLUEBIRD BASE", 25),
    "      OTHER: " + P("", 40),
    "  CONDITION: " + P("VG", 15),
    "     UPDATE: " + P("", 10) + "    ROOKIE:" + P("RC", 10),
    "      ERROR: " + P("", 30),
    "SHORT PRINTED: " + P("", 10),
    " WANTED/AVAIL: " + P("AVAIL", 10),
    "     LOCATION: " + P("BOX 1 PAGE 3", 20) + "     VALUE CHG: " + P("", 20),
    "          HOT: " + P("YES", 15),
    "         COLD: " + P("", 15),
    "       NOTE-1: " + P("BOUGHT AT A SHOW", 30),
    "      NOTE-2 : " + P("", 30),
    Dashes(),
};
// ERROR and COLD are filled here and blank in entry 1, while most fields of entry 1 are blank
// here. A value printed under the wrong label, or carried over from the entry before, would
// therefore show.
const std::vector<std::string> PrinterBlock2 = {
    Line2,
    "",
    "       NOTE: " + P("", 25),
    "    ENTRY #:  2 ",  // a blank VALUE: nothing after the number
    "       CLUB: " + P("", 25),
    "        SET: " + P("", 25),
    "      OTHER: " + P("", 40),
    "  CONDITION: " + P("", 15),
    "     UPDATE: " + P("", 10) + "    ROOKIE:" + P("", 10),
    "      ERROR: " + P("WRONG BACK", 30),
    "SHORT PRINTED: " + P("", 10),
    " WANTED/AVAIL: " + P("", 10),
    "     LOCATION: " + P("", 20) + "     VALUE CHG: " + P("", 20),
    "          HOT: " + P("", 15),
    "         COLD: " + P("YES", 15),
    "       NOTE-1: " + P("", 30),
    "      NOTE-2 : " + P("", 30),
    Dashes(),
};
// The file's layout is not the printer's: CLUB and SET share a line, HOT and COLD too, while
// LOCATION and VALUE CHG have one each. That makes 17 lines against the printer's 18, and the gaps
// before VALUE and ROOKIE differ as well. The two sets must be kept apart.
const std::vector<std::string> FileBlock1 = {
    Line1,
    "",
    "       NOTE: " + P("CREASE TOP LEFT", 25),
    "    ENTRY #:  1        VALUE: $125.50  ",
    "       CLUB: " + P("REDWOODS", 25) + "        SET: " + P("BLUEBIRD BASE", 25),
    "      OTHER: " + P("", 40),
    "  CONDITION: " + P("VG", 15),
    "     UPDATE: " + P("", 10) + "     ROOKIE: " + P("RC", 10),
    "      ERROR: " + P("", 30),
    "SHORT PRINTED: " + P("", 10),
    " WANTED/AVAIL: " + P("AVAIL", 10),
    "     LOCATION: " + P("BOX 1 PAGE 3", 20),
    "    VALUE CHG: " + P("", 20),
    "          HOT: " + P("YES", 15) + "         COLD: " + P("", 15),
    "       NOTE-1: " + P("BOUGHT AT A SHOW", 30),
    "      NOTE-2 : " + P("", 30),
    Dashes(),
};
// Has to stay line for line in step with the file block of entry 1, because BlockAt cuts both at
// the same count.
const std::vector<std::string> FileBlock2 = {
    Line2,
    "",
    "       NOTE: " + P("", 25),
    "    ENTRY #:  2        VALUE: $" + P("", 8),  // the file writes a blank VALUE
    "       CLUB: " + P("", 25) + "        SET: " + P("", 25),
    "      OTHER: " + P("", 40),
    "  CONDITION: " + P("", 15),
    "     UPDATE: " + P("", 10) + "     ROOKIE: " + P("", 10),
    "      ERROR: " + P("WRONG BACK", 30),
    "SHORT PRINTED: " + P("", 10),
    " WANTED/AVAIL: " + P("", 10),
    "     LOCATION: " + P("", 20),
    "    VALUE CHG: " + P("", 20),
    "          HOT: " + P("", 15) + "         COLD: " + P("YES", 15),
    "       NOTE-1: " + P("", 30),
    "      NOTE-2 : " + P("", 30),
    Dashes(),
};

// Derives the block of a level from the DETAIL one. DETAIL keeps it whole with its own separator.
// INVESTOR takes the first investorLines, and COLLECTOR the first 4, through the ENTRY # line;
// both then get a separator, so a COLLECTOR entry has 5 lines. The count is a parameter because
// the INVESTOR part ends after 12 lines on the printer but after 11 in the file.
std::vector<std::string> BlockAt(const std::vector<std::string>& detail, const LevelInfo& level, size_t investorLines) {
    if (level.page3) return detail;
    std::vector<std::string> out = Slice(detail, level.page2 ? investorLines : 4);
    out.push_back(Dashes());
    return out;
}

// Criteria on every page: NAME, VALUE, the renamed TEAM, LOCATION, NOTE-2.
GridTexts Criteria() {
    // The index is the field's number in the grid, not its place in the heading: index 4 is the
    // first criterion listed, while index 1 comes seventh, under the renamed label CLUB.
    GridTexts ct;
    ct[4] = "BAKER";
    ct[14] = "10";
    ct[1] = "HARBOR";
    ct[19] = "BOX";
    ct[29] = "ink";
    return ct;
}

// Grows with the level: 8 lines for the first page, 9 more for INVESTOR, 6 more for DETAIL, and
// four blank lines at the end. That gives 12, 21 and 27 lines, the numbers the sheet counts in
// later tests start from. The devices differ only in the second line, which is a single space in
// the file and empty on the printer.
std::vector<std::string> ExpectedHeading(const LevelInfo& level, ReportDevice device) {
    std::vector<std::string> h = {
        "LISTING OF CARDS THAT MATCH THE FOLLOWING:",
        device == ReportDevice::File ? " " : "",
        "            NAME: BAKER",
        "         COMPANY: ",
        "          NUMBER: ",
        "            YEAR: ",
        "            NOTE: ",
        "           VALUE: 10",
    };
    // The first label is the renamed one. It would read TEAM here if the heading took its names
    // from anywhere but the labels passed in.
    if (level.page2)
        for (const char* l : {"            CLUB: HARBOR",
                              "             SET: ", "           OTHER: ", "       CONDITION: ", "          UPDATE: ",
                              "          ROOKIE: ", "           ERROR: ", "   SHORT PRINTED: ", "    WANTED/AVAIL: "})
            h.push_back(l);
    if (level.page3)
        for (const char* l : {"        LOCATION: BOX", "    VALUE CHANGE: ", "             HOT: ", "            COLD: ",
                              "          NOTE-1: ", "         NOTE-2 : ink"})
            h.push_back(l);
    for (int i = 0; i < 4; ++i) h.push_back("");
    return h;
}

// Entry 1's amount, right-aligned behind the dollar sign. It holds only for reports over both
// entries from WriteEntries.
const std::string Total = "TOTAL VALUE: $     125.50";

constexpr int16_t kLevels[] = {LevelCodeCollector, LevelCodeInvestor, LevelCodeDetail};

// ------------------------------------------------------------ the formats

TEST(ReportFormatTest, HeadingListsTheCriteriaOfTheLevelsPagesWithColonsInColumn17) {
    FieldLabels labels = DefaultLabels();
    labels.text[2] = "CLUB";
    for (int16_t code : kLevels) {
        const LevelInfo level = ClassifyLevel(code);
        for (ReportDevice device : {ReportDevice::Printer, ReportDevice::File}) {
            const ReportLines got = ReportHeading(Criteria(), labels, level, device);
            EXPECT_EQ(got, ExpectedHeading(level, device)) << level.name;
            // Looks at the criteria lines alone: the title, the line below it and the four closing
            // blank lines have no colon to check in that place. Index 16 is column 17, as in
            // twelve spaces and NAME. The 4 is added on the left so that the unsigned size is
            // never made smaller.
            for (size_t i = 2; i + 4 < got.size(); ++i) EXPECT_EQ(got[i].find(':'), 16u) << got[i];
        }
    }
}

TEST(ReportFormatTest, ReportFileNameRules) {
    struct Case {
        const char* typed;
        const char* name;  // nullptr: refused
    };
    // The length limit counts the name without its drive: CARDLIST with 8 characters passes, also
    // behind A:, while CARDLIST9 with 9 does not. A space inside is allowed. A dot is refused
    // wherever it stands, so the extension is always the one added here.
    const Case cases[] = {
        {"", "CARD.DOC"},
        {"REPORT", "REPORT.DOC"},
        {"A:REPORT", "A:REPORT.DOC"},
        {"A:CARDLIST", "A:CARDLIST.DOC"},
        {"CARDLIST", "CARDLIST.DOC"},
        {"MY LIST", "MY LIST.DOC"},
        {"REPORT.TXT", nullptr},
        {"COLLECTION1", nullptr},
        {"CARDLIST9", nullptr},
        {"A:COLLECTION", nullptr},
        {".", nullptr},
        {"../X", nullptr},
        {"A/B", nullptr},
        {"A\\B", nullptr},
        {"A\tB", nullptr},
        // Catalog names' character rule: no DEL, no code from 128 on (an
        // Alt-typed character would make a file name that is not UTF-8).
        {"\xAB Y1", nullptr},
        {"JOS\x82", nullptr},
        {"A\x7F", nullptr},
        {"A:\xFF", nullptr},
    };
    for (const Case& c : cases) {
        // Starts with a text no case expects, so an accepted name that was not written back would
        // be noticed. For refused names only the return value is checked.
        std::string name = "unchanged";
        const bool ok = ReportFileName(c.typed, name);
        EXPECT_EQ(ok, c.name != nullptr) << c.typed;
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.typed;
        }
    }
}

// ------------------------------------------------------ whole reports

class ReportTest : public ::testing::Test {
protected:
    std::unique_ptr<FormFixture> fixture;
    // Does not own the printer: the app does. The pointer is good until the next Make or until
    // app.printer is replaced, as the fault tests do, and must not be used after that.
    FakePrinter* printer = nullptr;

    // Each call throws the former fixture away with its folder, screen and printer, so references
    // from an earlier call end here. Tests that loop over cases call it once per case to start
    // with empty files and an empty printout.
    FormFixture& Make(int16_t levelCode) {
        fixture = std::make_unique<FormFixture>(levelCode);
        auto fake = std::make_unique<FakePrinter>();
        // Taken before the move below, after which the local pointer is empty.
        printer = fake.get();
        fixture->app.printer = std::move(fake);
        fixture->app.form.ScreenMode = ScreenMode::Search;
        fixture->app.form.Title = " PRINT / SEARCH SCREEN ";
        ShowPage1(fixture->app);  // the search screen's page 1 stands
        return *fixture;
    }

    // A search report of entries first..last in `mode`: heading, entries,
    // finish; a report file is named REPORT.
    void RunReport(int mode, int64_t first, int64_t last) {
        App& app = fixture->app;
        app.search.OutputMode = mode;
        // The total adds up over the entries, so it has to start from zero for each report.
        app.form.RunningTotal = 0;
        if (ToReportFile(mode)) {
            // Starting a file report asks for a name, so the answer must be waiting before the
            // heading is written. Printed reports ask nothing at this point.
            fixture->Keys(Script("REPORT", key::Enter));
            WriteReportHeading(app, Criteria());
            for (int64_t n = first; n <= last; ++n) WriteEntryReport(app, n);
        } else {
            PrintReportHeading(app, Criteria());
            for (int64_t n = first; n <= last; ++n) PrintEntryReport(app, n);
        }
        FinishReport(app);
    }
    // Reads the file back from disk, so it is of use only after FinishReport has closed the
    // report.
    std::string ReportText() const {
        const std::vector<uint8_t> b = fixture->FileBytes("REPORT.DOC");
        return {b.begin(), b.end()};
    }
};

TEST_F(ReportTest, EveryModeAtEveryLevelByteForByte) {
    for (int16_t code : kLevels) {
        const LevelInfo level = ClassifyLevel(code);
        // Sheets fill after entry 2 at INVESTOR (23 + 2 x 11 > 40) and after
        // entry 1 at DETAIL (29 + 16 > 35); never at COLLECTOR.
        const bool breakAfter1 = level.page3, breakAfter2 = level.page2 && !level.page3;
        // The 12 here and the 11 below are the lengths of the INVESTOR part in the two layouts.
        const std::vector<std::string> p1 = BlockAt(PrinterBlock1, level, 12), p2 = BlockAt(PrinterBlock2, level, 12);
        const std::vector<std::string> f1 = BlockAt(FileBlock1, level, 11), f2 = BlockAt(FileBlock2, level, 11);
        const std::string printerHead = Join(ExpectedHeading(level, ReportDevice::Printer));
        const std::string fileHead = Join(ExpectedHeading(level, ReportDevice::File));
        // A form feed goes out as a line of its own with a line end, so it counts as a line
        // wherever lines are counted.
        const std::string ff = "\f\r\n";

        struct Case {
            int mode;
            std::string expected;
        };
        // Continuous and single sheets give the same bytes; they differ only in waiting for a key.
        // When a sheet is full after entry 2, the total goes on a new one. The file gets neither
        // form feeds nor the blank line before the total, and the one-line modes print no total at
        // all.
        const Case cases[] = {
            {output::Continuous, printerHead + Join(p1) + (breakAfter1 ? ff : "") + Join(p2) + (breakAfter2 ? ff : "") +
                                     "\r\n" + Total + "\r\n" + ff},
            {output::Single, printerHead + Join(p1) + (breakAfter1 ? ff : "") + Join(p2) + (breakAfter2 ? ff : "") +
                                 "\r\n" + Total + "\r\n" + ff},
            {output::LineCp, printerHead + Line1 + "\r\n" + Line2 + "\r\n" + ff},
            {output::Disk, fileHead + Join(f1) + Join(f2) + Total + "\r\n"},
            {output::LineDsk, fileHead + Line1 + "\r\n" + Line2 + "\r\n"},
        };
        for (const Case& c : cases) {
            FormFixture& f = Make(code);
            WriteEntries(f);
            // Queued at every level, though at COLLECTOR no sheet fills up and the key is left
            // over. For that reason this test does not check that all keys were taken.
            if (c.mode == output::Single) f.Keys(Script("x"));  // the new sheet
            RunReport(c.mode, 1, 2);
            const std::string got = ToReportFile(c.mode) ? ReportText() : printer->All();
            EXPECT_EQ(got, c.expected) << level.name << " mode " << c.mode;
            EXPECT_FALSE(printer->JobOpen()) << "the report's end ends the print run";
            // The total is kept in the one-line modes as well, even though they do not print it.
            EXPECT_EQ(f.app.form.RunningTotal, 125.5);
            EXPECT_TRUE(f.errors.empty());
        }
    }
}

// Line indexes (from 0) of the form-feed lines of a printout.
std::vector<size_t> FormFeeds(const std::string& printed) {
    std::vector<size_t> at;
    size_t line = 0;
    // Goes from line start to line start by looking for the next line end. The text must therefore
    // end with one, as everything the reports print does.
    for (size_t i = 0; i < printed.size(); i = printed.find("\r\n", i) + 2, ++line)
        if (printed.compare(i, 3, "\f\r\n") == 0) at.push_back(line);
    return at;
}

TEST_F(ReportTest, SheetsFillAtTheirCounts) {
    struct Case {
        int16_t level;
        int mode;
        int entries;
        std::vector<size_t> formFeeds;  // line indexes
    };
    // An index from 0 equals the number of lines before it, earlier form feeds included. For the
    // first case that is 12 + 45 = 57, then 57 + 1 + 55 = 113, and at the end 12 + 100 lines, two
    // form feeds, a blank line and the total, so 116.
    const Case cases[] = {
        // Heading 12 lines (count 14), 5 lines per entry (+4): the 9th entry
        // reaches 50, then every 11th (4 + 11 x 4 = 48). The total: blank
        // line, total, form feed.
        {LevelCodeCollector, output::Continuous, 20, {12 + 9 * 5, 12 + 9 * 5 + 1 + 11 * 5, 12 + 100 + 2 + 2}},
        // One line per entry: 42 lines reach 56 from 14, then 52 per sheet.
        {LevelCodeCollector, output::LineCp, 120, {12 + 42, 12 + 42 + 1 + 52, 12 + 120 + 2}},
        // DETAIL: heading 27 lines (29), 18 lines per entry (+16): a sheet
        // after the first entry, then after every second.
        {LevelCodeDetail, output::Continuous, 3, {27 + 18, 27 + 18 + 1 + 36, 27 + 54 + 2 + 2}},
    };
    for (const Case& c : cases) {
        FormFixture& f = Make(c.level);
        // Every entry is the same apart from its name, so only the number of entries decides where
        // the sheets end.
        for (int n = 1; n <= c.entries; ++n)
            f.WriteMain(n, test::MakeMain({"N" + std::to_string(n), "C", "1", "1990", "", "1"}));
        RunReport(c.mode, 1, c.entries);
        EXPECT_EQ(FormFeeds(printer->All()), c.formFeeds) << "level " << c.level << " mode " << c.mode;
    }
}

TEST_F(ReportTest, SingleSheetsWaitForANewSheetAndPrintEachSheetFirst) {
    // DETAIL is used because its first entry already fills the sheet, so the prompt comes up
    // inside the very first PrintEntryReport.
    FormFixture& f = Make(LevelCodeDetail);
    WriteEntries(f);
    f.app.search.OutputMode = output::Single;
    PrintReportHeading(f.app, Criteria());
    // ScriptEnd is thrown when a key is wanted and the script has none left. With no keys queued
    // at all, that means the report had reached the prompt.
    EXPECT_THROW(PrintEntryReport(f.app, 1), ScriptEnd) << "waits for a key";
    EXPECT_EQ(f.Shown(21, 1, 40), "Put a new sheet of page in the printer. ");
    EXPECT_EQ(f.Shown(22, 1, 29), "Push any key to continue...  ");
    ASSERT_EQ(printer->jobs.size(), 1u) << "the full sheet went to the printer before the prompt";
    EXPECT_EQ(FormFeeds(printer->jobs[0]), std::vector<size_t>{27 + 18});

    // Any key goes on, F10's Enter does not leak into what follows.
    FormFixture& g = Make(LevelCodeDetail);
    WriteEntries(g);
    g.app.search.OutputMode = output::Single;
    PrintReportHeading(g.app, Criteria());
    g.Keys(F10());
    PrintEntryReport(g.app, 1);
    // Both prompt rows are blank again once the key is taken.
    EXPECT_EQ(g.Shown(21, 1, 39), std::string(39, ' '));
    EXPECT_EQ(g.Shown(22, 1, 28), std::string(28, ' '));
    EXPECT_EQ(g.term.Remaining(), 0u);
    // The count starts at 4 on a fresh sheet rather than at 0, and the later sheets in the table
    // of SheetsFillAtTheirCounts are reckoned from there.
    EXPECT_EQ(g.app.reports.PrintLineCount, 4);
}

TEST_F(ReportTest, EscapeDuringThePrintedHeadingAbandonsTheReport) {
    FormFixture& f = Make(LevelCodeInvestor);
    // Queued before the heading starts, because the heading only looks for keys already typed and
    // does not stop to wait.
    f.Keys(Ahead(F10()));
    try {
        PrintReportHeading(f.app, Criteria());
        ADD_FAILURE() << "no jump";
    } catch (const Jump& j) {
        EXPECT_EQ(j.to, Place::RestartPoint);
    }
    // The text is still in the open job: the jump leaves without handing anything over or ending
    // the sheet.
    EXPECT_EQ(printer->current.substr(0, 42), "LISTING OF CARDS THAT MATCH THE FOLLOWING:");
    EXPECT_EQ(FormFeeds(printer->current).size(), 0u);
    // The 17 lines are the 8 of the first page and the 9 of INVESTOR. The key is noticed after
    // them, so the four blank lines that would close the heading are missing.
    EXPECT_EQ(std::count(printer->current.begin(), printer->current.end(), '\n'), 17) << "stops after line 17";
    EXPECT_EQ(f.term.Remaining(), 0u) << "F10's Enter is swallowed";

    FormFixture& g = Make(LevelCodeCollector);  // no poll at COLLECTOR
    g.Keys(Ahead(key::Escape));
    PrintReportHeading(g.app, Criteria());
    // The Escape has no effect and the heading runs to its end. The count stands at 14 for 12
    // printed lines, as it runs two ahead of them.
    EXPECT_EQ(g.app.reports.PrintLineCount, 14);
}

TEST_F(ReportTest, ReportFilePromptRefusesQuietlyAndTheSameNameTwiceKeepsTheSecond) {
    FormFixture& f = Make(LevelCodeCollector);
    WriteEntries(f);
    f.app.search.OutputMode = output::LineDsk;
    // Refused names blank the prompt and ask again; the accepted one is shown.
    f.Keys(Script("REPORT.TXT", key::Enter, "COLLECTION1", key::Enter, "REPORT", key::Enter));
    ChooseReportFile(f.app);
    EXPECT_EQ(f.Shown(13, 50, 31), "File name: REPORT.DOC accepted.");
    // The input field keeps the name as typed, without the extension that the message below shows.
    EXPECT_EQ(f.Shown(11, 50, 29), "use for this report: REPORT  ");
    EXPECT_EQ(f.app.screen.VisualPage(), 1);
    WriteEntryReport(f.app, 1);
    FinishReport(f.app);
    // No heading was written in this test, so the entry's line is the whole file.
    EXPECT_EQ(ReportText(), Line1 + "\r\n");

    f.Keys(Script("REPORT", key::Enter));
    // Choosing the name again empties the file of the first report without a question.
    ChooseReportFile(f.app);
    WriteEntryReport(f.app, 2);
    FinishReport(f.app);
    EXPECT_EQ(ReportText(), Line2 + "\r\n") << "only the second report";

    // Enter alone: CARD.DOC in the catalog folder; a drive names its folder.
    f.Keys(Script(key::Enter));
    ChooseReportFile(f.app);
    // The file is there as soon as the name is accepted, before any entry is written.
    EXPECT_TRUE(f.Exists("CARD.DOC"));
    std::filesystem::create_directory(f.dir / "floppy");
    // Drive letters are looked up in the path table, so A: has to be given a folder before a name
    // can use it.
    f.app.paths.MapDrive('A', f.dir / "floppy");
    f.Keys(Script("A:CARDLIST", key::Enter));
    ChooseReportFile(f.app);
    EXPECT_TRUE(f.Exists("floppy/CARDLIST.DOC"));
    EXPECT_TRUE(f.errors.empty());
}

TEST_F(ReportTest, EscapeOrF10AtTheReportFilePromptAbandonsTheReport) {
    // The first script leaves in the middle of a name, the second before anything is typed; both
    // must end the same way.
    for (const KeySeq& keys : {Script("REP", key::Escape), F10()}) {
        FormFixture& f = Make(LevelCodeCollector);
        f.Keys(keys);
        try {
            ChooseReportFile(f.app);
            ADD_FAILURE() << "no jump";
        } catch (const Jump& j) {
            EXPECT_EQ(j.to, Place::RestartPoint);
        }
        // For F10 this includes the Enter that comes with it, which must not reach whatever screen
        // follows.
        EXPECT_EQ(f.term.Remaining(), 0u);
        EXPECT_FALSE(f.app.ReportFile.IsOpen());
    }
}

// --------------------------------------------------- faults, through the trap

class PrinterFaultTest : public ReportTest {
protected:
    // Stays empty: it is the search path for the case in which no spooler can be found.
    test::TempDir bin;
    // Replaces the fake printer, so the tests below go through app.printer and leave the inherited
    // pointer alone. The trap is installed first because makePrinter passes app.trap on. A
    // std::function is taken so that the lambdas may capture the test's own variables.
    FormFixture& MakeWithTrap(const std::function<std::unique_ptr<Printer>(App&)>& makePrinter) {
        FormFixture& f = Make(LevelCodeCollector);
        WriteEntries(f);
        InstallErrorTrap(f.app);
        f.app.printer = makePrinter(f.app);
        f.app.search.OutputMode = output::Continuous;
        return f;
    }
    // Gives back where the run jumped to. Place::Exit stands for no jump at all, so it must not be
    // used as the place a test expects.
    static Place JumpOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const Jump& j) {
            return j.to;
        }
        return Place::Exit;
    }
};

TEST_F(PrinterFaultTest, NoSpoolerOrARefusedJobIsError25AndStartsOver) {
    struct Case {
        const char* what;
        std::string command;
    };
    const Case cases[] = {{"no spooler", ""}, {"refused job", "false"}};
    for (const Case& c : cases) {
        FormFixture& f = MakeWithTrap([&](App& app) {
            // lp is looked for in a folder that lacks it; false is in /bin.
            return MakeConfiguredPrinter("", c.command, app.paths.WorkDir(),
                                         c.command.empty() ? bin.Path().string() : "/usr/bin:/bin", app.trap);
        });
        // The error screen waits for a key before it jumps, so one has to be ready before the
        // report runs.
        f.Keys(Script("x"));
        // Both steps are in one call, because a refused job is noticed only when FinishReport
        // hands it to the command.
        EXPECT_EQ(JumpOf([&] {
                      PrintReportHeading(f.app, Criteria());
                      FinishReport(f.app);
                  }),
                  Place::RestartPoint)
            << c.what;
        EXPECT_EQ(f.Shown(1, 1, 36), "PROBLEM ENCOUNTERED.  Error code 25.") << c.what;
        EXPECT_EQ(f.Shown(3, 1, 34), "BE SURE YOUR PRINTER IS TURNED ON.") << c.what;
        EXPECT_FALSE(f.app.printer->JobOpen()) << c.what;
    }
}

TEST_F(PrinterFaultTest, OutOfPaperRetriesTheSameLineWithPage1Redrawn) {
    FaultPlan faults;
    // Prints into a file called PRN in the work folder, which can be read back afterwards. The
    // fault plan sits between the printer and that file.
    FormFixture& f = MakeWithTrap(
        [&](App& app) { return std::make_unique<DevicePrinter>(app.paths.WorkDir() / "PRN", app.trap, &faults); });
    PrintReportHeading(f.app, Criteria());
    // Set after the heading is out, so the count begins with the entry: the line with the name is
    // the first write, the blank line the second, the NOTE line the third. It fails once, and a
    // single key is enough to go on.
    faults.FailWrite(3, err::OutOfPaper);  // the NOTE line of entry 1
    f.Keys(Script("x"));
    PrintEntryReport(f.app, 1);
    EXPECT_EQ(f.term.Remaining(), 0u) << "the out-of-paper message waited for its key";
    // Ends the job without FinishReport, so the file holds neither a total nor a form feed, only
    // the heading and the one block.
    f.app.printer->EndJob();
    const std::vector<uint8_t> b = f.FileBytes("PRN");
    const std::string printed(b.begin(), b.end());
    EXPECT_EQ(printed, Join(ExpectedHeading(ClassifyLevel(LevelCodeCollector), ReportDevice::Printer)) +
                           Join(BlockAt(PrinterBlock1, ClassifyLevel(LevelCodeCollector), 12)))
        << "no line lost or doubled";
    EXPECT_EQ(f.app.screen.VisualPage(), 1);
    EXPECT_EQ(f.Shown(1, 18, 23), " PRINT / SEARCH SCREEN ") << "page 1 drawn again";
}

}  // namespace
}  // namespace cardcat
