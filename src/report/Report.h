// Printed and written reports: the output modes, the report file and its
// name dialog, and the operations a search or a listing calls to print or
// write what it finds.
//
//   OutputMode   code  device       entry format
//   MONITOR       1    screen only  (nothing printed or written)
//   CONTINUOUS    2    printer      block, form feed at a full sheet
//   SINGLE        3    printer      block, form feed and a new-sheet prompt
//   DISK          4    report file  block, no page breaks
//   LINE - CP     5    printer      one line, form feed at a full sheet
//   LINE - DSK    6    report file  one line, no page breaks
//
// A search report runs a heading, its entries and FinishReport; a listing
// runs entries only. Printer and file failures go to the error trap; an
// Escape the report takes from the keyboard throws Jump{Place::RestartPoint}.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "paint/Painter.h"
#include "platform/Printer.h"
#include "report/ReportFormat.h"

namespace cardcat {

struct App;
struct Search;

namespace output {
inline constexpr int Monitor = 1;
inline constexpr int Continuous = 2;
inline constexpr int Single = 3;
inline constexpr int Disk = 4;
inline constexpr int LineCp = 5;
inline constexpr int LineDsk = 6;
}  // namespace output

constexpr bool ToPrinter(int mode) {
    return mode == output::Continuous || mode == output::Single || mode == output::LineCp;
}
constexpr bool ToReportFile(int mode) { return mode == output::Disk || mode == output::LineDsk; }

// The captured SearchCriteria's texts, by grid row, for the heading.
GridTexts CriterionTextsOf(const Search& search);

// Asks for the report file's name at rows 10 and 11 from column 50 until an
// acceptable one is typed (a refused name blanks the prompt and asks again,
// without a message), closes the report file that is open and creates the
// new one, shows "File name: " name " accepted." at row 13 column 50 and
// shows page 1. Escape (also F10) abandons the report: Jump to RestartPoint.
void ChooseReportFile(App& app);

// Prints the criteria heading and sets PrintLineCount to 14, 23 or 29 by
// level. At INVESTOR and DETAIL one waiting key is taken after the page-2
// criteria; Escape abandons the report.
void PrintReportHeading(App& app, const GridTexts& criteria);
// ChooseReportFile, then the same heading into the report file.
void WriteReportHeading(App& app, const GridTexts& criteria);

// LoadEntry n, then entry n in the mode's format on the printer, with a page
// break when the sheet is full (CONTINUOUS, SINGLE, LINE - CP). With
// EntryPaint::DataOnly the entry is not put on the screen (the report goes
// faster than the terminal can show its entries).
void PrintEntryReport(App& app, int64_t n, EntryPaint paint = EntryPaint::Full);
// LoadEntry n, then entry n in the mode's format into the report file (DISK,
// LINE - DSK); `paint` as for PrintEntryReport.
void WriteEntryReport(App& app, int64_t n, EntryPaint paint = EntryPaint::Full);

// A form-feed line; in SINGLE the sheet is handed over and the new-sheet
// prompt waits for a key at rows 21 and 22; PrintLineCount restarts at 4.
void PrinterPageBreak(App& app);

// The end of a search report, after the total was shown on the screen:
// DISK the total line; CONTINUOUS and SINGLE an empty line, the total line
// and a form feed; LINE - CP a form feed; MONITOR, LINE - DSK nothing. Then
// the print run ends and the file's lines are written out.
void FinishReport(App& app);

// How a print job's slow command is waited for on the screen: after a few
// seconds rows 21 and 22 from column 1 say so and offer Escape to give up
// on the job; what they covered comes back afterwards. The printer is given
// one with its first report line.
std::unique_ptr<JobWait> MakeScreenJobWait(App& app);

// One line to the printer or to the report file.
void PrintReportLine(App& app, std::string_view line);
void WriteReportLine(App& app, std::string_view line);

// Drops the Enter that F10 delivers after its Escape, when it is waiting.
void SwallowF10Enter(App& app);

}  // namespace cardcat
