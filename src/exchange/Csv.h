// The catalog as a CSV file and back.
//
// Export writes every entry of the catalog file, at the catalog's level, as
// one row of an RFC 4180 file: UTF-8 (code page 437 characters in their
// Unicode forms), fields holding the delimiter or a quote quoted with quotes
// doubled, every line ended by CR LF. On request the file starts with a byte
// order mark (spreadsheets then read it as UTF-8), cells are separated by
// semicolons or tabs instead of commas, or the file is in another encoding
// (through iconv; a character the encoding lacks is written as its ASCII
// stand-in, and counted). The first row names the columns:
//
//   ENTRY, STATUS, NAME, COMPANY, NUMBER, YEAR, <label 1>, VALUE,
//   [VALUE AS NUMBER,]                                  (on request)
//   <labels 2 to 10 in screen order>                    (INVESTOR and above)
//   LOCATION, VALUE CHANGE, HOT, COLD, NOTE-1, <label 11>   (DETAIL)
//
// A renamed field is headed by the catalog's own label, without its padding;
// a label that is blank or would head two columns gives way to its default.
// STATUS is "active", "deleted" or "empty" (any other stored word as its
// number); text is the stored text without its trailing spaces; VALUE is the
// text as typed, VALUE AS NUMBER its reading as a price (PriceValue; empty
// when the text is no price, and with a decimal comma in a file separated by
// semicolons, as the spreadsheets that write such files read them).
//
// Formula guard (on unless turned off): a text cell beginning with "=", "+",
// "-", "@", TAB or CR that is not a plain number ("-6%" and "-2.50" are) would
// run as a formula in a spreadsheet, so it is written with a "'" in front; a
// cell that already begins with "'"s before such text gets one more. Import
// takes exactly that one "'" off again, so every text comes back as it was.
//
// Import appends one entry per row after the catalog's last entry. The file
// is UTF-8 (a byte order mark is skipped; after a UTF-16 one the file is read
// as UTF-16) unless an encoding is given; a file that is not is refused with
// the line of its first bad byte. The delimiter (comma, semicolon or tab) is
// the one the heading line uses most, outside quotes. Columns
// are found by their heading, case-blind: the catalog's labels, the default
// labels, the fixed names. Unknown columns (and fields the catalog's level
// does not have) are listed and ignored; ENTRY and VALUE AS NUMBER are read
// past, since new entries are numbered from the end and VALUE is kept as
// text. A missing STATUS column or an empty cell means active. Too long a
// value is cut to its field's width, and a character code page 437 cannot
// hold becomes its close form (cp437::CloseForm: curly quotes straight, the
// euro sign EUR) or, without one, "?"; each is listed with its line. Empty
// lines are skipped.
//
// A malformed file (a quote left open, a quote inside an unquoted field, text
// after a closing quote, more cells than headings, an unknown status, no
// heading that names a field, two headings naming the same field) is refused
// with its line number. The import reads the whole file before it writes
// anything, and a failure while writing puts the files back as they were
// (they are cut back to their old length and the counter restored, through
// the catalog's journal, also after a kill), so the catalog either gains
// every row or nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/FieldTable.h"
#include "exchange/Exchange.h"
#include "platform/Journal.h"

namespace cardcat::exchange {

struct ExportOptions {
    bool valueAsNumber = false;  // add the VALUE AS NUMBER column
    bool byteOrderMark = false;  // begin a UTF-8 file with EF BB BF
    char delimiter = ',';        // ',', ';' or '\t'
    std::string encoding = {};   // empty (or a name of UTF-8): UTF-8
    bool formulaGuard = true;
};

struct ImportOptions {
    std::string encoding = {};  // empty: UTF-8, or UTF-16 after its byte order mark
    bool formulaGuard = true;
};

// `out` is a file (written beside itself and renamed into place when
// complete) or "-" for standard output. Progress counts entries.
Result ExportCsv(const StoredCatalog& cat, const std::filesystem::path& out, const ExportOptions& options = {},
                 const ProgressFn& progress = {}, FaultPlan* faults = nullptr);

// `in` is a file or "-" for standard input. Progress counts bytes of the file
// (as UTF-8), over the reading pass and then the writing pass (twice the
// file's size in all). The index files are not touched here (see
// ImportCsvAndIndex).
//
// The import is one change of the catalog's journal (platform/Journal.h): a
// failure, a stop, a kill or a power loss takes back the appended records
// and the counter together (a kill or power loss at the next start of either
// program). With `journal` (begun or not) the import joins that change and
// leaves it open on success, for the caller to add to and commit; on a
// failure it takes the change back.
Result ImportCsv(const StoredCatalog& cat, const std::filesystem::path& in, const ProgressFn& progress = {},
                 FaultPlan* faults = nullptr, const ImportOptions& options = {}, Journal* journal = nullptr);

// The catalog's journal beside its catalog file (empty when the name cannot
// be resolved).
std::filesystem::path CatalogJournalPath(const StoredCatalog& cat);

// What an import's message says when the file is not UTF-8 ("in.csv line 3
// is not UTF-8 (nothing was imported); try --encoding windows-1252").
inline constexpr std::string_view NotUtf8 = " is not UTF-8";

// The encoding such a refusal names; empty for any other result.
std::string EncodingToTry(const Result& r);

// Whether iconv can convert between `name` and UTF-8.
bool KnownEncoding(const std::string& name);

// Whether `name` is empty or names UTF-8 ("utf8", "UTF-8", "utf_8").
bool IsUtf8(const std::string& name);

// A VALUE text read as a price, for the VALUE AS NUMBER column: spaces around
// it, a sign, a currency sign ($, or the code page's cent, pound, yen and
// peseta signs) before or after the digits, thousands separated by commas
// (or spaces) in groups of three, a decimal point. Nothing when the text is
// blank or not a price ("ABC", "12 EACH", "1,25"):
//
//   "$1.50" -> 1.5   "1,250.00" -> 1250   "1 250" -> 1250   "-$3" -> -3
//   "12.50 $" -> 12.5   ".5" -> 0.5   "" -> none   "ABC" -> none
std::optional<double> PriceValue(std::string_view cp437Text);

// One column of the export.
struct CsvColumn {
    enum Kind { Entry, Status, Field, ValueAsNumber } kind;
    const FieldDef* field = nullptr;  // for Field
    std::string heading;              // code page 437
};

// The columns the export writes for this catalog, in order.
std::vector<CsvColumn> ExportColumns(const StoredCatalog& cat, bool valueAsNumber);

// A field's text for the CSV file: the stored bytes without trailing spaces
// and zero bytes, in UTF-8 (a zero byte inside the text becomes a space).
std::string FieldToUtf8(std::string_view stored);

// One cell of a comma-separated file as the export writes it (UTF-8, quoted
// when needed, formula-like text guarded), appended to `out`.
void AppendCsvCell(std::string& out, std::string_view cp437Text);

}  // namespace cardcat::exchange
