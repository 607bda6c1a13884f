/*
 * Turns the program's arguments into one command and runs it. ParseProgramOptions takes out the
 * program's own options; RunCommandLine matches the remaining words against the table in
 * Commands(), sorts what follows into operands and options, and has them checked before it touches
 * the catalog. Then come recovery, settings, the lock for commands that change the catalog, and
 * the command's function. The command list in the help text is built from the same table. Parsing
 * steps return -1 to go on, or an exit status after writing a message, so their callers test for
 * >= 0. The index and label commands themselves are here too.
 */
#include "tools/utility/Commands.h"

#include <algorithm>
#include <charconv>

#include "exchange/Exchange.h"
#include "platform/Cp437.h"
#include "tools/utility/CollectorItems.h"
#include "tools/utility/ExchangeItems.h"

namespace cardcat::utility {

namespace {

// Returns the status so that a command can refuse in one statement. Callers have already found the
// text of IndexFilesUnusable not to be empty.
int NoIndexFiles(Utility& u, std::ostream& err) {
    err << ProgramName << ": You are using filename: " << ToUtf8(u.app.catalog.names.CatalogName) << ". "
        << IndexFilesUnusable(u) << "\n";
    return ExitFailed;
}

void WarnSharedIndexFiles(Utility& u, std::ostream& err, bool building) {
    const std::string warning = SharedIndexWarning(u, building);
    // A warning only: the command goes on and its exit status does not change.
    if (!warning.empty()) err << ProgramName << ": warning: " << ToUtf8(warning) << "\n";
}

int IndexBuild(Utility& u, const Arguments&, std::ostream& out, std::ostream& err) {
    // An empty string means the files can be used. The test comes before BuildIndexes does any
    // work.
    if (!IndexFilesUnusable(u).empty()) return NoIndexFiles(u, err);
    WarnSharedIndexFiles(u, err, true);
    const IndexBuildResult r = BuildIndexes(u);
    if (!r.ok()) {
        err << ProgramName << ": the indexes could not be built: " << ToUtf8(r.message)
            << "\nThe index files are as they were.\n";
        return ExitFailed;
    }
    // keys holds its counts in the order NAME, COMPANY, NUMBER.
    out << "Built " << u.indexNames.IndexFileName[0] << ".NDX, " << u.indexNames.IndexFileName[1] << ".NDX and "
        << u.indexNames.IndexFileName[2] << ".NDX: " << exchange::Counted(r.entries, "entry", "entries") << ", "
        << r.keys[0] << " NAME, " << r.keys[1] << " COMPANY and " << r.keys[2] << " NUMBER keys.\n";
    // A build leaves the switch as it is, so the user is told when the new files are not switched
    // on.
    if (!StoredIndexSwitch(u)) out << "The index switch is off.\n";
    return ExitOk;
}

int Switch(Utility& u, bool on, std::ostream& out, std::ostream& err) {
    // Stored first: missing index files bring a message, not a refusal, and the status is ExitOk
    // either way.
    StoreIndexSwitchSetting(u, on);
    out << "The index switch is " << (on ? "on" : "off") << ".\n";
    if (on && !IndexFilesExist(u))
        err << ProgramName << ": the index files do not exist yet; 'index build' builds them.\n";
    if (on) WarnSharedIndexFiles(u, err, false);
    return ExitOk;
}

int IndexOn(Utility& u, const Arguments&, std::ostream& out, std::ostream& err) { return Switch(u, true, out, err); }
int IndexOff(Utility& u, const Arguments&, std::ostream& out, std::ostream& err) { return Switch(u, false, out, err); }

int IndexCheck(Utility& u, const Arguments&, std::ostream& out, std::ostream& err) {
    if (!IndexFilesUnusable(u).empty()) return NoIndexFiles(u, err);
    const IndexAuditResult r = CheckIndexes(u);
    // Failed means that no comparison was made. It ends with the same status as a disagreement, so
    // only the message tells the two apart.
    if (r.outcome == IndexAuditResult::Outcome::Failed) {
        err << ProgramName << ": the check could not be made: " << ToUtf8(r.message) << "\n";
        return ExitFailed;
    }
    if (r.outcome == IndexAuditResult::Outcome::Agrees) {
        out << "The index files agree with the catalog: "
            << exchange::Counted(r.entries, "active entry", "active entries") << ".\n";
        return ExitOk;
    }
    for (const std::string& line : r.first) out << ToUtf8(line) << "\n";
    // r.first can hold fewer lines than there are disagreements: with 20 lines for 35 of them, the
    // dots stand for the other 15.
    if (r.disagreements > r.first.size()) out << "...\n";
    out << r.disagreements << (r.disagreements == 1 ? " disagreement" : " disagreements")
        << " between the index files and the catalog; 'index build' rebuilds them.\n";
    // A disagreement counts as a failure so that a script can test for it.
    return ExitFailed;
}

// The label's number and text from the arguments; -1, or 2 after a message.
int LabelArguments(const Arguments& args, std::ostream& err, int& index, std::string& text) {
    const std::string& n = args.operands[0];
    // from_chars stops at the first character that is not part of the number, so end has to be the
    // end of the text: "3x" yields 3 without an error but stops at the x and is refused. Zero,
    // negative numbers and those above LabelCount are refused too.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), index);
    if (ec != std::errc() || end != n.data() + n.size() || index < 1 || index > LabelCount)
        return UsageError(err, "label: N is a label's number, 1 to 11, not '" + n + "'");
    const bool toDefault = args.Has("--default");
    // True when both or neither are given. "label 3 TEXT" compares false with true and passes;
    // "label 3" compares false with false and "label 3 TEXT --default" true with true, and both
    // are refused.
    if (toDefault == (args.operands.size() == 2))
        return UsageError(err, toDefault ? "label: TEXT or --default, not both" : "label: missing TEXT (or --default)");
    if (toDefault) {
        // index is within range by now, so it can be used on the table. The default text skips the
        // tests made on a typed one.
        text = std::string(DefaultLabel[index]);
    } else if (cp437::FirstNonUtf8(args.operands[1]) != std::string_view::npos) {
        // Tested before the conversion, so that malformed bytes and a character outside the code
        // page get different messages.
        return UsageError(err, "label: the text is not UTF-8");
    } else if (!FromUtf8(args.operands[1], text)) {
        return UsageError(err, "label: the text holds a character the catalog cannot store");
    } else if (const std::string problem = LabelProblem(index, text); !problem.empty()) {
        // text has been converted by now, so LabelProblem judges the code page 437 form, the one
        // that is stored.
        return UsageError(err, "label: " + problem);
    }
    return -1;
}

// Makes the label tests and drops the values. RunCommandLine calls it before it looks for a
// catalog, so bad arguments end with the usage status even in a folder without one.
int CheckLabel(const Arguments& args, std::ostream& err) {
    int index = 0;
    std::string text;
    return LabelArguments(args, err, index, text);
}

int Label(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err) {
    int index = 0;
    std::string text;
    // Parsed a second time because the check hands back nothing but a status.
    if (int e = LabelArguments(args, err, index, text); e >= 0) return e;
    StoreLabelText(u, index, text);
    // The text shown is read from the loaded labels, not from the argument.
    out << "Label " << index << " (" << LabelField(index) << "): \"" << ToUtf8(u.app.catalog.labels.text[index])
        << "\"\n";
    return ExitOk;
}

std::string Joined(const std::vector<std::string>& args, size_t from = 0) {
    std::string s;
    // A space goes before every piece but the first one taken: "a", "b", "c" with from = 1 give "b
    // c".
    for (size_t i = from; i < args.size(); ++i) s += (i > from ? " " : "") + args[i];
    return s;
}

// The usage line's arguments of a command.
std::string UsageArguments(const Command& c) {
    // A usage text in the table comes first. It can say things like "N TEXT | N --default", which
    // the brackets built below cannot express.
    if (!c.usage.empty()) return std::string(c.usage);
    std::string s;
    for (size_t i = 0; i < c.operandNames.size(); ++i) {
        // Operands from minOperands on may be left out: duplicates, which needs none, becomes
        // "[FILE] [--force]".
        const bool optional = i >= c.minOperands;
        s += std::string(s.empty() ? "" : " ") + (optional ? "[" : "") + std::string(c.operandNames[i]) +
             (optional ? "]" : "");
    }
    for (const OptionSpec& o : c.options)
        s += " [" + std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value)) + "]";
    return s;
}

std::string CommandName(const Command& c) {
    std::string s;
    for (std::string_view w : c.words) s += (s.empty() ? "" : " ") + std::string(w);
    return s;
}

// Sorts the arguments after a command's words into operands and options;
// -1, or 2 after a message.
int ParseArguments(const Command& c, const std::vector<std::string>& rest, Arguments& out, std::ostream& err) {
    const std::string name = CommandName(c);
    bool operandsOnly = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        // A lone "-" names standard input or output and has to be caught here, or its first
        // character would make it an option. An empty argument is an operand too.
        if (operandsOnly || a == "-" || a.empty() || a[0] != '-') {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            operandsOnly = true;
            continue;
        }
        const size_t eq = a.find('=');
        // Without an '=' eq is npos and the whole argument is the name. Only the first '='
        // divides, so "--want=a=b" has the value "a=b".
        const std::string option = a.substr(0, eq);
        const auto known =
            std::find_if(c.options.begin(), c.options.end(), [&](const OptionSpec& o) { return o.name == option; });
        if (known == c.options.end()) return UsageError(err, name + ": unknown option '" + a + "'");
        // Compared by name alone, so "--want=A --want B" is refused as well.
        if (out.Has(option)) return UsageError(err, name + ": " + option + " is given twice");
        std::string value;
        if (known->value.empty()) {
            // This holds for an empty value too: "--bom=" is refused.
            if (eq != std::string::npos) return UsageError(err, name + ": " + option + " takes no value");
        } else if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < rest.size()) {
            // The next argument is taken whatever it looks like, which lets "--want -" mean
            // standard output. The increment keeps the loop from reading it again as an operand.
            value = rest[++i];
        } else {
            return UsageError(err, name + ": " + option + " needs its " + std::string(known->value));
        }
        out.options.emplace_back(option, value);
    }
    // The number of operands found is also the index of the first one missing. It stays inside
    // operandNames because no entry of the table requires more operands than it names.
    if (out.operands.size() < c.minOperands)
        return UsageError(err, name + ": missing " + std::string(c.operandNames[out.operands.size()]));
    if (out.operands.size() > c.operandNames.size())
        return UsageError(err, name + ": too many arguments ('" + Joined(out.operands, c.operandNames.size()) + "')");
    return -1;
}

}  // namespace

bool Arguments::Has(std::string_view name) const {
    // Options that take no value are stored with an empty one, so this is the way to ask for them;
    // Value cannot tell them from absent ones.
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

std::string Arguments::Value(std::string_view name) const {
    // The result is empty both for an absent option and for one given an empty value. Ask Has
    // where the difference matters.
    for (const auto& o : options)
        if (o.first == name) return o.second;
    return "";
}

const std::vector<Command>& Commands() {
    using C = CatalogUse;
    // Built on the first call and kept, so the pointers FindCommand returns stay good. An entry
    // lists its words, operand names, number of required operands, options (without a value name
    // they are flags), help text and function; then, where given, its need of a catalog, an
    // argument check and a usage text. A new command that changes the catalog must also be added
    // to the test for `writes` in RunCommandLine.
    static const std::vector<Command> kCommands{
        {{"index", "build"}, {}, 0, {}, "build or rebuild the three index files", IndexBuild},
        {{"index", "on"}, {}, 0, {}, "switch the index on", IndexOn},
        {{"index", "off"}, {}, 0, {}, "switch the index off", IndexOff},
        {{"index", "check"}, {}, 0, {}, "check the index files against the catalog", IndexCheck},
        {{"label"},
         {"N", "TEXT"},
         1,
         {{"--default", ""}},
         "set field label N (1 to 11) to TEXT, or its default",
         Label,
         C::Existing,
         CheckLabel,
         "N TEXT | N --default"},
        {{"export"},
         {"FILE.csv"},
         1,
         {{"--value-as-number", ""},
          {"--bom", ""},
          {"--delimiter", "CHAR"},
          {"--encoding", "NAME"},
          {"--no-formula-guard", ""},
          {"--force", ""}},
         "write every entry to a CSV file",
         ExportCommand,
         C::Existing,
         nullptr,
         "FILE.csv [--force] [CSV OPTIONS]"},
        {{"import"},
         {"FILE.csv"},
         1,
         {{"--new", "LEVEL"}, {"--encoding", "NAME"}, {"--no-formula-guard", ""}},
         "add the rows of a CSV file as new entries; --new COLLECTOR, INVESTOR or DETAIL makes a new catalog",
         ImportCommand,
         C::OwnCheck,
         CheckImport,
         "FILE.csv [--new LEVEL] [CSV OPTIONS]"},
        {{"backup"}, {"FILE"}, 1, {{"--force", ""}}, "save the catalog and its settings in one file", BackupCommand},
        {{"restore"},
         {"FILE"},
         1,
         {{"--yes", ""}},
         "give back the catalog a backup file holds",
         RestoreCommand,
         C::OwnCheck},
        {{"duplicates"}, {"FILE"}, 0, {{"--force", ""}}, "list the cards entered more than once", DuplicatesCommand},
        {{"checklist"},
         {"FILE.csv"},
         1,
         {{"--want", "FILE"}, {"--doubles", "FILE"}},
         "have, want and doubles per set of a checklist",
         ChecklistCommand},
        {{"stats"}, {}, 0, {{"--by", "FIELD"}, {"--report", "FILE"}}, "count and value by a field", StatsCommand},
        {{"revalue"},
         {"PRICES.csv"},
         1,
         {{"--dry-run", ""}, {"--date", "MM/DD/YYYY"}},
         "set values from a price list",
         RevalueCommand},
        {{"publish"},
         {"FILE.html"},
         1,
         {{"--want", "CHECKLIST.csv"}, {"--fields", "F,F,..."}},
         "write one page to share, of the collection or a want list",
         PublishCommand},
    };
    return kCommands;
}

const Command* FindCommand(const std::vector<std::string>& args) {
    for (const Command& c : Commands()) {
        // Arguments beyond the words are left for the command. "index" alone is shorter than
        // "index build" and matches nothing.
        if (args.size() < c.words.size()) continue;
        bool same = true;
        for (size_t i = 0; i < c.words.size(); ++i) same = same && args[i] == c.words[i];
        // The first match is enough as long as no command's words begin another command's.
        if (same) return &c;
    }
    return nullptr;
}

int UsageError(std::ostream& err, const std::string& what) {
    err << ProgramName << ": " << what << "\nTry '" << ProgramName << " --help' for more information.\n";
    // Returned so that a caller can write its message and leave in one statement.
    return ExitUsage;
}

std::string UsageText() {
    // This leaves 79 - 30 = 49 columns for the help text.
    constexpr size_t kHelpColumn = 30, kWidth = 79;
    // `left` in the first column, `help` broken at spaces from kHelpColumn
    // on (or from the next line when `left` is too long).
    auto entry = [&](const std::string& left, std::string_view help) {
        std::string text = "  " + left;
        // Two blanks must fit between the columns, so `left` with its indent may be 28 characters
        // long. A longer one gets a line of its own, and its help starts on the next line after 30
        // blanks.
        std::string line = text.size() + 2 > kHelpColumn ? (text += "\n", std::string()) : text;
        if (line.empty()) line.assign(kHelpColumn, ' ');
        line.resize(kHelpColumn, ' ');
        // A newline at the end of text marks the long case, where the left part is a finished
        // line. Otherwise it already stands at the start of `line`.
        std::string result = text.back() == '\n' ? text : std::string();
        while (!help.empty()) {
            size_t cut = help.size();
            // The search covers 50 characters, one more than fit, so that a word ending exactly at
            // the width is kept when a blank follows it.
            if (kHelpColumn + cut > kWidth) cut = help.substr(0, kWidth - kHelpColumn + 1).rfind(' ');
            line += help.substr(0, cut);
            result += line + "\n";
            // Drops the piece and the blank it was broken at. The last piece has no blank after
            // it, so the count is held to the size.
            help.remove_prefix(std::min(help.size(), cut + 1));
            line.assign(kHelpColumn, ' ');
        }
        return result;
    };
    std::string text =
        "usage: cardcat-utility [--no-color] [--folder DIR] [COMMAND [ARGUMENTS]]\n"
        "       cardcat-utility --help | --version\n\n"
        "Without a command: the utilities menu for the catalog of the folder.\n"
        "Commands:\n";
    for (const Command& c : Commands()) {
        const std::string args = UsageArguments(c);
        text += entry(CommandName(c) + (args.empty() ? "" : " " + args), c.help);
    }
    // The lines from here on are written by hand: a change to an option in the table has to be
    // made here as well.
    text += "\nOptions:\n";
    text += entry("-C, --folder DIR", "work on the catalog in DIR (the current folder without it)");
    text += entry("-h, --help", "print this text");
    text += entry("-V, --version", "print the program's version");
    text += entry("--no-color", "the menu without colours (so does a non-empty NO_COLOR)");
    text += entry("--force", "replace a FILE that exists (never one of the catalog's own files)");
    text += entry("--", "every argument after it is an operand (a label TEXT that starts with -)");
    text += "\nCSV options (export; --encoding and --no-formula-guard for import too):\n";
    text += entry("--value-as-number", "add the column VALUE AS NUMBER, the VALUE read as a price");
    text += entry("--bom", "begin with a UTF-8 byte order mark, as spreadsheets want");
    text += entry("--delimiter , | ; | tab", "what separates the cells (an import finds it itself)");
    text += entry("--encoding NAME", "another encoding than UTF-8, through iconv (iconv -l lists them)");
    text += entry("--no-formula-guard", "no ' before a cell a spreadsheet would run as a formula");
    text +=
        "\nA FILE is taken from the catalog folder unless it is an absolute path;\n"
        "\"-\" is standard output or standard input.\n"
        "Exit status: 0 success, 1 failure, refusal or disagreement found,\n"
        "2 bad arguments.\n";
    return text;
}

int ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions& out, std::ostream& err) {
    bool operandsOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" nothing is interpreted, so in "label 3 -- -h" the -h is the label's text and
        // not a call for help.
        if (operandsOnly) {
            out.command.push_back(a);
            continue;
        }
        if (a == "--") {
            operandsOnly = true;
            out.command.push_back(a);  // the command's own "--"
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version" || a == "-V") {
            out.version = true;
        } else if (a == "--folder" || a == "-C") {
            if (i + 1 >= args.size()) return UsageError(err, a + " needs its DIR");
            out.folder = args[++i];
        } else if (a.starts_with("--folder=")) {
            // 9 is the length of "--folder=".
            out.folder = a.substr(9);
        } else {
            // Everything else keeps its order, unknown options included, and is judged by
            // ParseArguments. Program options may therefore follow the command: "stats -C DIR --by
            // TEAM" leaves "stats --by TEAM".
            out.command.push_back(a);
        }
    }
    // An empty folder is no mistake by itself, as it is also empty when the option is absent. Only
    // the arguments show that "--folder=" came without a name.
    if (out.folder.empty() &&
        std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--folder="; }) != args.end())
        return UsageError(err, "--folder needs its DIR");
    // A "--" with nothing before it names no command.
    if (!out.command.empty() && out.command.front() == "--") out.command.erase(out.command.begin());
    return -1;
}

int RunCommandLine(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // args must hold at least one word, because args[0] is read below when no command matches.
    const Command* c = FindCommand(args);
    if (c == nullptr) {
        // The first word of a command of two words, alone or with another.
        std::string seconds;
        // Collects the second words that go with the first: "index" gives "build, on, off, check".
        // If there are none, the first word itself is unknown.
        for (const Command& k : Commands())
            if (k.words.size() == 2 && k.words[0] == args[0])
                seconds += (seconds.empty() ? "" : ", ") + std::string(k.words[1]);
        if (!seconds.empty() && args.size() == 1) return UsageError(err, args[0] + ": missing one of " + seconds);
        if (!seconds.empty())
            return UsageError(err,
                              "unknown command '" + args[0] + " " + args[1] + "' (" + args[0] + ": " + seconds + ")");
        return UsageError(err, "unknown command '" + args[0] + "'");
    }
    Arguments parsed;
    const std::vector<std::string> rest(args.begin() + static_cast<long>(c->words.size()), args.end());
    // Arguments are parsed and checked before the try block, so a usage error ends the run without
    // recovery or any look at the catalog.
    if (int e = ParseArguments(*c, rest, parsed, err); e >= 0) return e;
    if (c->check) {
        if (int e = c->check(parsed, err); e >= 0) return e;
    }
    try {
        // Comes before CatalogHere, so that the folder is judged as the recovery leaves it.
        RecoverBeforeCommand(u);
        if (c->catalog == CatalogUse::Existing) {
            // Nothing is read or written in a folder without the catalog.
            if (std::string why; !CatalogHere(u, why)) {
                err << ProgramName << ": " << why << "\n";
                return ExitFailed;
            }
            LoadCommandSettings(u);
        } else if (std::string why; CatalogHere(u, why)) {
            // A command with OwnCheck goes on without a catalog; its settings are loaded just when
            // there is one.
            LoadCommandSettings(u);  // the lock below is taken on the catalog in use
        }
        // A command that changes the catalog refuses while another program
        // has it open; one that only reads it works beside that program.
        const bool writes = c->run == IndexBuild || c->run == IndexOn || c->run == IndexOff || c->run == Label ||
                            c->run == ImportCommand || c->run == RestoreCommand || c->run == RevalueCommand;
        // `writes` goes by the command's function and not by its options, so "revalue --dry-run"
        // takes the catalog too. For a command that is not in the list busy stays empty and
        // nothing is taken.
        if (const std::string busy = writes ? TakeCatalogForWriting(u) : ""; !busy.empty()) {
            err << ProgramName << ": " << busy << "\n";
            return ExitFailed;
        }
        return c->run(u, parsed, out, err);
    } catch (const FileFailure& e) {
        // A FileFailure from any step in the block, the command included, becomes a message and
        // the failed status. Other exceptions are not caught here.
        err << ProgramName << ": a catalog file could not be used: " << e.what() << "\n";
        return ExitFailed;
    }
}

std::string ToUtf8(std::string_view text) { return cp437::ToUtf8(text); }

bool FromUtf8(std::string_view s, std::string& out) { return cp437::FromUtf8(s, out); }

}  // namespace cardcat::utility
