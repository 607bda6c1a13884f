// A page to share: one self-contained HTML file (no other file, no network)
// with the collection, or the cards a checklist still wants, as a table
// headed by the catalog's labels: a filter box, columns sorted by a click on
// their heading, the count and total value of the rows shown, usable on a
// phone and printable. Every text from the catalog or the checklist is
// escaped and stands only in the table, never in the page's script, so no
// catalog text can run as script.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data/FieldTable.h"
#include "exchange/Checklist.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

struct PublishOptions {
    // The fields shown, in order; empty: the fields of the form's first page.
    std::vector<const FieldDef*> fields;
    // When set, the page lists the cards this checklist still wants.
    const Checklist* checklist = nullptr;
    const ChecklistResult* compared = nullptr;
};

// "-" writes to standard output. Progress counts entries.
Result PublishPage(const StoredCatalog& cat, const std::filesystem::path& out, const PublishOptions& options,
                   const ProgressFn& progress = {}, FaultPlan* faults = nullptr);

// Text made safe for HTML: "&", "<", ">", '"' and "'" as entities.
std::string HtmlEscaped(std::string_view utf8);

}  // namespace cardcat::exchange
