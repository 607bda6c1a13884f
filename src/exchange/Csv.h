// The catalog as a CSV file and back.
//
// Export writes every entry of the catalog file, at the catalog's level, as
// one row of an RFC 4180 file: UTF-8 (code page 437 characters in their
// Unicode forms), fields holding a comma or a quote quoted with quotes
// doubled, every line ended by CR LF. The first row names the columns:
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
// text as typed, VALUE AS NUMBER its reading as a number.
//
// Import appends one entry per row after the catalog's last entry. Columns
// are found by their heading, case-blind: the catalog's labels, the default
// labels, the fixed names. Unknown columns (and fields the catalog's level
// does not have) are listed and ignored; ENTRY and VALUE AS NUMBER are read
// past, since new entries are numbered from the end and VALUE is kept as
// text. A missing STATUS column or an empty cell means active. Too long a
// value is cut to its field's width, and a character code page 437 cannot
// hold becomes "?"; both are listed with their line. Empty lines are skipped.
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
#include <string>
#include <vector>

#include "data/FieldTable.h"
#include "exchange/Exchange.h"
#include "platform/Journal.h"

namespace cardcat::exchange {

struct ExportOptions {
    bool valueAsNumber = false;  // add the VALUE AS NUMBER column
};

// `out` is a file (written beside itself and renamed into place when
// complete) or "-" for standard output. Progress counts entries.
Result ExportCsv(const StoredCatalog& cat, const std::filesystem::path& out, const ExportOptions& options = {},
                 const ProgressFn& progress = {}, FaultPlan* faults = nullptr);

// `in` is a file or "-" for standard input. Progress counts bytes of the file,
// over the reading pass and then the writing pass (twice the file's size in
// all). The index files are not touched here (see ImportCsvAndIndex).
//
// The import is one change of the catalog's journal (platform/Journal.h): a
// failure, a stop, a kill or a power loss takes back the appended records
// and the counter together (a kill or power loss at the next start of either
// program). With `journal` (begun or not) the import joins that change and
// leaves it open on success, for the caller to add to and commit; on a
// failure it takes the change back.
Result ImportCsv(const StoredCatalog& cat, const std::filesystem::path& in, const ProgressFn& progress = {},
                 FaultPlan* faults = nullptr, Journal* journal = nullptr);

// The catalog's journal beside its catalog file (empty when the name cannot
// be resolved).
std::filesystem::path CatalogJournalPath(const StoredCatalog& cat);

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

// Code page 437 text in UTF-8, every byte kept (a zero byte as a space).
std::string Cp437ToUtf8(std::string_view text);

}  // namespace cardcat::exchange
