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

}  // namespace

void SwallowF10Enter(App& app) { app.DropF10Enter(); }

GridTexts CriterionTextsOf(const Search& search) {
    GridTexts ct;
    for (size_t i = 0; i < FieldTable.size(); ++i) ct[FieldTable[i].gridRow] = search.CriterionText[i];
    return ct;
}

void PrintReportLine(App& app, std::string_view line) {
    // No printer at all is a printer that does not answer.
    while (!app.printer) app.trap.Report(err::DeviceFault);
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
