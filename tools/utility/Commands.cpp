#include "tools/utility/Commands.h"

#include <charconv>

#include "exchange/Exchange.h"
#include "platform/Cp437.h"
#include "tools/utility/ExchangeItems.h"

namespace cardcat::utility {

namespace {

int NoIndexFiles(Utility& u, std::ostream& err) {
    err << ProgramName << ": You are using filename: " << ToUtf8(u.app.catalog.names.CatalogName) << ". "
        << IndexFilesUnusable(u) << "\n";
    return ExitFailed;
}

int IndexBuild(Utility& u, const std::vector<std::string>&, std::ostream& out, std::ostream& err) {
    if (!IndexFilesUnusable(u).empty()) return NoIndexFiles(u, err);
    const IndexBuildResult r = BuildIndexes(u);
    if (!r.ok()) {
        err << ProgramName << ": the indexes could not be built: " << ToUtf8(r.message)
            << "\nThe index files are as they were.\n";
        return ExitFailed;
    }
    out << "Built " << u.indexNames.IndexFileName[0] << ".NDX, " << u.indexNames.IndexFileName[1] << ".NDX and "
        << u.indexNames.IndexFileName[2] << ".NDX: " << exchange::Counted(r.entries, "entry", "entries") << ", "
        << r.keys[0] << " NAME, " << r.keys[1] << " COMPANY and " << r.keys[2] << " NUMBER keys.\n";
    if (!StoredIndexSwitch(u)) out << "The index switch is off.\n";
    return ExitOk;
}

int Switch(Utility& u, bool on, std::ostream& out, std::ostream& err) {
    StoreIndexSwitchSetting(u, on);
    out << "The index switch is " << (on ? "on" : "off") << ".\n";
    if (on && !IndexFilesExist(u))
        err << ProgramName << ": the index files do not exist yet; 'index build' builds them.\n";
    return ExitOk;
}

int IndexOn(Utility& u, const std::vector<std::string>&, std::ostream& out, std::ostream& err) {
    return Switch(u, true, out, err);
}
int IndexOff(Utility& u, const std::vector<std::string>&, std::ostream& out, std::ostream& err) {
    return Switch(u, false, out, err);
}

int IndexCheck(Utility& u, const std::vector<std::string>&, std::ostream& out, std::ostream& err) {
    if (!IndexFilesUnusable(u).empty()) return NoIndexFiles(u, err);
    const IndexAuditResult r = CheckIndexes(u);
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
    if (r.disagreements > r.first.size()) out << "...\n";
    out << r.disagreements << (r.disagreements == 1 ? " disagreement" : " disagreements")
        << " between the index files and the catalog; 'index build' rebuilds them.\n";
    return ExitFailed;
}

int Label(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    int index = 0;
    const std::string& n = args[0];
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), index);
    if (ec != std::errc() || end != n.data() + n.size() || index < 1 || index > LabelCount) {
        err << ProgramName << ": label: N is a label's number, 1 to 11\n";
        return ExitUsage;
    }
    std::string text;
    if (args[1] == "--default") {
        text = std::string(DefaultLabel[index]);
    } else if (!FromUtf8(args[1], text)) {
        err << ProgramName << ": label: the text holds a character the catalog cannot store\n";
        return ExitUsage;
    } else if (const std::string problem = LabelProblem(index, text); !problem.empty()) {
        err << ProgramName << ": " << problem << "\n";
        return ExitUsage;
    }
    StoreLabelText(u, index, text);
    out << "Label " << index << " (" << LabelField(index) << "): \"" << ToUtf8(u.app.catalog.labels.text[index])
        << "\"\n";
    return ExitOk;
}

}  // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands{
        {{"index", "build"}, "", "build or rebuild the three index files", 0, 0, IndexBuild},
        {{"index", "on"}, "", "switch the index on", 0, 0, IndexOn},
        {{"index", "off"}, "", "switch the index off", 0, 0, IndexOff},
        {{"index", "check"}, "", "check the index files against the catalog", 0, 0, IndexCheck},
        {{"label"}, "N TEXT", "set field label N (1 to 11) to TEXT", 2, 2, Label},
        {{"label"}, "N --default", "give field label N its default text", 2, 2, Label},
        {{"export"}, "FILE.csv [--value-as-number]", "write every entry to a CSV file", 1, 2, ExportCommand},
        {{"import"}, "FILE.csv", "add the rows of a CSV file as new entries", 1, 1, ImportCommand},
        {{"backup"}, "FILE", "save the catalog and its settings in one file", 1, 1, BackupCommand},
        {{"restore"}, "FILE [--yes]", "give back the catalog a backup file holds", 1, 2, RestoreCommand},
        {{"duplicates"}, "[FILE]", "list the cards entered more than once", 0, 1, DuplicatesCommand},
    };
    return kCommands;
}

const Command* FindCommand(const std::vector<std::string>& args) {
    for (const Command& c : Commands()) {
        if (args.size() < c.words.size()) continue;
        bool same = true;
        for (size_t i = 0; i < c.words.size(); ++i) same = same && args[i] == c.words[i];
        const size_t rest = args.size() - c.words.size();
        if (same && rest >= c.minArgs && rest <= c.maxArgs) return &c;
    }
    return nullptr;
}

std::string UsageText() {
    std::string text =
        "usage: cardcat-utility [COMMAND]\n\n"
        "Without a command: the utilities menu for the catalog of the current folder.\n"
        "Commands, run in the catalog folder:\n";
    for (const Command& c : Commands()) {
        std::string line = "  cardcat-utility";
        for (std::string_view w : c.words) line += " " + std::string(w);
        if (!c.arguments.empty()) line += " " + std::string(c.arguments);
        line.resize(std::max<size_t>(line.size() + 2, 42), ' ');
        text += line + std::string(c.help) + "\n";
    }
    text +=
        "  cardcat-utility --help | --version\n\n"
        "FILE \"-\" is standard output or standard input.\n"
        "Exit status: 0 success, 1 failure or disagreement found, 2 bad arguments.\n";
    return text;
}

int RunCommandLine(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Command* c = FindCommand(args);
    if (c == nullptr) {
        err << ProgramName << ": unknown command '";
        for (size_t i = 0; i < args.size(); ++i) err << (i ? " " : "") << args[i];
        err << "'\n" << UsageText();
        return ExitUsage;
    }
    try {
        LoadUtilitySettings(u);
        const bool writes = c->run == IndexBuild || c->run == IndexOn || c->run == IndexOff || c->run == Label ||
                            c->run == ImportCommand || c->run == RestoreCommand;
        if (const std::string busy = writes ? TakeCatalogForWriting(u) : ""; !busy.empty()) {
            err << ProgramName << ": " << busy << "\n";
            return ExitFailed;
        }
        const std::vector<std::string> rest(args.begin() + static_cast<long>(c->words.size()), args.end());
        return c->run(u, rest, out, err);
    } catch (const FileFailure& e) {
        err << ProgramName << ": a catalog file could not be used: " << e.what() << "\n";
        return ExitFailed;
    }
}

std::string ToUtf8(std::string_view text) {
    std::string out;
    for (char c : text) {
        const char32_t u = cp437::ToUnicode(static_cast<uint8_t>(c));
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool FromUtf8(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t u = 0;
        size_t n = 0;
        if (b < 0x80) {
            u = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            u = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            u = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            u = b & 0x07;
            n = 4;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (size_t j = 1; j < n; ++j) {
            const auto c = static_cast<unsigned char>(s[i + j]);
            if ((c & 0xC0) != 0x80) return false;
            u = (u << 6) | (c & 0x3F);
        }
        i += n;
        // Plain ASCII stands for itself (the table shows glyphs for the
        // control codes, which a label refuses anyway).
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        const auto byte = cp437::FromUnicode(u);
        if (!byte) return false;
        out += static_cast<char>(*byte);
    }
    return true;
}

}  // namespace cardcat::utility
