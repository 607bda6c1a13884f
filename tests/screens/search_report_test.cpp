// Searches and listings through the whole program to the report file and the
// printer, on the collector sample (entries 2 and 3 are BOB BAKER, entry 4 is
// deleted).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Flow.h"

namespace cardcat {
namespace {

using test::Flow;

// Pads with spaces to a fixed width and also cuts text that is longer: P("45", 8) is "45" and six
// spaces. The expected lines below rely on this for their columns.
std::string P(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}
const std::string Dashes(79, '-');

// Each F2 moves the output mode on by one from MONITOR, with which the screen opens, so three
// presses give DISK and five give LINE - DSK. A change in the order of the modes breaks both
// scripts.
const KeySeq Disk = Script(key::F2, key::F2, key::F2);
const KeySeq LineDsk = Script(key::F2, key::F2, key::F2, key::F2, key::F2);

std::string Doc(const Flow& f, const std::string& name) {
    const std::vector<uint8_t> b = f.FileBytes(name);
    return {b.begin(), b.end()};
}

// Only the NAME criterion can be filled in; the others are expected empty. It therefore fits only
// searches by name, or with "" a search without criteria.
std::string Heading(const std::string& name) {
    return "LISTING OF CARDS THAT MATCH THE FOLLOWING:\r\n \r\n            NAME: " + name +
           "\r\n         COMPANY: \r\n          NUMBER: \r\n            YEAR: \r\n            NOTE: \r\n"
           "           VALUE: \r\n\r\n\r\n\r\n\r\n";
}

// A listing line is 73 characters: columns of 30, 20, 8 and 6, joined by three separators of
// three. Bob2 and Bob3 differ only in the card number, which is how the tests tell entry 2 from
// entry 3.
const std::string Bob2 = P("BOB BAKER", 30) + " - " + P("CARDINAL", 20) + " - " + P("45", 8) + " - " + P("1956", 6);
const std::string Bob3 = P("BOB BAKER", 30) + " - " + P("CARDINAL", 20) + " - " + P("46", 8) + " - " + P("1956", 6);
const std::string Carl4 = P("CARL CLARK", 30) + " - " + P("DIAMOND", 20) + " - " + P("300", 8) + " - " + P("1961", 6);

bool AtEnd(const Flow& f) { return f.At(18, 48, 22) == "NO OTHER MATCHES FOUND"; }

TEST(SearchReport, DiskSearchWritesHeadingBlocksAndTheTotalShown) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", Disk, "BOB", key::F6, "BOBS", key::Enter));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    // The values on file are "12" and "1 250"; the second counts as 1250 in spite of its space, so
    // 12 + 1250 gives 1,262.00.
    EXPECT_AT(f, 19, 48, "TOTAL VALUE: $   1,262.00");
    // In DISK mode each match is a block: the listing line, a blank line, the note padded to 25,
    // the entry number with its value, and a rule of 79 dashes. The whole file is compared, so a
    // stray or missing line end fails too.
    EXPECT_EQ(Doc(f, "BOBS.DOC"), Heading("BOB") + Bob2 + "\r\n\r\n       NOTE: " + P("", 25) +
                                      "\r\n    ENTRY #:  2        VALUE: $" + P("12", 8) + "\r\n" + Dashes + "\r\n" +
                                      Bob3 + "\r\n\r\n       NOTE: " + P("SAME PLAYER, NEXT CARD", 25) +
                                      "\r\n    ENTRY #:  3        VALUE: $" + P("1 250", 8) + "\r\n" + Dashes + "\r\n" +
                                      "TOTAL VALUE: $   1,262.00\r\n");
}

TEST(SearchReport, FileModesWithoutAMatch) {
    struct Case {
        const char* what;
        KeySeq mode;
        std::string expected;
    };
    const Case cases[] = {
        {"DISK: the heading and a total of 0.00", Disk, Heading("NOBODY") + "TOTAL VALUE: $       0.00\r\n"},
        {"LINE - DSK: the heading, no total", LineDsk, Heading("NOBODY")},
    };
    for (const Case& c : cases) {
        Flow f;
        f.CopySample("collector");
        // Enter alone at the name prompt accepts the name offered there, which is why the report
        // is looked for in CARD.DOC.
        f.Run(Script("3", c.mode, "NOBODY", key::F6, key::Enter));
        ASSERT_TRUE(AtEnd(f)) << c.what << f.Dump();
        EXPECT_EQ(Doc(f, "CARD.DOC"), c.expected) << c.what;
    }
}

TEST(SearchReport, LineDskSearchThenTheDeletedEntriesIntoTheSameFile) {
    Flow f;
    f.CopySample("collector");
    // The deleted-entry search prepares nothing: its match goes to the report
    // file that is still open from the search before.
    f.Run(Script("3", LineDsk, "BOB", key::F6, "LIST", key::Enter, "x", LineDsk, key::F7));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    // One heading stands for both searches, and the deleted entry follows Bob3 directly. The "x"
    // in the script answers the wait at the end of the first search; LineDsk is pressed again
    // because the new screen is back at MONITOR.
    EXPECT_EQ(Doc(f, "LIST.DOC"), Heading("BOB") + Bob2 + "\r\n" + Bob3 + "\r\n" + Carl4 + "\r\n");
}

TEST(SearchReport, DeletedEntrySearchWithoutAReportFileChoosesOne) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", Disk, key::F7, "GONE", key::Enter));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    // Entry 4 has an empty value, so its block shows eight blanks and the total stays at 0.00.
    EXPECT_EQ(Doc(f, "GONE.DOC"), Heading("") + Carl4 + "\r\n\r\n       NOTE: " + P("", 25) +
                                      "\r\n    ENTRY #:  4        VALUE: $" + P("", 8) + "\r\n" + Dashes + "\r\n" +
                                      "TOTAL VALUE: $       0.00\r\n")
        << "no match is written nowhere";
}

TEST(SearchReport, PrintedSearchIsOneJobEndingWithTheTotal) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", key::F2, "BOB", key::F6));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    // Must be an ASSERT, since jobs[0] is read next.
    ASSERT_EQ(f.printer->jobs.size(), 1u);
    const std::string& job = f.printer->jobs[0];
    // 42 characters of heading plus CR LF make 44.
    EXPECT_EQ(job.substr(0, 44), "LISTING OF CARDS THAT MATCH THE FOLLOWING:\r\n");
    // The tail is 32 characters: CR LF, 25 for the total, CR LF, the form feed and a last CR LF.
    EXPECT_EQ(job.substr(job.size() - 32), "\r\nTOTAL VALUE: $   1,262.00\r\n\f\r\n");
}

TEST(SearchReport, AStoppedPrintedSearchHandsOverWhatItPrinted) {
    // F9 or Escape from the keyboard while the report prints: the lines
    // printed so far go to the printer as one job, without the total.
    for (const KeySeq& stop : {KeySeq(key::F9), KeySeq(key::Escape)}) {
        Flow f;
        f.CopySample("collector");
        // 'x' and 'y' use up the reads at the start of the search and before the first entry, so
        // the stop key takes effect only after entry 2 has been printed.
        f.Run(Script("3", key::F2, "BOB", key::F6, Ahead('x', 'y', stop)));
        ASSERT_EQ(f.printer->jobs.size(), 1u) << f.Dump();
        EXPECT_FALSE(f.printer->JobOpen());
        const std::string& job = f.printer->jobs[0];
        EXPECT_NE(job.find("    ENTRY #:  2 "), std::string::npos);
        EXPECT_EQ(job.find("TOTAL VALUE"), std::string::npos);
    }
}

TEST(SearchReport, F3ListsARangeFromTheSearchScreen) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", LineDsk, key::F3, "3", key::Enter, "4", key::Enter, "R", key::Enter));
    EXPECT_AT(f, 16, 48, "END OF LISTING");
    EXPECT_AT(f, 25, 69, " F10 - EXIT ");
    EXPECT_EQ(Doc(f, "R.DOC"), Bob3 + "\r\n" + Carl4 + "\r\n") << "no heading, no total, the deleted entry too";

    Flow g;
    g.CopySample("collector");
    // The sample has seven entries, so 8 is refused and the prompt for the last entry stays up.
    g.Run(Script("3", key::F3, "1", key::Enter, "8", key::Enter));
    EXPECT_AT(g, 23, 48, "THERE ARE ONLY  7  ENTRIES.");
    EXPECT_AT(g, 22, 48, "Entry # to end with: ");
}

TEST(SearchReport, F10AtAReportPromptLeavesThroughTheRestart) {
    // The three prompts are the report name of a search, the first entry number of F3, and the
    // report name after a complete F3 range.
    for (const KeySeq& prompt : {Script(Disk, "BOB", key::F6, F10()), Script(key::F3, F10()),
                                 Script(LineDsk, key::F3, "1", key::Enter, "2", key::Enter, F10())}) {
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", prompt));
        EXPECT_AT(f, 18, 30, "Select a function: ");
        EXPECT_EQ(f.term.Remaining(), 0u) << "F10's Enter chose nothing on the menu";
    }
}

TEST(SearchReport, AnOverLongOrUnusableReportNameIsAskedAgainAndTheSearchGoesOn) {
    struct Case {
        const char* what;
        KeySeq refused;
        std::string said;  // at rows 12 and 13 from column 50, or nothing
    };
    const Case cases[] = {
        // Typed out whole, not cut to the ten cells of the row.
        {"a drive and ten more characters", Script("A:COLLECTION", key::Enter), ""},
        {"eleven characters", Script("COLLECTION1", key::Enter), ""},
        {"an Alt-typed character", Script("\xAB Y1", key::Enter), ""},
        {"a drive that names no folder", Script("B:REPORT", key::Enter),
         P("CAN'T CREATE B:REPORT.DOC", 29) + P("NO SUCH DRIVE OR FOLDER.", 29)},
        // A refused name takes away what was said about the one before it.
        {"a drive that names no folder, then eleven characters",
         Script("B:REPORT", key::Enter, "COLLECTION1", key::Enter), ""},
        // The file is there, so the folder is not what is missing.
        {"a folder at the name", Script("DIR", key::Enter),
         P("CAN'T CREATE DIR.DOC", 29) + P("NOT AN ORDINARY FILE.", 29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow f;
        f.CopySample("collector");
        std::filesystem::create_directory(f.dir.Path() / "DIR.DOC");
        f.Run(Script("3", Disk, "BOB", key::F6, c.refused));
        EXPECT_AT(f, 10, 50, "Enter drive and file name to");
        EXPECT_AT(f, 11, 50, "use for this report:           ");
        // Rows 12 and 13 are read as 29 cells each, so an empty `said` means 58 blanks: no
        // message, not even one left from an earlier name.
        EXPECT_EQ(f.At(12, 50, 29) + f.At(13, 50, 29), c.said.empty() ? std::string(58, ' ') : c.said);
        EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::Search);

        // The next name is taken and the search runs on the same catalog.
        Flow g;
        g.CopySample("collector");
        std::filesystem::create_directory(g.dir.Path() / "DIR.DOC");
        g.Run(Script("3", Disk, "BOB", key::F6, c.refused, "BOBS", key::Enter));
        ASSERT_TRUE(AtEnd(g)) << g.Dump();
        EXPECT_AT(g, 19, 48, "TOTAL VALUE: $   1,262.00");
        EXPECT_NE(Doc(g, "BOBS.DOC").find(Bob3), std::string::npos);
        for (const auto& entry : std::filesystem::directory_iterator(g.dir.Path())) {
            const std::string file = entry.path().filename().string();
            // No refused name may leave a report behind, for example a COLLECTION.DOC made from a
            // shortened name. DIR.DOC is the folder created above.
            EXPECT_TRUE(file.find(".DOC") == std::string::npos || file == "BOBS.DOC" || file == "DIR.DOC") << file;
        }
    }
}

TEST(SearchReport, ALongReportNameScrollsInTheCellsOfItsRow) {
    Flow f;
    f.CopySample("collector");
    // The end of the name and the cursor after it, in the last cell.
    f.Run(Script("3", Disk, "BOB", key::F6, "A:COLLECTION"));
    // The row has ten cells, from 71 to 80. Of the twelve characters typed the last nine show, and
    // the cursor takes the tenth cell.
    EXPECT_AT(f, 11, 71, "OLLECTION ");
    EXPECT_EQ(f.app->screen.Col(), 80);
    Flow g;
    g.CopySample("collector");
    const KeySeq back = key::Backspace;
    g.Run(Script("3", Disk, "BOB", key::F6, "A:COLLECTION", back, back, back, back));
    // Four Backspaces leave eight characters, which fit again, so the name is back at its start
    // and the cursor stands at 71 + 8 = 79.
    EXPECT_AT(g, 11, 71, "A:COLLEC  ");
    EXPECT_EQ(g.app->screen.Col(), 79);
}

}  // namespace
}  // namespace cardcat
