#include "errors/ErrorTrap.h"

#include <string>

#include "app/App.h"
#include "app/Place.h"
#include "data/Settings.h"
#include "platform/ErrorSink.h"

namespace cardcat {

namespace {

// A number printed without a mask: sign position, digits, one space.
std::string PlainInteger(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }

// Prints one line at the cursor and moves to the next row.
void Line(App& app, const char* text) {
    app.screen.Print(text);
    app.screen.NewLine();
}

// Ends the run for an error: the files are closed, and the error is said
// again on the normal screen once the terminal is given back.
[[noreturn]] void EndRun(App& app, int errorNumber) {
    app.endMessage = ErrorSummary(errorNumber);
    app.CloseAllFiles();
    throw Jump{Place::Abort};
}

// "Push any key to start over... ": any key starts over. A fault that came
// before the main menu was reached since the last start over may come again
// at every start (a settings file that cannot be written, say); the terminal
// is raw, so the user would have no way out. Then, and only then, Escape ends
// the program, as the line under the prompt says.
[[noreturn]] void StartOver(App& app, int errorNumber) {
    Screen& s = app.screen;
    s.Print("Push any key to start over... ");
    const bool escapeLeaves = !app.menuReachedSinceStartOver;
    if (escapeLeaves) {
        const int row = s.Row(), col = s.Col();
        s.PrintAt(row + 1, 1, "ESC leaves the program.");
        s.Locate(row, col);
    }
    if (app.WaitKey().Is(key::Escape) && escapeLeaves) EndRun(app, errorNumber);
    app.menuReachedSinceStartOver = false;
    throw Jump{Place::RestartPoint};
}

// The line under a printer fault's prompt, and what Escape there does: the
// print run is given up (what reached a device stays there, a spooler's job
// is dropped) and the search screen comes back, the catalog as it was.
constexpr const char* StopPrintingLine = "ESC stops printing and goes back to the search screen.";

[[noreturn]] void StopPrinting(App& app) {
    app.DropF10Enter();
    throw Jump{Place::SearchScreenReset};
}

// Prints the printer's own word on what went wrong, when it has one, and
// an empty line after it.
void PrinterFailureLine(App& app) {
    const std::string why = app.printer ? app.printer->FailureText() : std::string();
    if (why.empty()) return;
    Line(app, why.substr(0, 79).c_str());
    Line(app, "");
}

// Error 25's prompt: any key starts over; Escape stops printing instead.
[[noreturn]] void PrinterStartOver(App& app, int errorNumber) {
    // Before the menu was reached Escape leaves the program, as at every
    // start-over prompt; a print run cannot have begun then.
    if (!app.menuReachedSinceStartOver) StartOver(app, errorNumber);
    Screen& s = app.screen;
    s.Print("Push any key to start over... ");
    const int row = s.Row(), col = s.Col();
    s.PrintAt(row + 1, 1, StopPrintingLine);
    s.Locate(row, col);
    if (app.WaitKey().Is(key::Escape)) StopPrinting(app);
    app.menuReachedSinceStartOver = false;
    throw Jump{Place::RestartPoint};
}

[[noreturn]] void DiskNotReady(App& app) {
    app.screen.Clear();
    Line(app, "DATA DISK NOT READY.");
    Line(app, "");
    Line(app, "");
    Line(app, "Push F1 to enter a new drive and filename.");
    Line(app, "");
    app.screen.Print("Push ESC to exit.");
    for (;;) {
        const Key k = app.WaitKey();
        if (k.Is(key::Escape)) throw Jump{Place::Exit};
        if (k.Is(key::F1)) throw Jump{Place::FileNamePrompt};
    }
}

}  // namespace

std::string ErrorSummary(int errorNumber) {
    const char* text = "AN ERROR HAS BEEN DETECTED";
    switch (errorNumber) {
    case err::DiskFull: text = "Your disk is full."; break;
    case err::DeviceFault: text = "PROBLEM ENCOUNTERED.  BE SURE YOUR PRINTER IS TURNED ON."; break;
    case err::OutOfPaper: text = "PRINTER OUT OF PAPER."; break;
    case err::PermissionDenied: text = "THE DISK IS WRITE PROTECTED.  Please remove write protection."; break;
    case err::DiskMedia: text = "DISK MEDIA ERROR.  You may have a bad disk."; break;
    case err::BadFileNumber: text = "BAD FILE NUMBER ERROR."; break;
    case err::DiskNotReady: text = "DATA DISK NOT READY."; break;
    case err::BadFileName:
    case err::PathFileAccess:
    case err::PathNotFound: text = "THE SPECIFIED FILE OR DISK DRIVE DOES NOT EXIST."; break;
    case err::FileNotFound: text = "FILE NOT FOUND."; break;
    default: break;
    }
    return "error " + std::to_string(errorNumber) + ": " + text;
}

void InstallErrorTrap(App& app) {
    app.trapReplaced = false;
    app.trap.handler = [&app](int errorNumber) { ErrorTrap(app, errorNumber); };
}

void ErrorTrap(App& app, int errorNumber) {
    Screen& s = app.screen;
    if (app.trapReplaced) {
        // After the exit step any error only closes the files and ends the run.
        EndRun(app, errorNumber);
    }

    app.DiscardPendingKey();
    app.DiscardPendingKey();

    // The messages go to the page the user is looking at.
    if (s.ActivePage() != s.VisualPage()) s.SetPages(s.VisualPage(), s.VisualPage());

    if (errorNumber == err::IllegalFunction && !app.display.SinglePageMode) {
        app.display.SinglePageMode = true;
        throw Jump{Place::PagesSkipped};
    }

    if (errorNumber == err::DiskFull) {
        for (int row = 1; row <= 6; ++row) s.PrintAt(row, 1, std::string(79, ' '));
        s.PrintAt(1, 2, "Your disk is full.  If you are using floppies, you should start using");
        s.Locate(2, 1);
        Line(app, "another floppy.  If you are using a hard disk, you will need to");
        Line(app, "delete some other files");
        Line(app, "");
        StartOver(app, errorNumber);
    }

    if (errorNumber == err::DeviceFault) {
        s.Clear();
        Line(app, "PROBLEM ENCOUNTERED.  Error code 25.");
        Line(app, "");
        Line(app, "BE SURE YOUR PRINTER IS TURNED ON.");
        Line(app, "THIS ERROR COULD ALSO BE CAUSED BY NOT HAVING A FILES=20 (or greater) LINE");
        Line(app, "IN YOUR CONFIG.SYS FILE.");
        Line(app, "");
        PrinterFailureLine(app);
        PrinterStartOver(app, errorNumber);
    }

    // General heading.
    s.Clear();
    Line(app, "AN ERROR HAS BEEN DETECTED");
    Line(app, "");
    Line(app, ("ERROR CODE: " + PlainInteger(errorNumber)).c_str());

    switch (errorNumber) {
    case err::OutOfPaper:
        s.PrintAt(8, 1, "PRINTER OUT OF PAPER.  LOAD MORE PAPER and");
        s.NewLine();
        s.NewLine();
        s.Print("push any key to continue... ");
        {
            const int row = s.Row(), col = s.Col();
            s.PrintAt(row + 1, 1, StopPrintingLine);
            s.Locate(row, col);
        }
        if (app.WaitKey().Is(key::Escape)) StopPrinting(app);
        if (app.repaintPage1) app.repaintPage1(app);
        return;  // retry the print
    case err::PermissionDenied: s.PrintAt(8, 1, "THE DISK IS WRITE PROTECTED.  Please remove write protection."); break;
    case err::DiskMedia: s.PrintAt(8, 1, "DISK MEDIA ERROR.  You may have a bad disk."); break;
    case err::BadFileNumber:
        s.Locate(8, 1);
        Line(app, "BAD FILE NUMBER ERROR.  MOST LIKELY CAUSE IS THAT THERE");
        Line(app, BadFileNumberLine2);
        Line(app, BadFileNumberLine3);
        break;
    case err::DiskNotReady: DiskNotReady(app);
    case err::BadFileName:
    case err::PathFileAccess:
    case err::PathNotFound:
        s.Locate(8, 1);
        Line(app, "THE SPECIFIED FILE OR DISK DRIVE DOES NOT EXIST.");
        Line(app, "");
        s.Print("Push any key to change filename... ");
        if (app.WaitKey().Is(key::Escape)) EndRun(app, errorNumber);
        throw Jump{Place::FileNamePrompt};
    case err::FileNotFound:
        // The corrections are counted in the ScreenMode, which the main menu
        // sets back to 0: the count starts afresh whenever the program got as
        // far as the menu, and a correction that keeps failing (the default
        // catalog cannot be opened either) ends at the general message after
        // twelve rounds instead of going round for ever.
        app.form.ScreenMode = CountCorrection(app.form.ScreenMode);
        if (CorrectionsExhausted(app.form.ScreenMode)) break;
        app.catalog.names = DeriveNames(DefaultCatalogName);
        Line(app, "");
        s.Print("Correcting invalid data filename.  Push any key... ");
        (void)app.WaitKey();
        StoreCatalogName(app.OpenSettingsFile(), DefaultCatalogName);
        throw Jump{Place::DisplaySetup};
    default: break;
    }
    s.Locate(16, 1);
    StartOver(app, errorNumber);
}

}  // namespace cardcat
