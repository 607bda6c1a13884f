// The error trap: its messages and resume places, reached through injected
// failures of real operations and, for the printer paths, directly.

#include <gtest/gtest.h>

#include "data/Bytes.h"
#include "errors/ErrorTrap.h"
#include "shell/Run.h"
#include "support/Flow.h"

namespace cardcat {
namespace {

using test::Flow;

// Runs the trap on its own and returns where it jumped (nothing: it returned).
std::optional<Place> Trap(Flow& f, int errorNumber, const KeySeq& keys) {
    f.term.Feed(keys);
    try {
        ErrorTrap(*f.app, errorNumber);
        return std::nullopt;
    } catch (const Jump& j) {
        return j.to;
    }
}

TEST(ErrorTrap, WriteProtectionShowsTheHeadingAndStartsOver) {
    Flow f;
    f.app->faults.FailWrite(1, err::PermissionDenied);  // the settings file's first write
    f.Run(Script());
    EXPECT_AT(f, 1, 1, "AN ERROR HAS BEEN DETECTED");
    EXPECT_AT(f, 3, 1, "ERROR CODE:  70 ");
    EXPECT_AT(f, 8, 1, "THE DISK IS WRITE PROTECTED.  Please remove write protection.");
    EXPECT_AT(f, 16, 1, "Push any key to start over... ");

    Flow g;
    g.app->faults.FailWrite(1, err::PermissionDenied);
    g.Run(Script("x"));  // start over: the retry succeeds and the menu follows
    EXPECT_AT(g, 5, 28, " <1> Make New Entries ");
}

TEST(ErrorTrap, EscapeAtStartOverEndsTheProgram) {
    Flow f;
    f.app->faults.FailWrite(1, err::PermissionDenied);
    EXPECT_EQ(f.Run(Script(key::Escape)), Place::Abort);
    EXPECT_FALSE(f.app->CatalogFile.IsOpen());
    // The user is told why once the terminal is back.
    EXPECT_EQ(f.app->endMessage, "error 70: THE DISK IS WRITE PROTECTED.  Please remove write protection.");
}

TEST(ErrorTrap, EscapeEndsOnlyAFaultThatCameBeforeTheMenuSinceTheLastStartOver) {
    // At the menu, Escape starts over like any key and no way out is offered.
    Flow f;
    f.Run(Script());
    EXPECT_EQ(Trap(f, err::PermissionDenied, Script(key::Escape)), Place::RestartPoint);
    EXPECT_AT(f, 16, 1, "Push any key to start over... ");
    EXPECT_AT(f, 17, 1, std::string(80, ' '));
    // Started over, a fault before the menu comes back: now Escape leaves.
    f.term.Feed(Script());
    EXPECT_THROW(ErrorTrap(*f.app, err::PermissionDenied), ScriptEnd);
    EXPECT_AT(f, 16, 1, "Push any key to start over... ");
    EXPECT_AT(f, 17, 1, "ESC leaves the program.");
    EXPECT_EQ(f.app->screen.Row(), 16);  // the cursor waits at the end of the prompt
    EXPECT_EQ(f.app->screen.Col(), 31);
    EXPECT_EQ(Trap(f, err::PermissionDenied, Script("x")), Place::RestartPoint);  // any other key starts over
    EXPECT_EQ(Trap(f, err::PermissionDenied, Script(key::Escape)), Place::Abort);

    // The same through a run: the colour toggle fails after the menu was shown.
    Flow g;
    g.app->faults.FailWrite(2, err::PermissionDenied);
    EXPECT_FALSE(g.Run(Script(key::F1, key::Escape)).has_value());
    EXPECT_AT(g, 18, 30, "Select a function: ");
}

TEST(ErrorTrap, TheWayOutIsSaidUnderEveryStartOverPrompt) {
    struct Case {
        int number;
        int promptRow;
    };
    for (const Case& c : {Case{err::DiskFull, 5}, Case{err::DeviceFault, 7}, Case{err::DiskMedia, 16}}) {
        Flow f;  // not started: the menu has not been reached
        EXPECT_THROW(ErrorTrap(*f.app, c.number), ScriptEnd);
        EXPECT_AT(f, c.promptRow, 1, "Push any key to start over... ");
        EXPECT_AT(f, c.promptRow + 1, 1, "ESC leaves the program.");
        EXPECT_EQ(Trap(f, c.number, Script(key::Escape)), Place::Abort);
        EXPECT_EQ(f.app->endMessage.rfind("error " + std::to_string(c.number) + ": ", 0), 0u) << f.app->endMessage;
    }
}

TEST(ErrorTrap, DiskFullClearsOnlyTheTopRows) {
    Flow f;
    f.app->faults.FailWrite(2, err::DiskFull);  // the colour toggle's write, after start-up's
    f.Run(Script(key::F1));
    EXPECT_AT(f, 1, 1, " Your disk is full.  If you are using floppies, you should start using");
    EXPECT_AT(f, 2, 1, "another floppy.  If you are using a hard disk, you will need to");
    EXPECT_AT(f, 3, 1, "delete some other files");
    EXPECT_AT(f, 4, 1, std::string(79, ' '));
    EXPECT_AT(f, 5, 1, "Push any key to start over... ");
    EXPECT_AT(f, 6, 1, std::string(79, ' '));
    EXPECT_AT(f, 7, 28, " <2> Edit An Existing Entry ");  // the rest stays as it was
    EXPECT_AT(f, 25, 1, " F1 - TOGGLE COLOR ");
}

TEST(ErrorTrap, DiskNotReadyOffersANewNameOrTheExit) {
    Flow f;
    f.app->faults.FailOpen(1, err::DiskNotReady);
    f.Run(Script("x", key::Enter, key::F2));  // every other key is ignored
    EXPECT_AT(f, 1, 1, "DATA DISK NOT READY.");
    EXPECT_AT(f, 4, 1, "Push F1 to enter a new drive and filename.");
    EXPECT_AT(f, 6, 1, "Push ESC to exit.");

    Flow g;
    g.app->faults.FailOpen(1, err::DiskNotReady);
    g.Run(Script(key::F1));
    EXPECT_AT(g, 1, 1, "Current Filename: ");
    EXPECT_AT(g, 3, 1, "Enter drive and file name to use: ");

    Flow h;
    h.app->faults.FailOpen(1, err::DiskNotReady);
    EXPECT_EQ(h.Run(Script(key::Escape)), Place::Exit);
    EXPECT_AT(h, 1, 1, FinishedLine);
}

TEST(ErrorTrap, MissingPathGoesToTheFileNamePrompt) {
    Flow f;
    f.app->faults.FailOpen(2, err::PathNotFound);  // the master file
    f.Run(Script("x"));
    EXPECT_AT(f, 1, 1, "Current Filename: CARDS");
}

TEST(ErrorTrap, FileNotFoundCorrectsTheCatalogName) {
    Flow f;
    f.app->faults.FailOpen(3, err::FileNotFound);  // the catalog file
    f.WriteFile("CARDCAT.BMS", std::vector<uint8_t>(44, 'Z'));
    f.Run(Script());
    EXPECT_AT(f, 3, 1, "ERROR CODE:  53 ");
    EXPECT_AT(f, 5, 1, "Correcting invalid data filename.  Push any key... ");
    EXPECT_EQ(ToInt(f.app->form.ScreenMode), 1);  // one correction counted
    f.Run(Script("x"));                           // a new run: the stored name is corrected, the menu follows
    EXPECT_AT(f, 5, 28, " <1> Make New Entries ");

    Flow k;
    k.WriteFile("CARDCAT.BMS", std::vector<uint8_t>(44, 'Z'));
    k.app->faults.FailOpen(3, err::FileNotFound);
    k.Run(Script("x"));
    EXPECT_EQ(GetText(k.FileBytes("CARDCAT.BMS"), FieldPlace{4, 14}), "CARDS.DAT     ");
    EXPECT_AT(k, 13, 28, " <5> File Name [ CARDS      ] ");

    // Past a count of 12 the correction gives way to the general path.
    Flow g;
    g.Run(Script());
    g.app->form.ScreenMode = static_cast<ScreenMode>(12);
    EXPECT_EQ(Trap(g, err::FileNotFound, Script("x")), Place::RestartPoint);
    EXPECT_AT(g, 16, 1, "Push any key to start over... ");
}

TEST(ErrorTrap, ADisplayWithoutPagesRunsInSinglePageModeSilently) {
    Flow f;
    f.app->screen.SetPagesAvailable(false);
    f.Run(Script());
    EXPECT_TRUE(f.app->display.SinglePageMode);
    EXPECT_EQ(f.app->screen.VisualPage(), 0);
    EXPECT_AT(f, 5, 28, " <1> Make New Entries ");
    EXPECT_EQ(f.CharAt(1, 2), 176);
    EXPECT_EQ(f.CharAt(1, 78), 176);

    // A second error 5 while the mode is on takes the general path.
    EXPECT_EQ(Trap(f, err::IllegalFunction, Script("x")), Place::RestartPoint);
    EXPECT_AT(f, 3, 1, "ERROR CODE:  5 ");
}

TEST(ErrorTrap, PrinterMessages) {
    Flow f;
    f.Run(Script());
    int repaints = 0;
    f.app->repaintPage1 = [&](App&) { ++repaints; };
    EXPECT_EQ(Trap(f, err::OutOfPaper, Script("x")), std::nullopt);  // retry
    EXPECT_EQ(repaints, 1);

    Flow h;
    h.Run(Script());
    h.term.Feed(Script());
    EXPECT_THROW(ErrorTrap(*h.app, err::OutOfPaper), ScriptEnd);  // it waits for the key
    EXPECT_AT(h, 8, 1, "PRINTER OUT OF PAPER.  LOAD MORE PAPER and");
    EXPECT_AT(h, 10, 1, "push any key to continue... ");

    Flow p;
    p.Run(Script());
    EXPECT_THROW(ErrorTrap(*p.app, err::DeviceFault), ScriptEnd);
    EXPECT_AT(p, 1, 1, "PROBLEM ENCOUNTERED.  Error code 25.");
    EXPECT_AT(p, 3, 1, "BE SURE YOUR PRINTER IS TURNED ON.");
    EXPECT_AT(p, 4, 1, "THIS ERROR COULD ALSO BE CAUSED BY NOT HAVING A FILES=20 (or greater) LINE");
    EXPECT_AT(p, 5, 1, "IN YOUR CONFIG.SYS FILE.");
    EXPECT_AT(p, 7, 1, "Push any key to start over... ");
}

TEST(ErrorTrap, OtherNumbersTakeTheGeneralPath) {
    struct Case {
        int number;
        std::string heading;
        int row;
        std::string message;
    };
    const Case cases[] = {
        {72, "ERROR CODE:  72 ", 8, "DISK MEDIA ERROR.  You may have a bad disk."},
        {52, "ERROR CODE:  52 ", 8, "BAD FILE NUMBER ERROR.  MOST LIKELY CAUSE IS THAT THERE"},
        {63, "ERROR CODE:  63 ", 16, "Push any key to start over... "},
        {57, "ERROR CODE:  57 ", 16, "Push any key to start over... "},
    };
    for (const Case& c : cases) {
        Flow f;
        f.Run(Script());
        EXPECT_EQ(Trap(f, c.number, Script("x")), Place::RestartPoint);
        EXPECT_AT(f, 3, 1, c.heading);
        EXPECT_AT(f, c.row, 1, c.message);
    }
}

TEST(ErrorTrap, AfterTheExitStepAnyErrorEndsTheRun) {
    Flow f;
    f.Run(Script());
    f.app->trapReplaced = true;
    EXPECT_EQ(Trap(f, err::DiskFull, Script()), Place::Abort);
    EXPECT_FALSE(f.app->CatalogFile.IsOpen());
}

}  // namespace
}  // namespace cardcat
