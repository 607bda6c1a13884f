/*
 * Moves a catalog's data in and out: as CSV rows, as one backup file, and as a list of cards
 * entered more than once. Each job exists as a command, which writes to streams and returns an
 * exit status, and as a full-screen dialogue. Both hand the work to the exchange code and get back
 * a Result, whose message and notes are then printed or drawn. Output names are first compared
 * with the catalog's own files. The program's open files are closed before the exchange code works
 * on the catalog, and a successful restore must be followed by loading the settings in the shared
 * Utility again.
 */
#include "tools/utility/ExchangeItems.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iostream>
#include <memory>

#include "app/LineInput.h"
#include "data/NumericValue.h"
#include "data/Settings.h"
#include "exchange/Csv.h"
#include "exchange/Duplicates.h"
#include "exchange/ExchangeIndex.h"
#include "platform/Keys.h"
#include "report/ReportFormat.h"
#include "tools/utility/Commands.h"
#include "tools/utility/ItemSupport.h"
#include "tools/utility/Screens.h"

namespace cardcat::utility {

// ------------------------------------------------------------------ shared
// (declared in tools/utility/ItemSupport.h for the other item screens)

bool LoadExchangeCatalog(Utility& u, exchange::StoredCatalog& cat, std::string& why) {
    // LoadCatalog works from the paths and not from the files the program has open, so those are
    // closed first. On failure the reason is in `why` and the caller must not use `cat`.
    u.app.CloseAllFiles();
    return exchange::LoadCatalog(u.app.paths, cat, why);
}

// A file name the user gave, relative to the catalog folder; "-" stays.
std::filesystem::path InFolder(const Utility& u, const std::string& name) {
    // "-" stands for standard input or output, so it must not be joined to the folder, where it
    // would become a file named "-".
    if (name == "-") return name;
    const std::filesystem::path p(name);
    // An absolute path is taken as it is; "cards.csv" becomes the work folder's path followed by
    // cards.csv.
    return p.is_absolute() ? p : u.app.paths.WorkDir() / p;
}

// A result whose message names `typed` as the user typed it rather than as
// the path in the catalog folder.
exchange::Result AsTyped(exchange::Result r, const Utility& u, const std::string& typed) {
    const std::string full = InFolder(u, typed).string();
    // When the two are equal ("-" or an absolute path) there is nothing to change, and replacing a
    // text by itself would find it again without end.
    if (full != typed)
        for (size_t at; (at = r.message.find(full)) != std::string::npos;) r.message.replace(at, full.size(), typed);
    return r;
}

// After the catalog's files were replaced: the settings and labels again,
// keeping how the program was started.
void Reload(Utility& u) {
    // Loading the settings works on the same Utility, so the flag is set aside and put back
    // afterwards.
    const bool handedOff = u.handedOff;
    LoadUtilitySettings(u);
    u.handedOff = handedOff;
    // The lock went with the replaced catalog file: the one now under the
    // name (perhaps another catalog's) is locked again.
    if (u.writeLock.Held()) {
        // The old lock has to be released first, because it belongs to the file that was replaced
        // and not to the one that now has the name.
        u.writeLock.Release();
        (void)TakeCatalogForWriting(u);
    }
}

// The local time in a strftime format: "%Y%m%d" gives eight digits. The format must give at most
// 31 characters, since the buffer holds 32 with the closing null and strftime's result is not
// checked.
std::string Stamp(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Takes off trailing spaces only; leading spaces and other white space stay. A text of nothing but
// spaces becomes empty, which Money and AskFileName rely on to recognise a blank.
std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A blank value is shown as "$-", so that it can be told from a value of zero: "5.00  " gives
// "$5.00" and "   " gives "$-".
std::string Money(const std::string& value) {
    const std::string v = Trim(value);
    return v.empty() ? std::string("$-") : "$" + v;
}

// One line per group for the plain listing and the screen.
std::string GroupTitle(const exchange::DuplicateGroup& g) {
    return g.name + " - " + g.company + " - " + g.number + " - " + g.year;
}
// The entries of a group on one line, two spaces between them, such as "#12 $5.00  #40 $-".
// `values` must run parallel to `entries`, since both are read with the same index.
std::string GroupEntries(const exchange::DuplicateGroup& g) {
    std::string s;
    for (size_t i = 0; i < g.entries.size(); ++i)
        s += (i ? "  " : "") + std::string("#") + std::to_string(g.entries[i]) + " " + Money(g.values[i]);
    return s;
}

// The result of a command: the message on `msg` (standard output, or
// standard error when the data went there), the notes on standard error.
int Finish(const exchange::Result& r, std::ostream& msg, std::ostream& err) {
    // A failure goes to standard error with the program's name before it, whatever stream the
    // caller chose for the message.
    if (r.Ok())
        msg << r.message << "\n";
    else
        err << ProgramName << ": " << r.message << "\n";
    for (const std::string& n : r.notes) err << "  " << n << "\n";
    // noteCount can be larger than the number of notes kept: with 35 counted and 20 kept, the 20
    // are printed and then "... and 15 more".
    if (r.noteCount > r.notes.size()) err << "  ... and " << (r.noteCount - r.notes.size()) << " more\n";
    return r.Ok() ? ExitOk : ExitFailed;
}

int CatalogUnusable(const std::string& why, std::ostream& err) {
    err << ProgramName << ": " << why << "\n";
    return ExitFailed;
}

// ------------------------------------------------------------------ screens

// Asks for a file name on `row`; nothing typed gives `fallback`. Nothing
// when Escape cancels (or nothing was typed and there is no fallback).
std::optional<std::string> AskFileName(Utility& u, int row, const std::string& prompt, const std::string& fallback) {
    // The fallback is shown in brackets, so the user sees what Enter alone will give.
    const std::string text = fallback.empty() ? prompt + ": " : prompt + " [" + fallback + "]: ";
    Line(u, row, text);
    u.app.screen.Locate(row, static_cast<int>(text.size()) + 1);
    u.app.screen.ShowCursor(true);
    // Prompt and answer together stay within 79 columns. "File name: " has 11 characters, so
    // typing starts in column 12 and may run to 68 characters.
    auto typed = ReadLine(u.app, {.maxLength = 79 - text.size(), .escapeCancels = true});
    u.app.screen.ShowCursor(false);
    // Escape cancels even when there is a fallback; only an empty line takes the fallback.
    if (!typed) return std::nullopt;
    // What was typed is converted from code page 437, since file names are handled as UTF-8 from
    // here on.
    std::string name = ToUtf8(Trim(*typed));
    if (name.empty()) name = fallback;
    if (name.empty()) return std::nullopt;
    return name;
}

// A progress bar for work counted by `ProgressFn` in `unit`; Escape stops the
// work.
exchange::ProgressFn Progress(Utility& u, const std::string& unit) {
    // The bar is shared, so every copy of the returned function draws the same one, and it lives
    // as long as the last copy.
    auto bar = std::make_shared<ProgressBar>(u);
    return [bar, unit](uint64_t done, uint64_t total) {
        // A total of 0 means that the amount is not known: the bar stays at 0 and the text leaves
        // out "of ...". With 50 done of 200 the fraction is 0.25 and the text "50 of 200 entries".
        const double fraction = total ? static_cast<double>(done) / static_cast<double>(total) : 0;
        return bar->Show(fraction, Grouped(done) + (total ? " of " + Grouped(total) : std::string()) + " " + unit);
    };
}

// Empties the key line and rows 11 to 13 once the work has ended. The screens put their results on
// row 15 or 16, below these rows.
void ClearWork(Utility& u) {
    DrawKeyLine(u, {});
    for (int row = 11; row <= 13; ++row) Line(u, row, "");
}

// The message and the first notes of a result, from `row`.
int ShowResult(Utility& u, int row, const exchange::Result& r, int lastRow) {
    row = Wrapped(u, row, r.message, lastRow);
    // The rows left for notes, with lastRow kept for the closing line: from row 17 with lastRow
    // 22, five notes fill rows 17 to 21 and "... and N more" goes on row 22. A message that
    // already reached lastRow leaves room for none.
    const size_t room = static_cast<size_t>(std::max(0, lastRow - row));
    for (size_t i = 0; i < r.notes.size() && i < room; ++i) Line(u, row++, "  " + r.notes[i]);
    // Counts the notes that were not drawn, whether the result did not keep them or the screen had
    // no room. With 35 counted, 20 kept and room for 5, it says 30 more.
    if (r.noteCount > std::min(r.notes.size(), room))
        Line(u, row++, "  ... and " + Grouped(r.noteCount - std::min(r.notes.size(), room)) + " more");
    // The next free row, which ImportScreen uses to place its question below the notes.
    return row;
}

// For a screen that cannot start its work: the reason stays in view until a key is pressed, and
// the screen can return the empty text as its own result.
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

// Whether the screen may write `file`: never one of the catalog's own files
// (said on `row`), and a file that exists only when the user says so.
bool MayWrite(Utility& u, int row, const std::string& file) {
    // OutputRefusal is asked twice. With replace set, only the catalog's own files are refused,
    // and the user gets no chance to agree to that.
    const std::string refusal = OutputRefusal(u, file, true);
    if (!refusal.empty()) {
        Wrapped(u, row, refusal + " Nothing was written.");
        WaitForMenu(u, 23);
        return false;
    }
    // Without replace, the one refusal still possible is that the file exists; no refusal means
    // there is nothing to ask.
    if (OutputRefusal(u, file, false).empty()) return true;
    const std::string question = file + " exists. Replace it (Y/N)? ";
    Line(u, row, question);
    // A long file name could push the cursor off the row, so its column is held to 79 at most.
    u.app.screen.Locate(row, static_cast<int>(std::min<size_t>(question.size(), 78)) + 1);
    u.app.screen.ShowCursor(true);
    bool yes = false;
    for (;;) {
        const Key k = ReadKey(u);
        if (k.Is('Y') || k.Is('y')) yes = true;
        // Only Y agrees; N and Escape both refuse, and any other key, Enter included, is ignored,
        // so a file is not replaced by a stray key.
        if (yes || k.Is('N') || k.Is('n') || k.Is(key::Escape)) break;
    }
    u.app.screen.ShowCursor(false);
    Line(u, row, "");
    return yes;
}

namespace {

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return s;
}

std::string BaseOf(const std::string& catalog) { return DeriveNames(catalog).CatalogBaseName; }

}  // namespace

// Builds the lines put before the user ahead of a restore, for the command and the screen alike.
// `b` describes the backup and `now` the folder as it is; nothing is changed here.
std::vector<std::string> RestoreQuestion(const exchange::BackupInfo& b, const exchange::CatalogState& now) {
    std::vector<std::string> lines;
    lines.push_back("The backup holds the catalog " + b.catalog + " (" + b.levelName + ", " +
                    Counted(b.entries, "entry", "entries") + ", " + Grouped(b.active) + " active), made " + b.made +
                    ".");
    // A settings file alone does not count as a catalog. If it is the only file to be replaced and
    // none is removed, the text says that there is no catalog here yet.
    const bool catalogHere = std::any_of(now.replaced.begin(), now.replaced.end(),
                                         [](const std::string& n) { return n != SettingsFileName; }) ||
                             !now.removed.empty();
    if (!now.replaced.empty() || !now.removed.empty()) {
        std::string line;
        if (!now.replaced.empty()) line = "It replaces " + Listed(now.replaced);
        // The sentence has to read well with either list empty: "It replaces A and B, and removes
        // C here" or just "It removes C here".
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
        // Without a settings file in the backup, the restored catalog does not become the one in
        // use, and the user is told so.
        lines.push_back("The backup holds no settings file: the catalog in use stays " + BaseOf(now.catalogInUse) +
                        ".");
    }
    // The index files of the restored catalog, when it is the one in use
    // afterwards and the switch is on then.
    const bool rebuilt = b.holdsSettings ? b.indexSwitch : now.indexSwitch && now.catalogInUse == b.catalog;
    // With settings in the backup, its own switch decides, as its catalog is then the one in use.
    // Without them, the present switch counts, and only if the restored catalog is already in use.
    if (rebuilt) {
        const IndexNames n = BuildIndexNames(DeriveNames(b.catalog));
        if (!n.refused)
            lines.push_back("The index files " + n.IndexFileName[0] + ".NDX to " + n.IndexFileName[2] +
                            ".NDX are then rebuilt.");
    }
    return lines;
}

// ---------------------------------------------------------------- commands

std::string OutputRefusal(const Utility& u, const std::string& file, bool replace) {
    // An empty text means that writing may go ahead. Standard output replaces no file, so "-"
    // passes at once.
    if (file == "-") return "";
    const std::filesystem::path target = InFolder(u, file);
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) return "";
    // The catalog's own files are never written over, whatever was asked.
    const CatalogNames& n = u.app.catalog.names;
    // The names come from the settings now loaded, so those must be loaded before this is called.
    // Index names that are empty are left out.
    std::vector<std::string> own{SettingsFileName, n.CatalogName, n.InvestorFile, n.DetailFile, n.MasterFile};
    for (const std::string& index : u.indexNames.IndexFileName)
        if (!index.empty()) own.push_back(index + ".NDX");
    for (const std::string& name : own) {
        std::filesystem::path p;
        // The comparison is of the files themselves and not of their names, so another spelling of
        // the path or a link to a catalog file is refused too. The message then names the catalog
        // file meant.
        if (u.app.paths.Resolve(name, p) == 0 && std::filesystem::equivalent(p, target, ec))
            return file + (file == name ? "" : " is " + name + ",") +
                   " is one of the catalog's own files; choose another name.";
    }
    if (!replace) return file + " exists already; give --force to replace it, or another name.";
    return "";
}

// Tries BASE-STAMP.BAK, then BASE-STAMP-2.BAK, BASE-STAMP-3.BAK and so on until a name is not
// taken. A name that Resolve rejects is returned as it is, which also keeps the loop from running
// on.
std::string NewBackupName(const Utility& u, const std::string& stamp) {
    const std::string base = u.app.catalog.names.CatalogBaseName + "-" + stamp;
    for (int n = 1;; ++n) {
        const std::string name = base + (n > 1 ? "-" + std::to_string(n) : "") + ".BAK";
        std::filesystem::path p;
        std::error_code ec;
        if (u.app.paths.Resolve(name, p) != 0 || !std::filesystem::exists(p, ec)) return name;
    }
}

namespace {

// Returns -1 when the command may go on. Callers must test for e >= 0 and not for nonzero, as -1
// is the good case here.
int RefuseOutput(const Utility& u, const std::string& file, bool replace, std::ostream& err) {
    const std::string why = OutputRefusal(u, file, replace);
    if (why.empty()) return -1;
    err << ProgramName << ": " << why << " Nothing was written.\n";
    return ExitFailed;
}

// The level that `name` names (COLLECTOR, INVESTOR, DETAIL, any case).
std::optional<int16_t> LevelNamed(std::string name) {
    // The cast to unsigned char is needed because toupper is undefined for the negative values a
    // plain char can have.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int16_t code : {LevelCodeCollector, LevelCodeInvestor, LevelCodeDetail})
        if (ClassifyLevel(code).name == name) return code;
    return std::nullopt;
}

}  // namespace

// Follows the form of Command::check: -1 lets the command run. ImportCommand uses the level
// without testing it again, so this has to pass first.
int CheckImport(const Arguments& args, std::ostream& err) {
    if (args.Has("--new") && !LevelNamed(args.Value("--new")))
        return UsageError(err, "import: --new takes COLLECTOR, INVESTOR or DETAIL, not '" + args.Value("--new") + "'");
    return -1;
}

// The options are checked before the output name, and that before the catalog is loaded, so a
// mistake in the arguments is reported without reading the catalog or touching a file. It needs at
// least one operand.
int ExportCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err) {
    exchange::ExportOptions options;
    options.valueAsNumber = args.Has("--value-as-number");
    options.byteOrderMark = args.Has("--bom");
    options.formulaGuard = !args.Has("--no-formula-guard");
    if (args.Has("--delimiter")) {
        const std::string d = args.Value("--delimiter");
        // The tab may be given as the character itself or as the word "tab" or "TAB"; other
        // spellings, such as "Tab", are refused.
        if (d == "," || d == ";" || d == "\t")
            options.delimiter = d[0];
        else if (d == "tab" || d == "TAB")
            options.delimiter = '\t';
        else
            return UsageError(err, "export: the delimiter is one of , ; tab");
    }
    if (args.Has("--encoding")) {
        options.encoding = args.Value("--encoding");
        if (!exchange::KnownEncoding(options.encoding))
            return UsageError(err,
                              "export: iconv knows no encoding \"" + options.encoding + "\" (iconv -l lists them)");
    }
    // Stands after --encoding has been taken in, because the test is on the encoding that will
    // really be used.
    if (options.byteOrderMark && !exchange::IsUtf8(options.encoding))
        return UsageError(err, "export: --bom is for UTF-8, not " + options.encoding);
    const std::string& file = args.operands[0];
    if (int e = RefuseOutput(u, file, args.Has("--force"), err); e >= 0) return e;
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    // With "-" the CSV rows go to standard output, so the message goes to standard error and does
    // not end up among the data.
    return Finish(AsTyped(exchange::ExportCsv(cat, InFolder(u, file), options), u, file), file == "-" ? err : out, err);
}

int ImportCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string& file = args.operands[0];
    exchange::ImportOptions options;
    options.formulaGuard = !args.Has("--no-formula-guard");
    if (args.Has("--encoding")) {
        options.encoding = args.Value("--encoding");
        if (!exchange::KnownEncoding(options.encoding))
            return UsageError(err,
                              "import: iconv knows no encoding \"" + options.encoding + "\" (iconv -l lists them)");
    }
    std::string why;
    const bool here = CatalogHere(u, why);
    // The files CreateCatalog makes. It stays empty unless --new is given, so the clean-up loops
    // below cannot remove anything of a catalog that was there before.
    std::vector<std::filesystem::path> made;
    if (args.Has("--new")) {
        if (here) {
            // The settings are loaded here only to give the existing catalog's name in the
            // message.
            LoadCommandSettings(u);
            err << ProgramName << ": the catalog " << ToUtf8(u.app.catalog.names.CatalogName)
                << " exists already; leave out --new to add the rows to it. Nothing was imported.\n";
            return ExitFailed;
        }
        // Looked at before the catalog is made, so a mistyped file name leaves no empty catalog
        // behind. Standard input cannot be looked at in advance and is let through.
        if (file != "-" && !std::filesystem::is_regular_file(InFolder(u, file)))
            return CatalogUnusable(file + ": file not found; no catalog was made.", err);
        try {
            CreateCatalog(u, *LevelNamed(args.Value("--new")), made);
        } catch (const FileFailure&) {
            // Nothing of a catalog that could not be made stays behind.
            u.app.CloseAllFiles();
            // With an error code, remove does not throw, so a file that cannot be removed does not
            // hide the failure being passed on.
            std::error_code ec;
            for (const auto& p : made) std::filesystem::remove(p, ec);
            throw;
        }
    } else if (!here) {
        err << ProgramName << ": " << why << " (import --new LEVEL makes a new catalog.)\n";
        return ExitFailed;
    }
    // Has to wait until here, because with --new there was no catalog to load settings for before
    // CreateCatalog ran.
    LoadCommandSettings(u);
    exchange::StoredCatalog cat;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    const exchange::Result r =
        AsTyped(exchange::ImportCsvAndIndex(cat, InFolder(u, file), {}, nullptr, options), u, file);
    if (!r.Ok()) {
        // A new catalog that received nothing is taken back.
        u.app.CloseAllFiles();
        std::error_code ec;
        for (const auto& p : made) std::filesystem::remove(p, ec);
    } else if (!made.empty()) {
        // Said only after the import succeeded, since a failed one has just removed the new files.
        out << "Made the new " << ClassifyLevel(cat.master.LevelCode).name << " catalog "
            << ToUtf8(cat.names.CatalogName) << ".\n";
    }
    return Finish(r, out, err);
}

int BackupCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string& file = args.operands[0];
    if (int e = RefuseOutput(u, file, args.Has("--force"), err); e >= 0) return e;
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    return Finish(AsTyped(exchange::WriteBackup(cat, InFolder(u, file)), u, file), file == "-" ? err : out, err);
}

int RestoreCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string& file = args.operands[0];
    const bool yes = args.Has("--yes");
    // Standard input carries the backup itself, so an answer read from it would be taken out of
    // the backup's data.
    if (file == "-" && !yes) return UsageError(err, "restore: a restore from standard input cannot ask; give --yes");
    // A restore may make the catalog of an empty folder: nothing is read
    // there (or made) first.
    if (std::string why; CatalogHere(u, why)) LoadCommandSettings(u);
    // The restore replaces files the program may have open, so they are closed before it begins.
    u.app.CloseAllFiles();
    // Left empty with --yes, and RestoreBackup then gets no function to ask with.
    exchange::ConfirmFn confirm;
    if (!yes)
        confirm = [&](const exchange::BackupInfo& b, const exchange::CatalogState& now) {
            for (const std::string& l : RestoreQuestion(b, now)) err << l << "\n";
            // The question goes to standard error, so standard output holds only the result. The
            // flush makes it appear before the program waits for an answer.
            err << "Restore it? [y/N] " << std::flush;
            std::string answer;
            // At the end of input the answer stays empty, which counts as no, as does anything but
            // "y", "Y" or "yes".
            std::getline(std::cin, answer);
            return answer == "y" || answer == "Y" || answer == "yes";
        };
    // The restore rebuilds the index files with the rest when the switch is on.
    exchange::Result r = AsTyped(exchange::RestoreBackup(u.app.paths, InFolder(u, file), confirm), u, file);
    // Only a restore that succeeded calls for new settings; after a refusal or a failure those in
    // memory are kept.
    if (r.Ok()) Reload(u);
    return Finish(r, out, err);
}

// Without an operand the groups are listed on standard output; with one they are written as a
// report to that file, or to standard output for "-". Finding duplicates is not a failure: the
// listing returns ExitOk.
int DuplicatesCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err) {
    if (!args.operands.empty()) {
        if (int e = RefuseOutput(u, args.operands[0], args.Has("--force"), err); e >= 0) return e;
    }
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return CatalogUnusable(why, err);
    std::vector<exchange::DuplicateGroup> groups;
    exchange::Result r = exchange::FindDuplicates(cat, groups);
    if (!r.Ok()) return Finish(r, out, err);
    if (args.operands.empty()) {
        // The titles come from the catalog in code page 437 and are converted here for the
        // terminal.
        for (const auto& g : groups) out << ToUtf8(GroupTitle(g)) << ": " << ToUtf8(GroupEntries(g)) << "\n";
        out << r.message << "\n";
        return ExitOk;
    }
    const std::string& file = args.operands[0];
    exchange::Result w = AsTyped(exchange::WriteDuplicatesReport(cat, groups, InFolder(u, file), file == "-"), u, file);
    // Joins the count from the search to the message about the file, so one line tells both.
    if (w.Ok()) w.message = r.message + " " + w.message;
    return Finish(w, file == "-" ? err : out, err);
}

// ----------------------------------------------------------------- screens

// Asks a yes-or-no question on `row`: Y or Enter yes, N no, Escape neither.
std::optional<bool> AskYesNo(Utility& u, int row, const std::string& question) {
    const std::string text = question + " (Y/N)? ";
    Line(u, row, text);
    u.app.screen.Locate(row, static_cast<int>(text.size()) + 1);
    u.app.screen.ShowCursor(true);
    std::optional<bool> answer;
    for (;;) {
        const Key k = ReadKey(u);
        if (k.Is('Y') || k.Is('y') || k.Is(key::Enter)) answer = true;
        if (k.Is('N') || k.Is('n')) answer = false;
        // Tests whether there is an answer, not what it is: N stores false and still ends the
        // loop. Escape ends it with no answer, so callers must tell "no" from "cancelled".
        if (answer || k.Is(key::Escape)) break;
    }
    u.app.screen.ShowCursor(false);
    return answer;
}

std::string ExportScreen(Utility& u) {
    DrawFrame(u, "EXPORT TO A CSV FILE");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5,
            "Every entry of " + cat.names.CatalogBaseName + " at the " + std::string(cat.Level().name) +
                " level, with its entry number and status, as a CSV file (UTF-8, commas) for a spreadsheet.");
    const auto file = AskFileName(u, 8, "File name", cat.names.CatalogBaseName + ".csv");
    if (!file || !MayWrite(u, 10, *file)) return "";
    Line(u, 10, "A file for a spreadsheet begins with a mark so that it reads the accents right.");
    // Y adds the byte order mark and N leaves it out, but both write the file; only Escape gives
    // up the export.
    const auto spreadsheet = AskYesNo(u, 9, "Is the file for a spreadsheet");
    Line(u, 10, "");
    if (!spreadsheet) return "";
    exchange::ExportOptions options;
    options.byteOrderMark = *spreadsheet;
    const exchange::Result r =
        AsTyped(exchange::ExportCsv(cat, InFolder(u, *file), options, Progress(u, "entries")), u, *file);
    ClearWork(u);
    return Outcome(u, 16, r);
}

std::string ImportScreen(Utility& u) {
    // The catalog is taken for writing before anything is drawn; if that fails, the reason goes
    // back to the caller as the screen's result.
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
    exchange::ImportOptions options;
    exchange::Result r =
        AsTyped(exchange::ImportCsvAndIndex(cat, InFolder(u, *file), Progress(u, "bytes"), nullptr, options), u, *file);
    ClearWork(u);
    // A file in another encoding: offer the one it is likely in.
    if (const std::string encoding = exchange::EncodingToTry(r); !encoding.empty()) {
        // The first result stays in view while the question is asked, one empty row below it. Rows
        // 15 to row + 1 are cleared afterwards for the next result.
        const int row = ShowResult(u, 15, r);
        const auto again = AskYesNo(u, row + 1, "Read it as " + encoding);
        for (int i = 15; i <= row + 1; ++i) Line(u, i, "");
        // N and Escape alike leave the first result standing as the outcome.
        if (!again || !*again) return Outcome(u, 15, r);
        options.encoding = encoding;
        // Reads the same file again with only the encoding changed. There is one such try; its
        // result is shown whatever it is.
        r = AsTyped(exchange::ImportCsvAndIndex(cat, InFolder(u, *file), Progress(u, "bytes"), nullptr, options), u,
                    *file);
        ClearWork(u);
    }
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
    // A second backup of the same day gets a name of its own.
    const auto file = AskFileName(u, 8, "Backup file", NewBackupName(u, Stamp("%Y%m%d")));
    if (!file || !MayWrite(u, 10, *file)) return "";
    const exchange::Result r = AsTyped(exchange::WriteBackup(cat, InFolder(u, *file), Progress(u, "bytes")), u, *file);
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
    // Called from within RestoreBackup, while the progress bar may still be on the screen, so that
    // is cleared before the question is drawn.
    const auto confirm = [&](const exchange::BackupInfo& b, const exchange::CatalogState& now) {
        ClearWork(u);
        int row = 15;
        for (const std::string& l : RestoreQuestion(b, now)) row = Wrapped(u, row, l);
        Line(u, row + 1, "Restore it (Y/N)? ");
        // The question has 18 characters, so the answer's place is column 19.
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
    exchange::Result r =
        AsTyped(exchange::RestoreBackup(u.app.paths, InFolder(u, *file), confirm, Progress(u, "bytes")), u, *file);
    ClearWork(u);
    if (r.Ok()) {
        Reload(u);
        // Drawn anew after Reload, when the Utility holds the restored settings.
        DrawFrame(u, "RESTORE FROM A BACKUP");
    }
    return Outcome(u, 15, r);
}

std::string DuplicatesScreen(Utility& u) {
    DrawFrame(u, "CARDS ENTERED MORE THAN ONCE");
    exchange::StoredCatalog cat;
    std::string why;
    if (!LoadExchangeCatalog(u, cat, why)) return Failure(u, why);
    Wrapped(u, 5, "Active entries with the same NAME, COMPANY, NUMBER and YEAR (case and trailing spaces ignored).");
    std::vector<exchange::DuplicateGroup> groups;
    const exchange::Result r = exchange::FindDuplicates(cat, groups, Progress(u, "entries"));
    ClearWork(u);
    // A failed or stopped search and one that found nothing end alike, with the result's message
    // and no list.
    if (!r.Ok() || groups.empty()) {
        return Outcome(u, 16, r);
    }
    // Each group takes two rows from row 6, so eight fill rows 6 to 21 and leave row 23 for the
    // note.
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
            // Cut to 75 characters and " ...", which makes exactly 79. The report is not cut, as
            // it is made from the groups themselves.
            if (entries.size() > 79) entries = entries.substr(0, 75) + " ...";
            Line(u, 7 + 2 * static_cast<int>(i), entries);
        }
        Line(u, 23, note);
        DrawKeyLine(u, {{1, " PgDn/PgUp - MORE "}, {21, " F2 - REPORT FILE "}, {41, " ESC - MENU "}});
        const Key k = ReadKey(u);
        // Cleared after each key, so a note is seen until the next key is pressed.
        note.clear();
        if (k.Is(key::Escape)) break;
        // Moves only if another page exists. With 20 groups `first` goes 0, 8, 16 and stays there,
        // since 24 is past the end; the last page shows cards 17 to 20.
        if (k.IsScan(key::PgDn) && first + kPerPage < groups.size()) first += kPerPage;
        if (k.IsScan(key::PgUp)) first = first >= kPerPage ? first - kPerPage : 0;
        if (k.Is(key::F2)) {
            DrawKeyLine(u, {});
            Line(u, 23, "");
            const auto typed = AskFileName(u, 23, "Report file name (.DOC is added)", "CARD");
            std::string name;
            if (!typed) continue;
            // CARD, whether typed or accepted with Enter, is passed on as an empty name.
            // ReportFileName puts the name to use in `name`, which the messages below show instead
            // of the full path.
            if (!ReportFileName(*typed == "CARD" ? std::string() : *typed, name)) {
                note = "Not a report file name: at most 8 characters, no \".\".";
                continue;
            }
            std::filesystem::path path;
            if (int e = u.app.paths.Resolve(name, path)) {
                note = "Not a report file name: " + ErrorText(e);
                continue;
            }
            // A refusal or an N goes back to the list with the same page in view, and no report is
            // written.
            if (!MayWrite(u, 23, path.string())) continue;
            const exchange::Result w = exchange::WriteDuplicatesReport(cat, groups, path);
            note = w.Ok() ? "The report is in " + name + "." : w.message;
        }
    }
    DrawKeyLine(u, {});
    return "";
}

}  // namespace cardcat::utility
