#include "report/Report.h"

#include "app/App.h"
#include "app/LineInput.h"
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

void ChooseReportFile(App& app) {
    Screen& s = app.screen;
    std::string name;
    for (;;) {
        s.PrintAt(10, 50, std::string(29, ' '));
        s.PrintAt(11, 50, std::string(29, ' '));
        s.PrintAt(10, 50, "Enter drive and file name to");
        s.PrintAt(11, 50, "use for this report: ");
        s.Locate(11, 71);
        // Ten cells reach the end of the row: a drive, ":" and 8 characters.
        const std::optional<std::string> typed = ReadLine(app, {.maxLength = 10});
        if (!typed) AbandonReport(app);
        if (ReportFileName(*typed, name)) break;
    }
    app.ReportFile.Close();
    app.ReportFile.Create(name);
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

void PrintEntryReport(App& app, int64_t n) {
    LoadEntry(app, n);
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

void WriteEntryReport(App& app, int64_t n) {
    LoadEntry(app, n);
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
