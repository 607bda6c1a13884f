// The text of printed and written reports: the criteria heading, one entry as
// a block of lines or as one line, and the total. Pure functions of the texts
// they are given; Report.h sends the lines to the printer or the report file.
//
// FT(r) below is the FieldText of grid row r (the field as last shown, exactly
// as wide as the field), CT(r) the criterion typed into that field. Grid rows:
// 4 NAME, 6 COMPANY, 8 NUMBER, 10 YEAR, 12 NOTE, 14 VALUE; 1, 3, ... 17 the
// nine fields of page 2; 19 LOCATION, 21 VALUE CHANGE, 23 HOT, 25 COLD,
// 27 NOTE-1, 29 NOTE-2.
//
// A label given "in n positions" is cut or padded to n characters; the
// others are written as stored (each exactly its LabelWidth long). Page-2
// lines are written when the level has page 2, page-3 lines when it has
// page 3 (LevelInfo), so every level-dependent choice is the level's own test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/FieldTable.h"
#include "data/Labels.h"
#include "data/Level.h"

namespace cardcat {

using GridTexts = std::array<std::string, FieldGridRows>;  // by grid row
using ReportLines = std::vector<std::string>;

// Where a report goes; the printer and the file differ in a few lines.
enum class ReportDevice { Printer, File };

// The 79 "-" between entry blocks.
inline constexpr std::string_view SeparatorLine =
    "-------------------------------------------------------------------------------";
// A line that holds the form feed: the printer goes on at the top of a sheet.
inline constexpr std::string_view FormFeedLine = "\f";

// "LISTING OF CARDS THAT MATCH THE FOLLOWING:" and one line per criterion of
// the level's pages, each colon in column 17, then four empty lines. Line 2
// is empty on the printer and one space in the file.
ReportLines ReportHeading(const GridTexts& criteria, const FieldLabels& labels, const LevelInfo& level,
                          ReportDevice device);
// How many heading lines come before the printer looks for an Escape: the
// page-2 criteria end there.
inline constexpr size_t HeadingLinesBeforeEscapePoll = 17;

// FT(4) " - " FT(6) " - " FT(8) " - " FT(10): the one-line format, and the
// first line of every block.
std::string EntryLine(const GridTexts& ft);

// Entry n as the printer's block (5, 13 or 18 lines by level). The VALUE
// follows the entry number only when it reads as more than 0.
void PrinterBlock(const GridTexts& ft, const FieldLabels& labels, const LevelInfo& level, int64_t n, ReportLines& out);
// Entry n as the report file's block (5, 12 or 17 lines by level). The VALUE
// is always written, also blank.
void FileBlock(const GridTexts& ft, const FieldLabels& labels, const LevelInfo& level, int64_t n, ReportLines& out);

// "TOTAL VALUE: $" and the amount in 11 characters with commas.
std::string TotalLine(double total);

// The printer lines a block adds to the sheet's count: 4 for page 1, 7 for
// page 2, 5 for page 3, whatever number of lines was printed.
int BlockLineCount(const LevelInfo& level);
// Whether the sheet is full after a block: COLLECTOR at 47 or more,
// INVESTOR above 40, DETAIL above 35.
bool BlockSheetFull(const LevelInfo& level, int printLineCount);
// After one-line entries: at 56 or more.
inline constexpr int LineSheetLimit = 56;
// The count a sheet starts with after a page break, and after the heading.
inline constexpr int SheetStartCount = 4;
int HeadingLineCount(const LevelInfo& level);  // 14, 23 or 29

// The name of the report file for what the user typed, or nothing when the
// name is refused: "CARD.DOC" for nothing typed, else the text and ".DOC".
// Refused: a "." in the typed text; more than 8 characters, or more than 8
// after a drive letter and ":". A report name is one file in its drive's
// folder and follows the character rule of catalog names
// (CatalogNameCharacterIsUsable): "/", "\", control codes, DEL and the
// codes from 128 on (not valid in a UTF-8 file name) are refused as well.
bool ReportFileName(std::string_view typed, std::string& name);

}  // namespace cardcat
