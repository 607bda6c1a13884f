/*
 * Does four jobs on a stored catalog: compares a checklist, counts by a field, sets values from a
 * price list and writes a page to share. Each exists as a command that returns an exit status and
 * as a screen that returns a line of text. A job loads the catalog into a local, lets the exchange
 * library read, compute and write, and passes the exchange::Result on: a command to Finish, a
 * screen to Outcome or to the note line of PageThrough. Options and lambdas point at locals of the
 * calling function, so those must outlive the last library call that uses them.
 */
#include "tools/utility/CollectorItems.h"

#include <algorithm>
#include <functional>

#include "exchange/Checklist.h"
#include "exchange/Publish.h"
#include "exchange/Revalue.h"
#include "exchange/Stats.h"
#include "platform/Cp437.h"
#include "platform/Keys.h"
#include "tools/utility/Commands.h"
#include "tools/utility/ItemSupport.h"
#include "tools/utility/Screens.h"

namespace cardcat::utility {

namespace {

// Code page 437 lines to UTF-8 output, one a line.
void Print(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) out << ToUtf8(l) << "\n";
}

// The fields named by "NAME,COMPANY,VALUE" (labels or default names).
bool FieldsNamed(const exchange::StoredCatalog& cat, const std::string& list, std::vector<const FieldDef*>& fields,
                 std::string& why) {
    size_t from = 0;
    // The passes for "NAME,YEAR" (9 characters) start at 0 and 5; the second finds no comma, ends
    // at 9 and sets from to 10, past the size, which stops the loop.
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        std::string name;
        // A name the code page cannot hold is still looked up, with its bytes as typed, rather
        // than dropped.
        if (!FromUtf8(list.substr(from, comma - from), name)) name = list.substr(from, comma - from);
        // Blank pieces are passed over, so "NAME,,YEAR" gives two fields. The order typed is kept,
        // and a name given twice is added twice.
        if (!Trim(name).empty()) {
            const FieldDef* f = exchange::FieldNamed(cat, name);
            if (f == nullptr) {
                why = "no field of this catalog is named \"" + list.substr(from, comma - from) + "\"";
                // Fields found before the unknown name stay in the vector; a caller must not use
                // them after false.
                return false;
            }
            fields.push_back(f);
        }
        from = comma + 1;
    }
    // A list of nothing but commas and blanks is an error, not the same as an absent --fields.
    if (fields.empty()) why = "--fields names no field";
    return !fields.empty();
}

// The checklist read and compared; false with the result to report.
bool LoadChecklist(const exchange::StoredCatalog& cat, const std::filesystem::path& file, exchange::Checklist& list,
                   exchange::ChecklistResult& compared, exchange::Result& r,
                   const exchange::ProgressFn& progress = {}) {
    r = exchange::ReadChecklist(file, list);
    // After a failed read r holds the reading's result and nothing has been compared.
    if (!r.Ok()) return false;
    exchange::Result c = exchange::CompareChecklist(cat, list, compared, progress);
    // The notes from reading go in front, in the order things happened. noteCount is kept apart
    // from the vector, so it is added by itself. Both steps read r, which is why it is overwritten
    // only after them.
    c.notes.insert(c.notes.begin(), r.notes.begin(), r.notes.end());
    c.noteCount += r.noteCount;
    r = std::move(c);
    return r.Ok();
}

}  // namespace

// ---------------------------------------------------------------- commands

int ChecklistCommand(Utility& u, const Arguments& p, std::ostream& out, std::ostream& err) {
    std::string why;
    const std::string want = p.Value("--want"), doubles = p.Value("--doubles");
    // Refused before the catalog is loaded: the two lists would run together in one stream.
    if (want == "-" && doubles == "-")
        return UsageError(err, "checklist: only one of the lists can go to standard output");
    exchange::StoredCatalog cat;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    exchange::Checklist list;
    exchange::ChecklistResult compared;
    exchange::Result r;
    if (!LoadChecklist(cat, InFolder(u, p.operands[0]), list, compared, r))
        return Finish(AsTyped(r, u, p.operands[0]), out, err);
    // With a list on standard output everything else moves to err, so that the piped data is the
    // list alone.
    std::ostream& msg = want == "-" || doubles == "-" ? err : out;
    for (const exchange::SetCompletion& s : compared.sets) msg << ToUtf8(exchange::CompletionLine(s)) << "\n";
    // The status starts as the comparison's own and the loop raises it to the worst of the writes:
    // a want list that fails (1) and a doubles list that succeeds (0) give 1. A failed write does
    // not keep the other list from being written.
    int status = Finish(r, msg, err);
    for (const auto& [file, part] :
         {std::pair{want, exchange::ChecklistPart::Wants}, std::pair{doubles, exchange::ChecklistPart::Doubles}}) {
        // An option left out has an empty value and writes nothing.
        if (file.empty()) continue;
        const exchange::Result w =
            AsTyped(exchange::WriteChecklistPart(list, compared, part, InFolder(u, file)), u, file);
        status = std::max(status, Finish(w, msg, err));
    }
    return status;
}

int StatsCommand(Utility& u, const Arguments& p, std::ostream& out, std::ostream& err) {
    std::string why;
    exchange::StoredCatalog cat;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    // An absent --by means YEAR; one given with an empty value is looked up as it stands.
    const std::string by = p.Has("--by") ? p.Value("--by") : std::string("YEAR");
    std::string name;
    if (!FromUtf8(by, name)) name = by;
    const FieldDef* field = exchange::FieldNamed(cat, name);
    if (field == nullptr) return UsageError(err, "stats: no field of this catalog is named \"" + by + "\"");
    exchange::CatalogStats stats;
    const exchange::Result r = exchange::ComputeStats(cat, *field, stats);
    if (!r.Ok()) return Finish(r, out, err);
    const std::string report = p.Value("--report");
    // Without --report the lines are the whole output, and the status is ExitOk without a call of
    // Finish.
    if (report.empty()) {
        Print(out, exchange::StatsLines(stats));
        return ExitOk;
    }
    const exchange::Result w = AsTyped(exchange::WriteStatsReport(stats, InFolder(u, report)), u, report);
    return Finish(w, report == "-" ? err : out, err);
}

int RevalueCommand(Utility& u, const Arguments& p, std::ostream& out, std::ostream& err) {
    std::string why;
    exchange::RevalueOptions options;
    options.dryRun = p.Has("--dry-run");
    options.date = p.Value("--date");
    // Tested before anything is loaded, and by length alone: 10 characters pass, 11 are refused,
    // and an absent --date passes because it is empty.
    if (options.date.size() > investorpart::Update.width)
        return UsageError(err, "revalue: --date is longer than the 10 characters of UPDATE");
    exchange::StoredCatalog cat;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    std::vector<exchange::PriceLine> prices;
    exchange::Result r = AsTyped(exchange::ReadPriceList(InFolder(u, p.operands[0]), prices), u, p.operands[0]);
    // The whole price list has to be readable before Revalue is called; there is no update from
    // part of a list.
    if (!r.Ok()) return Finish(r, out, err);
    exchange::RevalueResult result;
    exchange::Result done = exchange::Revalue(cat, prices, options, result);
    // Notes from reading the prices come before those of the update, joined as in LoadChecklist.
    done.notes.insert(done.notes.begin(), r.notes.begin(), r.notes.end());
    done.noteCount += r.noteCount;
    if (done.Ok()) {
        // The lines gathered and written in large pieces: an update of a
        // large catalog lists a change for most of its entries.
        std::string text;
        exchange::ForEachRevalueLine(result, options.dryRun, [&](const std::string& l) {
            cp437::AppendAsUtf8(text, l);
            text += '\n';
            // 1 << 16 is 65536 bytes. The test follows a whole line, so a piece never splits one
            // and goes over that size by less than a line.
            if (text.size() >= 1 << 16) {
                out << text;
                text.clear();
            }
        });
        // The rest that did not reach the size; a short list is written here in one go.
        out << text;
    }
    return Finish(done, out, err);
}

int PublishCommand(Utility& u, const Arguments& p, std::ostream& out, std::ostream& err) {
    std::string why;
    exchange::StoredCatalog cat;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    exchange::PublishOptions options;
    if (p.Has("--fields") && !FieldsNamed(cat, p.Value("--fields"), options.fields, why))
        return UsageError(err, "publish: " + why);
    // Declared outside the if below because options keeps their addresses until PublishPage has
    // run.
    exchange::Checklist list;
    exchange::ChecklistResult compared;
    if (const std::string checklist = p.Value("--want"); !checklist.empty()) {
        if (checklist == "-" && p.operands[0] == "-")
            return UsageError(err, "publish: the checklist and the page cannot both be standard input and output");
        exchange::Result r;
        if (!LoadChecklist(cat, InFolder(u, checklist), list, compared, r))
            return Finish(AsTyped(r, u, checklist), out, err);
        // Set only after the checklist was read and compared. Without --want the two pointers are
        // left alone, and the page is of the collection.
        options.checklist = &list;
        options.compared = &compared;
    }
    const std::string& file = p.operands[0];
    return Finish(AsTyped(exchange::PublishPage(cat, InFolder(u, file), options), u, file), file == "-" ? err : out,
                  err);
}

// ----------------------------------------------------------------- screens

namespace {

// The rows of the list: 22 - 5 + 1 gives 18 lines a page. Row 23 stays free for notes and
// questions.
constexpr int kFirstRow = 5, kLastRow = 22;

// Pages through `lines` under a heading until Escape; F2, when given, runs
// `f2` (which may change the lines) and shows what it returns on row 23.
void PageThrough(Utility& u, const std::string& heading, std::vector<std::string> lines, const std::string& f2Caption,
                 const std::function<std::string(std::vector<std::string>&)>& f2) {
    // `lines` is this function's own copy and f2 gets it by reference: a change is drawn on the
    // next pass and never reaches the caller's vector.
    const size_t perPage = static_cast<size_t>(kLastRow - kFirstRow + 1);
    size_t first = 0;
    std::string note;
    for (;;) {
        DrawFrame(u, heading);
        // All 18 rows are written on every pass; those past the end get an empty string.
        for (size_t i = 0; i < perPage; ++i)
            Line(u, kFirstRow + static_cast<int>(i), first + i < lines.size() ? lines[first + i] : std::string());
        std::string where = lines.size() > perPage ? "Lines " + std::to_string(first + 1) + " to " +
                                                         std::to_string(std::min(first + perPage, lines.size())) +
                                                         " of " + std::to_string(lines.size()) + ". "
                                                   : std::string();
        // A note takes the place of the position until the next key, which clears it.
        Line(u, 23, note.empty() ? where : note);
        std::vector<std::pair<int, std::string>> keys{{1, " PgDn/PgUp - MORE "}};
        if (f2) keys.push_back({21, f2Caption});
        keys.push_back({f2 ? 45 : 21, " ESC - MENU "});
        DrawKeyLine(u, keys);
        const Key k = ReadKey(u);
        note.clear();
        if (k.Is(key::Escape)) break;
        // Moves down only if a line lies beyond this page: with 40 lines first goes 0, 18, 36 and
        // stays there, as 36 + 18 is not below 40. A page is therefore not empty unless the list
        // is.
        if (k.IsScan(key::PgDn) && first + perPage < lines.size()) first += perPage;
        // first is unsigned, so the subtraction is made only when it cannot pass below zero.
        if (k.IsScan(key::PgUp)) first = first >= perPage ? first - perPage : 0;
        if (k.Is(key::F2) && f2) {
            // The key line and row 23 are emptied first because f2 may ask a question of its own
            // there.
            DrawKeyLine(u, {});
            Line(u, 23, "");
            note = f2(lines);
            // f2 may leave fewer lines than before; a start past the end goes back to the top.
            if (first >= lines.size()) first = 0;
        }
    }
    DrawKeyLine(u, {});
}

// Asks on row 23 for a file name and writes to it; the line to show.
std::string WriteAsked(Utility& u, const std::string& prompt, const std::string& fallback,
                       const std::function<exchange::Result(const std::filesystem::path&)>& write) {
    const auto typed = AskFileName(u, 23, prompt, fallback);
    // Without a name nothing is written, and the empty string lets PageThrough show the position
    // again. Otherwise the result's message is shown, whether the write succeeded or failed.
    if (!typed) return "";
    const exchange::Result w = AsTyped(write(InFolder(u, *typed)), u, *typed);
    return w.message;
}

}  // namespace

std::string ChecklistScreen(Utility& u) {
    DrawFrame(u, "SET CHECKLIST");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "A set's checklist as a CSV file with the columns COMPANY, YEAR and NUMBER (and NAME, SET if you "
            "like) is compared with your active entries: what you have, what you still want, what you hold twice.");
    const auto file = AskFileName(u, 8, "Checklist file", "");
    if (!file) return "";
    exchange::Checklist list;
    exchange::ChecklistResult compared;
    exchange::Result r;
    const bool ok = LoadChecklist(cat, InFolder(u, *file), list, compared, r, Progress(u, "entries"));
    // Comes before the test of ok, so that the progress display is gone on both outcomes.
    ClearWork(u);
    if (!ok) return Outcome(u, 15, AsTyped(r, u, *file));
    std::vector<std::string> lines;
    // The list is put together in order: a line for each set, the result's message, the wants, and
    // the doubles if there are any.
    for (const exchange::SetCompletion& s : compared.sets) lines.push_back(exchange::CompletionLine(s));
    lines.push_back(r.message);
    lines.push_back(" ");
    const std::vector<std::string> wants = exchange::ChecklistPartLines(list, compared, exchange::ChecklistPart::Wants);
    lines.insert(lines.end(), wants.begin(), wants.end());
    if (compared.doubles) {
        lines.push_back(" ");
        const auto doubles = exchange::ChecklistPartLines(list, compared, exchange::ChecklistPart::Doubles);
        lines.insert(lines.end(), doubles.begin(), doubles.end());
    }
    // The lambdas hold list and compared by reference, which works because both live until
    // PageThrough returns. F2 writes the wants alone, leaves the shown lines as they are and can
    // be used again for another file.
    PageThrough(u, "SET CHECKLIST", lines, " F2 - WRITE WANT LIST ", [&](std::vector<std::string>&) {
        return WriteAsked(u, "Want list file (.csv for CSV)", "WANTS.DOC", [&](const std::filesystem::path& p) {
            return exchange::WriteChecklistPart(list, compared, exchange::ChecklistPart::Wants, p);
        });
    });
    return "";
}

std::string StatsScreen(Utility& u) {
    DrawFrame(u, "STATISTICS");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "The active entries grouped by one field (YEAR, COMPANY, TEAM, ... or a renamed label): count, total "
            "value, average and the most valuable card of each group, and the ten most valuable cards.");
    const FieldDef* field = nullptr;
    std::string note;
    // Asks until the name fits a field, explaining a wrong one on row 10. Getting no name back is
    // the other way out.
    while (field == nullptr) {
        Line(u, 10, note);
        const auto typed = AskFileName(u, 8, "Group by", "YEAR");
        if (!typed) return "";
        std::string name;
        if (!FromUtf8(*typed, name)) name = *typed;
        field = exchange::FieldNamed(cat, name);
        if (field == nullptr) note = "No field of " + cat.names.CatalogBaseName + " is named \"" + *typed + "\".";
    }
    Line(u, 10, "");
    exchange::CatalogStats stats;
    const exchange::Result r = exchange::ComputeStats(cat, *field, stats, Progress(u, "entries"));
    ClearWork(u);
    if (!r.Ok()) return Outcome(u, 15, r);
    // F2 writes from the stats already computed; the entries are not counted again.
    PageThrough(u, "STATISTICS", exchange::StatsLines(stats), " F2 - REPORT FILE ", [&](std::vector<std::string>&) {
        return WriteAsked(u, "Report file", "STATS.DOC",
                          [&](const std::filesystem::path& p) { return exchange::WriteStatsReport(stats, p); });
    });
    return "";
}

std::string RevalueScreen(Utility& u) {
    DrawFrame(u, "PRICE UPDATE");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "A price list as a CSV file with VALUE and ENTRY, or VALUE with COMPANY, YEAR and NUMBER, sets the "
            "VALUE of the entries it names. You see every change before anything is written.");
    const auto file = AskFileName(u, 8, "Price list file", "");
    if (!file) return "";
    std::vector<exchange::PriceLine> prices;
    const exchange::Result read = AsTyped(exchange::ReadPriceList(InFolder(u, *file), prices), u, *file);
    if (!read.Ok()) return Outcome(u, 15, read);
    // The first run is a trial that fills plan, so that the changes can be listed before the user
    // decides.
    exchange::RevalueResult plan;
    const exchange::Result dry =
        exchange::Revalue(cat, prices, {.dryRun = true, .date = {}}, plan, Progress(u, "entries"));
    ClearWork(u);
    // With no change to confirm there is nothing to page through, and the result is shown at once.
    if (!dry.Ok() || plan.changes.empty()) return Outcome(u, 15, dry);
    std::vector<std::string> lines = exchange::RevalueLines(plan, true);
    // Kept outside the lambda so that it lasts from one F2 to the next: after a success a second
    // F2 changes nothing.
    bool applied = false;
    PageThrough(u, "PRICE UPDATE", lines, " F2 - CHANGE THEM ", [&](std::vector<std::string>& shown) {
        if (applied) return std::string("The values are changed already.");
        Line(u, 23, "Change " + exchange::Counted(plan.changes.size(), "value", "values") + " (Y/N)? ");
        bool yes = false;
        // Waits for a clear answer. Y is yes, N and Escape are no, and other keys are passed over.
        for (;;) {
            const Key k = ReadKey(u);
            if (k.Is('Y') || k.Is('y')) yes = true;
            if (yes || k.Is('N') || k.Is('n') || k.Is(key::Escape)) break;
        }
        if (!yes) return std::string("Nothing was changed.");
        exchange::RevalueResult done;
        // The update is computed again from cat and prices with default options; plan serves for
        // the list and the question only.
        const exchange::Result r = exchange::Revalue(cat, prices, {}, done);
        // applied is still false here, so F2 can be tried again, and the planned changes stay on
        // the screen.
        if (!r.Ok()) return r.message;
        applied = true;
        // Replaces the lines PageThrough holds, so its next pass shows the changes made instead of
        // those planned.
        shown = exchange::RevalueLines(done, false);
        // The totals before and after close the list; the note line is one
        // screen line wide and says only what was done.
        return exchange::Counted(done.changes.size(), "value", "values") + " changed.";
    });
    return "";
}

std::string PublishScreen(Utility& u) {
    DrawFrame(u, "A PAGE TO SHARE");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "One HTML file that any browser opens, with no other file: your collection, or the cards a checklist "
            "still wants, with a filter box and columns that sort.");
    const auto file = AskFileName(u, 8, "Page file", cat.names.CatalogBaseName + ".html");
    if (!file) return "";
    // Where the other prompts end the screen when no name comes back, this one goes on and
    // publishes the collection.
    const auto checklist = AskFileName(u, 9, "Checklist for a want list (Enter: the collection)", "");
    exchange::PublishOptions options;
    exchange::Checklist list;
    exchange::ChecklistResult compared;
    if (checklist) {
        exchange::Result r;
        if (!LoadChecklist(cat, InFolder(u, *checklist), list, compared, r, Progress(u, "entries"))) {
            // Needed here as well, since this return passes by the ClearWork further down.
            ClearWork(u);
            return Outcome(u, 15, AsTyped(r, u, *checklist));
        }
        options.checklist = &list;
        options.compared = &compared;
    }
    const exchange::Result r =
        AsTyped(exchange::PublishPage(cat, InFolder(u, *file), options, Progress(u, "entries")), u, *file);
    ClearWork(u);
    return Outcome(u, 15, r);
}

}  // namespace cardcat::utility
