#include "tools/utility/ExchangeItems.h"

#include <algorithm>
#include <ctime>
#include <iostream>

#include "app/LineInput.h"
#include "data/NumericValue.h"
#include "exchange/Csv.h"
#include "exchange/Duplicates.h"
#include "exchange/ExchangeIndex.h"
#include "platform/Keys.h"
#include "report/ReportFormat.h"
#include "tools/utility/Commands.h"
#include "tools/utility/Screens.h"

namespace cardcat::utility {

namespace {

// ------------------------------------------------------------------ shared

bool LoadExchangeCatalog(Utility& u, exchange::StoredCatalog& cat, std::string& why) {
    u.app.CloseAllFiles();
    return exchange::LoadCatalog(u.app.paths, cat, why);
}

// A file name the user gave, relative to the catalog folder; "-" stays.
std::filesystem::path InFolder(const Utility& u, const std::string& name) {
    if (name == "-") return name;
    const std::filesystem::path p(name);
    return p.is_absolute() ? p : u.app.paths.WorkDir() / p;
}

// A result whose message names `typed` as the user typed it rather than as
// the path in the catalog folder.
exchange::Result AsTyped(exchange::Result r, const Utility& u, const std::string& typed) {
    const std::string full = InFolder(u, typed).string();
    if (full != typed)
        for (size_t at; (at = r.message.find(full)) != std::string::npos;) r.message.replace(at, full.size(), typed);
    return r;
}

// After the catalog's files were replaced: the settings and labels again,
// keeping how the program was started.
void Reload(Utility& u) {
    const bool handedOff = u.handedOff;
    LoadUtilitySettings(u);
    u.handedOff = handedOff;
    // The lock went with the replaced catalog file: the one now under the
    // name (perhaps another catalog's) is locked again.
    if (u.writeLock.Held()) {
        u.writeLock.Release();
        (void)TakeCatalogForWriting(u);
    }
}

std::string Stamp(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Money(const std::string& value) {
    const std::string v = Trim(value);
    return v.empty() ? std::string("$-") : "$" + v;
}

// One line per group for the plain listing and the screen.
std::string GroupTitle(const exchange::DuplicateGroup& g) {
    return g.name + " - " + g.company + " - " + g.number + " - " + g.year;
}
std::string GroupEntries(const exchange::DuplicateGroup& g) {
    std::string s;
    for (size_t i = 0; i < g.entries.size(); ++i)
        s += (i ? "  " : "") + std::string("#") + std::to_string(g.entries[i]) + " " + Money(g.values[i]);
    return s;
}

// The result of a command: the message on `msg` (standard output, or
// standard error when the data went there), the notes on standard error.
int Finish(const exchange::Result& r, std::ostream& msg, std::ostream& err) {
    if (r.Ok())
        msg << r.message << "\n";
    else
        err << ProgramName << ": " << r.message << "\n";
    for (const std::string& n : r.notes) err << "  " << n << "\n";
    if (r.noteCount > r.notes.size()) err << "  ... and " << (r.noteCount - r.notes.size()) << " more\n";
    return r.Ok() ? ExitOk : ExitFailed;
}

int CatalogUnusable(const std::string& why, std::ostream& err) {
    err << ProgramName << ": " << why << "\n";
    return ExitFailed;
}

// ------------------------------------------------------------------ screens

constexpr uint8_t kFull = 219, kEmpty = 176;
constexpr int kBarColumn = 11, kBarWidth = 60;

void Line(Utility& u, int row, std::string_view text) {
    std::string s(text.substr(0, 79));
    s.resize(79, ' ');
    u.app.Normal();
    u.app.screen.PrintAt(row, 1, s);
}

// Prints `text` from `row` on, broken at spaces into lines of 79; returns the
// next free row.
int Wrapped(Utility& u, int row, std::string_view text, int lastRow = 23) {
    while (!text.empty() && row <= lastRow) {
        size_t cut = text.size() <= 79 ? text.size() : text.substr(0, 80).rfind(' ');
        if (cut == std::string_view::npos || cut == 0) cut = std::min<size_t>(79, text.size());
        Line(u, row++, text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    return row;
}

// Asks for a file name on `row`; nothing typed gives `fallback`. Nothing
// when Escape cancels (or nothing was typed and there is no fallback).
std::optional<std::string> AskFileName(Utility& u, int row, const std::string& prompt, const std::string& fallback) {
    const std::string text = fallback.empty() ? prompt + ": " : prompt + " [" + fallback + "]: ";
    Line(u, row, text);
    u.app.screen.Locate(row, static_cast<int>(text.size()) + 1);
    u.app.screen.ShowCursor(true);
    auto typed = ReadLine(u.app, {.maxLength = 79 - text.size(), .escapeCancels = true});
    u.app.screen.ShowCursor(false);
    if (!typed) return std::nullopt;
    std::string name = ToUtf8(Trim(*typed));
    if (name.empty()) name = fallback;
    if (name.empty()) return std::nullopt;
    return name;
}

// Draws the progress bar (rows 11 and 13) for work counted by `ProgressFn`;
// Escape stops the work.
exchange::ProgressFn Progress(Utility& u, const std::string& unit, bool& stopped) {
    DrawKeyLine(u, {{1, " ESC - STOP "}});
    u.app.Normal();
    u.app.screen.PrintAt(11, kBarColumn, std::string(kBarWidth, static_cast<char>(kEmpty)));
    stopped = false;
    return [&u, unit, &stopped, shown = -1](uint64_t done, uint64_t total) mutable {
        const int cells =
            total ? std::clamp(static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kBarWidth), 0,
                               kBarWidth)
                  : 0;
        if (cells != shown) {
            u.app.screen.PrintAt(11, kBarColumn, std::string(static_cast<size_t>(cells), static_cast<char>(kFull)));
            shown = cells;
        }
        std::string count = Grouped(done) + (total ? " of " + Grouped(total) : std::string()) + " " + unit;
        count.resize(kBarWidth, ' ');
        u.app.screen.PrintAt(13, kBarColumn, count);
        while (auto k = u.app.PollKey())
            if (k->Is(key::Escape)) stopped = true;
        return !stopped;
    };
}

void ClearWork(Utility& u) {
    DrawKeyLine(u, {});
    for (int row = 11; row <= 13; ++row) Line(u, row, "");
}

// The message and the first notes of a result, from `row`.
int ShowResult(Utility& u, int row, const exchange::Result& r, int lastRow = 22) {
    row = Wrapped(u, row, r.message, lastRow);
    const size_t room = static_cast<size_t>(std::max(0, lastRow - row));
    for (size_t i = 0; i < r.notes.size() && i < room; ++i) Line(u, row++, "  " + r.notes[i]);
    if (r.noteCount > std::min(r.notes.size(), room))
        Line(u, row++, "  ... and " + Grouped(r.noteCount - std::min(r.notes.size(), room)) + " more");
    return row;
}

std::string Failure(Utility& u, const std::string& why) {
    Line(u, 16, why);
    WaitForMenu(u, 20);
    return "";
}

// A screen's result from `row`, left in view until a key goes back to the menu.
std::string Outcome(Utility& u, int row, const exchange::Result& r) {
    ShowResult(u, row, r);
    WaitForMenu(u, 23);
    return "";
}

}  // namespace

namespace {

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return s;
}

std::string BaseOf(const std::string& catalog) { return DeriveNames(catalog).CatalogBaseName; }

}  // namespace

std::vector<std::string> RestoreQuestion(const exchange::BackupInfo& b, const exchange::CatalogState& now) {
    std::vector<std::string> lines;
    lines.push_back("The backup holds the catalog " + b.catalog + " (" + b.levelName + ", " +
                    Counted(b.entries, "entry", "entries") + ", " + Grouped(b.active) + " active), made " + b.made +
                    ".");
    const bool catalogHere = std::any_of(now.replaced.begin(), now.replaced.end(),
                                         [](const std::string& n) { return n != SettingsFileName; }) ||
                             !now.removed.empty();
    if (!now.replaced.empty() || !now.removed.empty()) {
        std::string line;
        if (!now.replaced.empty()) line = "It replaces " + Listed(now.replaced);
        if (!now.removed.empty()) line += (line.empty() ? "It removes " : ", and removes ") + Listed(now.removed);
        line += " here";
        if (catalogHere)
            line += " (" + BaseOf(b.catalog) + " now has " + Counted(now.entries, "entry", "entries") + ", " +
                    Grouped(now.active) + " active)";
        lines.push_back(line + "; what it replaces is kept in a dated backup first.");
    }
    if (!catalogHere) lines.push_back("There is no catalog " + b.catalog + " here yet.");
    if (b.holdsSettings) {
        if (now.catalogInUse != b.catalog)
            lines.push_back("The catalog in use changes from " + BaseOf(now.catalogInUse) + " to " + BaseOf(b.catalog) +
                            ".");
        if (now.indexSwitch != b.indexSwitch)
            lines.push_back(std::string("The index switch changes from ") +
                            (now.indexSwitch ? "on to off." : "off to on."));
    } else if (now.catalogInUse != b.catalog) {
        lines.push_back("The backup holds no settings file: the catalog in use stays " + BaseOf(now.catalogInUse) +
                        ".");
    }
    // The index files of the restored catalog, when it is the one in use
    // afterwards and the switch is on then.
    const bool rebuilt = b.holdsSettings ? b.indexSwitch : now.indexSwitch && now.catalogInUse == b.catalog;
    if (rebuilt) {
        const IndexNames n = BuildIndexNames(DeriveNames(b.catalog));
        if (!n.refused)
            lines.push_back("The index files " + n.IndexFileName[0] + ".NDX to " + n.IndexFileName[2] +
                            ".NDX are then rebuilt.");
    }
    return lines;
}

// ---------------------------------------------------------------- commands

int ExportCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    exchange::ExportOptions options;
    std::string file;
    for (const std::string& a : args) {
        if (a == "--value-as-number")
            options.valueAsNumber = true;
        else if (file.empty())
            file = a;
        else
            return err << ProgramName << ": export FILE.csv [--value-as-number]\n", ExitUsage;
    }
    if (file.empty()) return err << ProgramName << ": export needs a FILE\n", ExitUsage;
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    return Finish(AsTyped(exchange::ExportCsv(cat, InFolder(u, file), options), u, file), file == "-" ? err : out, err);
}

int ImportCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    return Finish(AsTyped(exchange::ImportCsvAndIndex(cat, InFolder(u, args[0])), u, args[0]), out, err);
}

int BackupCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    return Finish(AsTyped(exchange::WriteBackup(cat, InFolder(u, args[0])), u, args[0]), args[0] == "-" ? err : out,
                  err);
}

int RestoreCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string file;
    bool yes = false;
    for (const std::string& a : args) {
        if (a == "--yes")
            yes = true;
        else if (file.empty())
            file = a;
        else
            return err << ProgramName << ": restore FILE [--yes]\n", ExitUsage;
    }
    if (file.empty()) return err << ProgramName << ": restore needs a FILE\n", ExitUsage;
    if (file == "-" && !yes)
        return err << ProgramName << ": a restore from standard input cannot ask; give --yes\n", ExitUsage;
    u.app.CloseAllFiles();
    exchange::ConfirmFn confirm;
    if (!yes)
        confirm = [&](const exchange::BackupInfo& b, const exchange::CatalogState& now) {
            for (const std::string& l : RestoreQuestion(b, now)) err << l << "\n";
            err << "Restore it? [y/N] " << std::flush;
            std::string answer;
            std::getline(std::cin, answer);
            return answer == "y" || answer == "Y" || answer == "yes";
        };
    // The restore rebuilds the index files with the rest when the switch is on.
    exchange::Result r = AsTyped(exchange::RestoreBackup(u.app.paths, InFolder(u, file), confirm), u, file);
    if (r.Ok()) Reload(u);
    return Finish(r, out, err);
}

int DuplicatesCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    std::vector<exchange::DuplicateGroup> groups;
    exchange::Result r = exchange::FindDuplicates(cat, groups);
    if (!r.Ok()) return Finish(r, out, err);
    if (args.empty()) {
        for (const auto& g : groups) out << ToUtf8(GroupTitle(g)) << ": " << ToUtf8(GroupEntries(g)) << "\n";
        out << r.message << "\n";
        return ExitOk;
    }
    const std::string& file = args[0];
    exchange::Result w = AsTyped(exchange::WriteDuplicatesReport(cat, groups, InFolder(u, file), file == "-"), u, file);
    if (w.Ok()) w.message = r.message + " " + w.message;
    return Finish(w, file == "-" ? err : out, err);
}

// ----------------------------------------------------------------- screens

std::string ExportScreen(Utility& u) {
    DrawFrame(u, "EXPORT TO A CSV FILE");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "Every entry of " + cat.names.CatalogBaseName + " at the " + std::string(cat.Level().name) +
                " level, with its entry number and status, as a CSV file (UTF-8, commas) for a spreadsheet.");
    const auto file = AskFileName(u, 8, "File name", cat.names.CatalogBaseName + ".csv");
    if (!file) return "";
    bool stopped = false;
    const exchange::Result r =
        AsTyped(exchange::ExportCsv(cat, InFolder(u, *file), {}, Progress(u, "entries", stopped)), u, *file);
    ClearWork(u);
    return Outcome(u, 16, r);
}

std::string ImportScreen(Utility& u) {
    if (std::string busy = TakeCatalogForWriting(u); !busy.empty()) return busy;
    DrawFrame(u, "IMPORT FROM A CSV FILE");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "The rows of a CSV file become new entries after entry " + Grouped(static_cast<uint64_t>(cat.LastEntry())) +
                ". Its first line names the columns by the field labels; other columns are listed and ignored.");
    const auto file = AskFileName(u, 8, "File name", "");
    if (!file) return "";
    bool stopped = false;
    const exchange::Result r =
        AsTyped(exchange::ImportCsvAndIndex(cat, InFolder(u, *file), Progress(u, "bytes", stopped)), u, *file);
    ClearWork(u);
    return Outcome(u, 15, r);
}

std::string BackupScreen(Utility& u) {
    DrawFrame(u, "BACK UP THE CATALOG");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "The settings file and every file of " + cat.names.CatalogBaseName +
                " go into one backup file, each with its checksum.");
    const auto file = AskFileName(u, 8, "Backup file", cat.names.CatalogBaseName + "-" + Stamp("%Y%m%d") + ".BAK");
    if (!file) return "";
    bool stopped = false;
    const exchange::Result r =
        AsTyped(exchange::WriteBackup(cat, InFolder(u, *file), Progress(u, "bytes", stopped)), u, *file);
    ClearWork(u);
    return Outcome(u, 16, r);
}

std::string RestoreScreen(Utility& u) {
    if (std::string busy = TakeCatalogForWriting(u); !busy.empty()) return busy;
    DrawFrame(u, "RESTORE FROM A BACKUP");
    Wrapped(u, 5,
            "A backup file gives back the settings and the catalog's files as they were. The backup is read "
            "and checked whole before anything is replaced.");
    const auto file = AskFileName(u, 8, "Backup file", "");
    if (!file) return "";
    u.app.CloseAllFiles();
    bool stopped = false;
    const auto confirm = [&](const exchange::BackupInfo& b, const exchange::CatalogState& now) {
        ClearWork(u);
        int row = 15;
        for (const std::string& l : RestoreQuestion(b, now)) row = Wrapped(u, row, l);
        Line(u, row + 1, "Restore it (Y/N)? ");
        u.app.screen.Locate(row + 1, 19);
        u.app.screen.ShowCursor(true);
        bool yes = false;
        for (;;) {
            const Key k = ReadKey(u);
            if (k.Is('Y') || k.Is('y')) yes = true;
            if (yes || k.Is('N') || k.Is('n') || k.Is(key::Escape)) break;
        }
        u.app.screen.ShowCursor(false);
        for (int r = 15; r <= row + 1; ++r) Line(u, r, "");
        return yes;
    };
    exchange::Result r = AsTyped(
        exchange::RestoreBackup(u.app.paths, InFolder(u, *file), confirm, Progress(u, "bytes", stopped)), u, *file);
    ClearWork(u);
    if (r.Ok()) {
        Reload(u);
        DrawFrame(u, "RESTORE FROM A BACKUP");
    }
    return Outcome(u, 15, r);
}

std::string DuplicatesScreen(Utility& u) {
    DrawFrame(u, "CARDS ENTERED MORE THAN ONCE");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Line(u, 5, "Active entries with the same NAME, COMPANY, NUMBER and YEAR (case and trailing spaces ignored).");
    std::vector<exchange::DuplicateGroup> groups;
    bool stopped = false;
    const exchange::Result r = exchange::FindDuplicates(cat, groups, Progress(u, "entries", stopped));
    ClearWork(u);
    if (!r.Ok() || groups.empty()) {
        return Outcome(u, 16, r);
    }
    constexpr size_t kPerPage = 8;
    size_t first = 0;
    std::string note;
    for (;;) {
        DrawFrame(u, "CARDS ENTERED MORE THAN ONCE");
        Line(u, 4,
             r.message + "  Cards " + std::to_string(first + 1) + " to " +
                 std::to_string(std::min(first + kPerPage, groups.size())) + ":");
        for (size_t i = 0; i < kPerPage && first + i < groups.size(); ++i) {
            const auto& g = groups[first + i];
            Line(u, 6 + 2 * static_cast<int>(i), GroupTitle(g));
            std::string entries = "    " + GroupEntries(g);
            if (entries.size() > 79) entries = entries.substr(0, 75) + " ...";
            Line(u, 7 + 2 * static_cast<int>(i), entries);
        }
        Line(u, 23, note);
        DrawKeyLine(u, {{1, " PgDn/PgUp - MORE "}, {21, " F2 - REPORT FILE "}, {41, " ESC - MENU "}});
        const Key k = ReadKey(u);
        note.clear();
        if (k.Is(key::Escape)) break;
        if (k.IsScan(key::PgDn) && first + kPerPage < groups.size()) first += kPerPage;
        if (k.IsScan(key::PgUp)) first = first >= kPerPage ? first - kPerPage : 0;
        if (k.Is(key::F2)) {
            DrawKeyLine(u, {});
            Line(u, 23, "");
            const auto typed = AskFileName(u, 23, "Report file name (.DOC is added)", "CARD");
            std::string name;
            if (!typed) continue;
            if (!ReportFileName(*typed == "CARD" ? std::string() : *typed, name)) {
                note = "Not a report file name: at most 8 characters, no \".\".";
                continue;
            }
            std::filesystem::path path;
            if (int e = u.app.paths.Resolve(name, path)) {
                note = "Not a report file name: " + ErrorText(e);
                continue;
            }
            const exchange::Result w = exchange::WriteDuplicatesReport(cat, groups, path);
            note = w.Ok() ? "The report is in " + name + "." : w.message;
        }
    }
    DrawKeyLine(u, {});
    return "";
}

}  // namespace cardcat::utility
