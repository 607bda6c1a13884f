// A print run as the user meets it: a printer out of paper or refusing, left
// with Escape for the search screen; the spooler's own word on the error
// screen; a printer command that does not end, waited for on the screen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "errors/ErrorTrap.h"
#include "paint/Painter.h"
#include "platform/Printer.h"
#include "report/Report.h"
#include "support/Flow.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::Flow;

// A printed search for BOB (entries 2 and 3 of the collector sample).
const KeySeq PrintedSearch = Script("3", key::F2, "BOB", key::F6);
// The range listing of entries 1 to 7 to the printer.
const KeySeq PrintedListing = Script("3", key::F2, key::F3, "1", key::Enter, "7", key::Enter);

// Joins the three files' bytes in a fixed order, so that one comparison of two such snapshots
// tells whether any of them changed. The name of the differing file is not kept.
std::vector<uint8_t> Catalog(const Flow& f) {
    std::vector<uint8_t> all;
    for (const char* name : {"CARDS.DAT", "CARDS.MDR", "CARDCAT.BMS"}) {
        const std::vector<uint8_t> b = f.FileBytes(name);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// Both texts have to stand at their exact places: the title in row 1 and the prompt in row 14. A
// message screen that left just the title in place would not pass.
bool AtSearchScreen(const Flow& f) {
    return f.At(1, 18, 23) == " PRINT / SEARCH SCREEN " && f.At(14, 48, 21) == "ENTER THE INFORMATION";
}

TEST(PrintRun, OutOfPaperRetriesOnEveryKeyAndShowsTheWayOut) {
    Flow f;
    f.CopySample("collector");
    f.printer->Fail(f.app->trap, err::OutOfPaper, -1, 15);  // for good, from the 16th line
    // The run is expected to hand back no value. The keys are used up while the out-of-paper
    // message still stands, and that is the screen the lines below read.
    EXPECT_FALSE(f.Run(Script(PrintedSearch, "x", "y")).has_value());
    // Two keys, two retries: the printer still has no paper.
    EXPECT_AT(f, 3, 1, "ERROR CODE:  27 ");
    EXPECT_AT(f, 8, 1, "PRINTER OUT OF PAPER.  LOAD MORE PAPER and");
    EXPECT_AT(f, 10, 1, "push any key to continue... ");
    EXPECT_AT(f, 11, 1, "ESC stops printing and goes back to the search screen.");
}

TEST(PrintRun, EscapeAtOutOfPaperStopsTheRunAndShowsTheSearchScreenAgain) {
    // Each case runs in a new Flow, so the lines counted at the end come from that run alone.
    struct Case {
        const char* what;
        KeySeq start;
        int after;  // lines printed before the paper runs out
    };
    const Case cases[] = {
        {"a printed search", PrintedSearch, 15},
        {"a printed search, out of paper at once", PrintedSearch, 0},
        {"a printed listing", PrintedListing, 7},
    };
    for (const Case& c : cases) {
        Flow f;
        f.CopySample("collector");
        // Has to be taken before Run, as it is the reference for the last check of the case.
        const std::vector<uint8_t> before = Catalog(f);
        f.printer->Fail(f.app->trap, err::OutOfPaper, -1, c.after);
        // The x asks for one retry, which fails again, and Escape then leaves. The line that
        // failed twice must not turn up in the count below.
        EXPECT_FALSE(f.Run(Script(c.start, "x", key::Escape)).has_value()) << c.what;
        EXPECT_TRUE(AtSearchScreen(f)) << c.what << f.Dump();
        EXPECT_EQ(f.At(25, 21, 10), "MONITOR   ") << c.what;
        EXPECT_FALSE(f.printer->JobOpen()) << c.what;
        // The run is handed over as far as it got: every line before the
        // paper ran out, once.
        std::string printed;
        // The jobs are joined first, so the count holds however many jobs the run was split into.
        // Each printed line has one newline: with 15 lines let through the sum is 15, and with 0
        // nothing at all may have been printed.
        for (const std::string& job : f.printer->jobs) printed += job;
        size_t lines = 0;
        for (char ch : printed) lines += ch == '\n';
        EXPECT_EQ(lines, static_cast<size_t>(c.after)) << c.what;
        EXPECT_EQ(Catalog(f), before) << c.what << ": nothing of the catalog changed";
    }
}

TEST(PrintRun, PaperLoadedTheRunGoesOnWithNothingLostOrDoubled) {
    Flow plain;
    plain.CopySample("collector");
    plain.Run(PrintedSearch);
    // An assertion that stops the test, because jobs[0] is the reference text further down and
    // must exist.
    ASSERT_EQ(plain.printer->jobs.size(), 1u);

    Flow f;
    f.CopySample("collector");
    f.printer->Fail(f.app->trap, err::OutOfPaper, 2, 15);  // two answers, then paper
    f.Run(Script(PrintedSearch, "x", "x"));
    EXPECT_AT(f, 18, 48, "NO OTHER MATCHES FOUND");
    EXPECT_EQ(f.printer->All(), plain.printer->jobs[0]);
}

// ------------------------------------------------- error 25 and its screen

class PrinterFault : public ::testing::Test {
protected:
    test::TempDir bin;
    // Held by pointer so that Make can put a new fixture in place of the last one. A reference
    // from an earlier Make is dead after that.
    std::unique_ptr<test::FormFixture> fixture;

    void SetUp() override { std::filesystem::create_directory(bin / "bin"); }

    // Writes an executable shell script into the folder the printers search. Within this class the
    // name hides the key-script function, so the tests write ::cardcat::Script when they mean
    // keys.
    void Script(const std::string& name, const std::string& body) {
        test::WriteText(bin / "bin" / name, "#!/bin/sh\n" + body);
        ::chmod((bin / "bin" / name).c_str(), 0755);
    }

    // Builds a catalog of one entry with the search screen shown, then lets `make` supply the
    // printer. The trap is installed before that call because the printers made here are handed
    // app.trap. The parameter is a plain function pointer, so a lambda passed in cannot capture
    // anything.
    test::FormFixture& Make(std::unique_ptr<Printer> (*make)(App&, const std::filesystem::path&)) {
        fixture = std::make_unique<test::FormFixture>(LevelCodeCollector);
        test::FormFixture& f = *fixture;
        f.WriteMain(1, test::MakeMain({"ALAN ADAMS", "BLUEBIRD", "1", "1952", "", "5"}));
        f.app.form.EntryCount = 1;
        InstallErrorTrap(f.app);
        f.app.menuReachedSinceStartOver = true;  // printing starts from the menu's screens
        f.app.printer = make(f.app, bin / "bin");
        f.app.form.ScreenMode = ScreenMode::Search;
        f.app.form.Title = " PRINT / SEARCH SCREEN ";
        ShowPage1(f.app);
        f.app.search.OutputMode = output::Continuous;
        return f;
    }

    // Turns the outcome into a value: the place jumped to, or nullopt when the report came to its
    // end. All three calls are inside the try, since a refusal may show only when FinishReport
    // hands the job over.
    static std::optional<Place> PrintOneEntry(App& app) {
        try {
            PrintReportHeading(app, GridTexts{});
            PrintEntryReport(app, 1);
            FinishReport(app);
        } catch (const Jump& j) {
            return j.to;
        }
        return std::nullopt;
    }
};

// With no command configured the printer falls back on lp, looked for in the given folder. The
// tests thereby decide whether there is a spooler and how it behaves, whatever the machine has
// installed.
std::unique_ptr<Printer> Lp(App& app, const std::filesystem::path& bin) {
    return MakeConfiguredPrinter("", "", app.paths.WorkDir(), bin.string(), app.trap);
}

TEST_F(PrinterFault, Error25AddsTheSpoolersFirstLineAndEscapeStopsPrinting) {
    struct Case {
        const char* what;
        std::string lp;  // the stand-in spooler's body; empty: none
        std::string said;
        KeySeq key;
        Place to;
    };
    const Case cases[] = {
        {"lp refuses", "cat >/dev/null\necho 'lp: Error - No default destination.' >&2\nexit 1\n",
         "lp: Error - No default destination.", ::cardcat::Script(key::Escape), Place::SearchScreenReset},
        {"no lp at all", "", "lp: command not found", ::cardcat::Script(key::Escape), Place::SearchScreenReset},
        {"any other key starts over", "cat >/dev/null; echo 'lp: printer is stopped' >&2; exit 1\n",
         "lp: printer is stopped", ::cardcat::Script("x"), Place::RestartPoint},
    };
    for (const Case& c : cases) {
        // Takes away the script of the case before; without this the case with no lp would find
        // the refusing one. Removing a file that is not there is no error, so the first round
        // passes too.
        std::filesystem::remove(bin / "bin" / "lp");
        if (!c.lp.empty()) Script("lp", c.lp);
        test::FormFixture& f = Make(Lp);
        f.Keys(c.key);
        EXPECT_EQ(PrintOneEntry(f.app), c.to) << c.what;
        EXPECT_EQ(f.Shown(1, 1, 36), "PROBLEM ENCOUNTERED.  Error code 25.") << c.what;
        EXPECT_EQ(f.Shown(5, 1, 24), "IN YOUR CONFIG.SYS FILE.") << c.what;
        // The whole row is compared, so leftovers behind the text would show: "lp: command not
        // found" has 21 characters and is followed by 59 spaces. The expected text must fit into
        // 80 columns for the subtraction to hold.
        EXPECT_EQ(f.Shown(7, 1, 80), c.said + std::string(80 - c.said.size(), ' ')) << c.what;
        EXPECT_EQ(f.Shown(9, 1, 30), "Push any key to start over... ") << c.what;
        EXPECT_EQ(f.Shown(10, 1, 54), "ESC stops printing and goes back to the search screen.") << c.what;
        EXPECT_FALSE(f.app.printer->JobOpen()) << c.what << ": the refused job is dropped";
        EXPECT_EQ(f.term.Remaining(), 0u) << c.what;
    }
}

// ------------------------------------------- a printer command that hangs

TEST_F(PrinterFault, TheScreenWaitSaysSoOffersEscapeAndPutsTheRowsBack) {
    test::FormFixture& f = Make(Lp);
    f.app.screen.PrintAt(21, 1, "UNDER THE MESSAGE");
    // The text is laid across the edge of the message: columns 40 to 46 get covered, while "MN 51"
    // in columns 47 to 51 must stay readable.
    f.app.screen.PrintAt(22, 40, "TO COLUMN 51");
    const std::string row21 = f.Shown(21, 1, 80), row22 = f.Shown(22, 1, 80);
    std::unique_ptr<JobWait> wait = MakeScreenJobWait(f.app);
    // Puts the cursor where neither message row is, so that the last two checks can tell whether
    // Hide brought it back.
    f.app.screen.Locate(5, 7);
    wait->Show("lp");
    EXPECT_EQ(f.Shown(21, 1, 46), "Waiting for lp to take the report.            ");
    EXPECT_EQ(f.Shown(22, 1, 46), "Push ESC to give up on this print job.        ");
    EXPECT_EQ(f.Shown(22, 47, 34), row22.substr(46)) << "from column 47 on the row stays as it was";
    EXPECT_FALSE(wait->GiveUp()) << "no key";
    f.Keys(Ahead("x"));
    EXPECT_FALSE(wait->GiveUp()) << "a key other than Escape";
    // GiveUp looks at keys already typed and does not wait for one, so the key has to be queued
    // before the call.
    f.Keys(Ahead(key::Escape));
    EXPECT_TRUE(wait->GiveUp());
    wait->Hide();
    EXPECT_EQ(f.Shown(21, 1, 80), row21);
    EXPECT_EQ(f.Shown(22, 1, 80), row22);
    EXPECT_EQ(f.app.screen.Row(), 5);
    EXPECT_EQ(f.app.screen.Col(), 7);
}

TEST_F(PrinterFault, AHangingSpoolerIsGivenUpWithEscapeAndTheReportEnds) {
    // Takes the job and never ends; the grace time is cut for the test.
    Script("lp", "cat > \"$0.job\"\nexec sleep 60\n");
    // Built by hand instead of through Lp because the grace time is set on CommandPrinter itself,
    // before the pointer is returned as a plain Printer.
    test::FormFixture& f = Make([](App& app, const std::filesystem::path& bin) -> std::unique_ptr<Printer> {
        auto p = std::make_unique<CommandPrinter>(std::vector<std::string>{"lp"}, bin.string(), app.paths.WorkDir(),
                                                  app.trap);
        p->SetGraceMs(200);
        return p;
    });
    PrintReportHeading(f.app, GridTexts{});
    PrintEntryReport(f.app, 1);
    // Queued only after the heading and the entry are printed, so that the wait in FinishReport is
    // what finds it.
    f.Keys(Ahead(key::Escape));  // typed while it waits
    const auto start = std::chrono::steady_clock::now();
    FinishReport(f.app);  // returns: no error, the user gave up
    // The script sleeps for 60 seconds. Coming back in under 20 therefore shows that the wait was
    // cut short and the command did not simply end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(f.app.printer->HasJobWait()) << "the printer was given the screen's wait";
    EXPECT_FALSE(f.app.printer->JobOpen());
    EXPECT_EQ(f.term.Remaining(), 0u) << "Escape was taken";
    // The script copies its input to its own path plus .job. Finding the heading there shows that
    // the command had received the report before it was given up.
    const std::vector<uint8_t> job = test::ReadBytes(bin / "bin" / "lp.job");
    EXPECT_EQ(std::string(job.begin(), job.begin() + 10), "LISTING OF");
    EXPECT_EQ(f.Shown(21, 1, 11), std::string(11, ' ')) << "the message went";
}

}  // namespace
}  // namespace cardcat
