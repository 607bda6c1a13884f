#include "report/Report.h"

#include <functional>
#include <optional>
#include <string>

#include "app/App.h"
#include "app/Place.h"
#include "paint/Painter.h"
#include "platform/ErrorSink.h"

namespace cardcat {

namespace {

// Sheet prompts of the SINGLE mode, at rows 21 and 22 from column 1.
constexpr std::string_view NewSheetLine = "Put a new sheet of page in the printer.";
constexpr std::string_view ContinueLine = "Push any key to continue... ";

[[noreturn]] void AbandonReport(App& app) {
    SwallowF10Enter(app);
    throw Jump{Place::RestartPoint};
}

const GridTexts& Texts(const App& app) { return app.form.FieldText; }

// While a printer command is slow to take a job: a message at rows 21 and 22
// from column 1 of the page the user looks at, Escape to give up on the job.
// Other keys are not taken before the message shows, and are ignored while
// it does; what the message covered comes back when it goes.
class ScreenJobWait final : public JobWait {
public:
    explicit ScreenJobWait(App& app) : app_(app) {}

    void Show(std::string_view name) override {
        Screen& s = app_.screen;
        Keep keep(s);
        s.SetPages(s.VisualPage(), s.VisualPage());
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < Width; ++c)
                saved_[r][c] = {s.CharAt(FirstRow + r, c + 1), s.AttrAt(FirstRow + r, c + 1)};
        std::string first = "Waiting for " + std::string(name) + " to take the report.";
        if (first.size() > static_cast<size_t>(Width)) first = "Waiting for the printer to take the report.";
        app_.Normal();
        s.PrintAt(FirstRow, 1, Padded(first));
        s.PrintAt(FirstRow + 1, 1, Padded("Push ESC to give up on this print job. "));
        shown_ = true;
    }

    bool GiveUp() override {
        const std::optional<Key> k = app_.term.Poll(app_.screen);
        if (!k || !k->Is(key::Escape)) return false;
        app_.DropF10Enter();
        return true;
    }

    void Hide() override {
        if (!shown_) return;
        shown_ = false;
        Screen& s = app_.screen;
        Keep keep(s);
        s.SetPages(s.VisualPage(), s.VisualPage());
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < Width; ++c) {
                const Cell& cell = saved_[r][c];
                s.Colour((cell.attr & 15) | ((cell.attr & 0x80) ? 16 : 0), (cell.attr >> 4) & 7);
                s.Locate(FirstRow + r, c + 1);
                s.PutChar(cell.ch);
            }
        }
    }

private:
    static constexpr int FirstRow = 21;
    static constexpr int Width = 46;  // clear of the search's messages from column 48
    // Puts the pages, cursor and colours back as they were.
    struct Keep {
        explicit Keep(Screen& s)
            : s(s), active(s.ActivePage()), visual(s.VisualPage()), fg(s.Foreground()), bg(s.Background()) {
            s.SetPages(active, active);
            row = s.Row();
            col = s.Col();
            s.SetPages(active, visual);
        }
        ~Keep() {
            s.SetPages(active, active);
            s.Locate(row, col);
            s.Colour(fg, bg);
            s.SetPages(active, visual);
        }
        Screen& s;
        int active, visual, fg, bg, row = 1, col = 1;
    };
    static std::string Padded(std::string text) {
        text.resize(static_cast<size_t>(Width), ' ');
        return text;
    }

    App& app_;
    Cell saved_[2][Width]{};
    bool shown_ = false;
};

}  // namespace

std::unique_ptr<JobWait> MakeScreenJobWait(App& app) { return std::make_unique<ScreenJobWait>(app); }

void SwallowF10Enter(App& app) { app.DropF10Enter(); }

GridTexts CriterionTextsOf(const Search& search) {
    GridTexts ct;
    for (size_t i = 0; i < FieldTable.size(); ++i) ct[FieldTable[i].gridRow] = search.CriterionText[i];
    return ct;
}

void PrintReportLine(App& app, std::string_view line) {
    // No printer at all is a printer that does not answer.
    while (!app.printer) app.trap.Report(err::DeviceFault);
    if (!app.printer->HasJobWait()) app.printer->SetJobWait(MakeScreenJobWait(app));
    app.printer->PrintLine(line);
}

void WriteReportLine(App& app, std::string_view line) { app.ReportFile.WriteLine(line); }

namespace {

// The name typed at row 11 from column 71. The row has room for ten
// characters (a drive, ":" and eight more); a longer name scrolls within
// those cells, so that it is typed out whole and refused whole by the name
// rule rather than cut to what fits. Nothing: Escape (or F10) abandons.
std::optional<std::string> ReadReportName(App& app) {
    constexpr int Row = 11, Col = 71, Cells = 10;
    constexpr size_t Most = 40;  // far past any name the rule takes
    Screen& s = app.screen;
    std::string typed;
    const auto show = [&] {
        const size_t visible = typed.size() < Cells ? typed.size() : Cells - 1;
        std::string cells = typed.substr(typed.size() - visible);
        cells.resize(Cells, ' ');
        s.PrintAt(Row, Col, cells);
        s.Locate(Row, Col + static_cast<int>(visible));
    };
    s.ShowCursor(true);
    for (;;) {
        show();
        const Key k = app.WaitKey();
        if (k.Is(key::Enter)) return typed;
        if (k.Is(key::Escape)) {
            app.DropF10Enter();
            return std::nullopt;
        }
        if (k.Is(key::Backspace) || k.IsScan(key::Left)) {
            if (!typed.empty()) typed.pop_back();
            continue;
        }
        if (k.extended || k.code < 32) continue;
        if (typed.size() >= Most) {
            s.Beep();
            continue;
        }
        typed.push_back(static_cast<char>(k.code));
    }
}

// Why a report file could not be created, in the 29 columns of the dialog.
std::string_view CreateFailureText(int error) {
    switch (error) {
    case err::PathNotFound: return "NO SUCH DRIVE OR FOLDER.";
    // Something other than a plain file has the name: a link, a FIFO, a
    // device or a folder, which a report is never written into.
    case err::PathFileAccess: return "NOT AN ORDINARY FILE.";
    case err::BadFileName: return "NOT A USABLE FILE NAME.";
    case err::PermissionDenied: return "THE DISK IS WRITE PROTECTED.";
    case err::DiskNotReady: return "THE DISK IS NOT READY.";
    case err::DiskFull: return "THE DISK IS FULL.";
    case err::TooManyFiles: return "TOO MANY FILES ARE OPEN.";
    default: return "THE FILE CAN'T BE MADE THERE.";
    }
}

// Creates the report file. A name that cannot be used (a drive with no
// folder, a folder that is write-protected or missing) is the user's to
// correct in this dialog, not a fault of the catalog: the error comes back
// here instead of going to the error trap, which would leave the search for
// the catalog file name prompt. 0 when the file is open.
int CreateReportFile(App& app, const std::string& name) {
    struct Refused {
        int error;
    };
    std::function<void(int)> trap = std::move(app.trap.handler);
    app.trap.handler = [](int error) { throw Refused{error}; };
    int error = 0;
    try {
        app.ReportFile.Create(name);
    } catch (const Refused& r) {
        error = r.error;
    }
    app.trap.handler = std::move(trap);
    return error;
}

}  // namespace

void ChooseReportFile(App& app) {
    Screen& s = app.screen;
    const std::string blank(29, ' ');
    std::string name;
    for (;;) {
        s.PrintAt(10, 50, blank);
        s.PrintAt(11, 50, blank);
        s.PrintAt(10, 50, "Enter drive and file name to");
        s.PrintAt(11, 50, "use for this report: ");
        const std::optional<std::string> typed = ReadReportName(app);
        if (!typed) AbandonReport(app);
        if (!ReportFileName(*typed, name)) {
            // Refused by the name rule: what was said of an earlier name
            // no longer applies to this one.
            s.PrintAt(12, 50, blank);
            s.PrintAt(13, 50, blank);
            continue;
        }
        app.ReportFile.Close();  // the previous report's own failures are the trap's
        const int error = CreateReportFile(app, name);
        if (error == 0) break;
        s.PrintAt(12, 50, blank);
        s.PrintAt(13, 50, blank);
        s.PrintAt(12, 50, "CAN'T CREATE " + name);
        s.PrintAt(13, 50, CreateFailureText(error));
    }
    s.PrintAt(12, 50, blank);
    s.PrintAt(13, 50, blank);
    s.PrintAt(13, 50, "File name: " + name + " accepted.");
    ShowPage1(app);
}

void PrintReportHeading(App& app, const GridTexts& criteria) {
    const LevelInfo& level = app.catalog.level;
    app.reports.PrintLineCount = HeadingLineCount(ClassifyLevel(LevelCodeCollector));  // 14
    const ReportLines lines = ReportHeading(criteria, app.catalog.labels, level, ReportDevice::Printer);
    for (size_t i = 0; i < lines.size(); ++i) {
        PrintReportLine(app, lines[i]);
        if (level.page2 && i + 1 == HeadingLinesBeforeEscapePoll) {
            const std::optional<Key> k = app.PollKey();
            if (k && k->Is(key::Escape)) AbandonReport(app);
        }
    }
    app.reports.PrintLineCount = HeadingLineCount(level);
}

void WriteReportHeading(App& app, const GridTexts& criteria) {
    ChooseReportFile(app);
    for (const std::string& line : ReportHeading(criteria, app.catalog.labels, app.catalog.level, ReportDevice::File))
        WriteReportLine(app, line);
}

void PrintEntryReport(App& app, int64_t n, EntryPaint paint) {
    LoadEntry(app, n, paint);
    const LevelInfo& level = app.catalog.level;
    int& count = app.reports.PrintLineCount;
    if (app.search.OutputMode == output::LineCp) {
        PrintReportLine(app, EntryLine(Texts(app)));
        if (++count >= LineSheetLimit) PrinterPageBreak(app);
        return;
    }
    ReportLines& block = app.reports.lines;
    PrinterBlock(Texts(app), app.catalog.labels, level, n, block);
    for (const std::string& line : block) PrintReportLine(app, line);
    count += BlockLineCount(level);
    if (BlockSheetFull(level, count)) PrinterPageBreak(app);
}

void WriteEntryReport(App& app, int64_t n, EntryPaint paint) {
    LoadEntry(app, n, paint);
    if (app.search.OutputMode == output::LineDsk) {
        WriteReportLine(app, EntryLine(Texts(app)));
        return;
    }
    ReportLines& block = app.reports.lines;
    FileBlock(Texts(app), app.catalog.labels, app.catalog.level, n, block);
    for (const std::string& line : block) WriteReportLine(app, line);
}

void PrinterPageBreak(App& app) {
    PrintReportLine(app, FormFeedLine);
    if (app.search.OutputMode == output::Single) {
        // The sheet must come out of the printer before the user is asked to
        // put in the next one, so it goes to the printer as a job of its own.
        app.printer->EndJob();
        // The user looks at the screen now: it shows the entry just printed.
        PaintLoadedEntry(app);
        Screen& s = app.screen;
        s.PrintAt(21, 1, NewSheetLine);
        s.PrintAt(22, 1, ContinueLine);
        if (app.WaitKey().Is(key::Escape)) SwallowF10Enter(app);
        s.PrintAt(21, 1, std::string(NewSheetLine.size(), ' '));
        s.PrintAt(22, 1, std::string(ContinueLine.size(), ' '));
    }
    app.reports.PrintLineCount = SheetStartCount;
}

void FinishReport(App& app) {
    switch (app.search.OutputMode) {
    case output::Disk: WriteReportLine(app, TotalLine(app.form.RunningTotal)); break;
    case output::Continuous:
    case output::Single:
        PrintReportLine(app, "");
        PrintReportLine(app, TotalLine(app.form.RunningTotal));
        PrintReportLine(app, FormFeedLine);
        break;
    case output::LineCp: PrintReportLine(app, FormFeedLine); break;
    default: break;
    }
    app.EndOutputRun();
}

}  // namespace cardcat
