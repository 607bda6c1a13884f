// cardcat-ndx: look into and repair a catalog's index files from the shell.
//
//   cardcat-ndx create FILE --key-length N [--compact] [--unique] [--expr TEXT] [--force]
//   cardcat-ndx load FILE            lines "KEY<TAB>RECNO" on standard input
//   cardcat-ndx dump FILE            every entry in key order as "KEY<TAB>RECNO"
//   cardcat-ndx find FILE TEXT       the first entry whose key begins with TEXT
//   cardcat-ndx add FILE KEY RECNO
//   cardcat-ndx delete FILE KEY RECNO
//   cardcat-ndx check FILE           walks the tree; prints each problem
//
// FILE is the path of the index file exactly as given: lower case, spaces and
// any folder stay, and nothing is appended (the catalog program's own index
// names are upper case with ".NDX", e.g. CARDSX01.NDX). Keys shorter than the
// index's key length are padded with spaces. Exit status: 0 done,
// 1 the operation failed or found problems, 2 bad arguments.
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "index/IndexEngine.h"

namespace {

using cardcat::IndexEngine;
namespace ks = cardcat::KeyStatusCode;

// Runs one command on one index file and turns the outcome into an exit status. main checks the
// arguments, then hands over to a command function, which opens the file through OpenedIndex,
// calls IndexEngine and tests the status that each call sets. create stands apart: it reads its
// own options and has no file to open yet. Results go to standard output, while errors and the
// count from load go to standard error, so a dump can be piped into load. A command that opened a
// file reports success only after Close() has succeeded.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

const char kUsageText[] =
    "usage: cardcat-ndx COMMAND FILE [ARGS]\n"
    "       cardcat-ndx --help | --version\n"
    "FILE is the index file's path, exactly as given; after \"--\" every\n"
    "argument is an operand (a KEY that starts with -).\n"
    "  create FILE --key-length N [--compact] [--unique] [--expr TEXT] [--force]\n"
    "                         make an empty index (NDX layout unless --compact)\n"
    "  load FILE              add the lines KEY<TAB>RECNO of standard input\n"
    "  dump FILE              print every entry in key order as KEY<TAB>RECNO\n"
    "  find FILE TEXT         print the first entry whose key begins with TEXT\n"
    "  add FILE KEY RECNO     add one entry\n"
    "  delete FILE KEY RECNO  delete the entry with this key and record number\n"
    "  check FILE             verify the whole tree; print each problem\n";

// A mistake in the command line: one line, then where the help is.
int Usage(const std::string& problem) {
    // Returns the exit status after printing, so a caller can complain and leave in one return
    // statement; Failure does the same with status 1.
    std::fprintf(stderr, "cardcat-ndx: %s\nTry 'cardcat-ndx --help' for more information.\n", problem.c_str());
    return kUsage;
}

int Failure(const std::string& what, int status) {
    std::fprintf(stderr, "cardcat-ndx: %s: %s (status %d)\n", what.c_str(), cardcat::KeyStatusText(status), status);
    return kFailed;
}

// A whole number, possibly negative (the engine refuses those itself).
bool ParseRecord(const std::string& text, double& record) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The number must use up the whole text: "12x" stops at the x and is refused, as are "+5", a
    // leading space and a value too large for long long.
    if (ec != std::errc() || ptr != end || text.empty()) return false;
    // The engine takes record numbers as double, which holds whole numbers exactly up to 2 to the
    // power 53.
    record = static_cast<double>(value);
    return true;
}

std::string FormatRecord(double record) {
    char buf[32];
    // No decimals and no exponent, so 12 prints as "12" and ParseRecord can read it back.
    std::snprintf(buf, sizeof buf, "%.0f", record);
    return buf;
}

// One open index for the length of a command.
class OpenedIndex {
public:
    // Keeps a reference, so the engine must outlive this object; main creates it before calling a
    // command.
    explicit OpenedIndex(IndexEngine& engine) : engine_(engine) {}
    ~OpenedIndex() {
        // Covers the early returns, where a command has already failed and said why, so the status
        // of this close is not reported. Handle 0 means that no index was opened.
        if (handle_ != 0) engine_.CloseIndex(handle_, status_);
    }

    // Opens FILE; on failure prints why and returns false.
    bool Open(const std::string& file) {
        // The call needs these variables, but nothing here uses them afterwards; of the index's
        // properties just the key length is kept, for Padded() and the messages.
        int type = 0, keyType = 0;
        std::string expression;
        engine_.OpenIndex(handle_, status_, file, type, 0, expression, keyLength_, keyType, 0,
                          cardcat::IndexPath::AsGiven);
        if (status_ != ks::Success) {
            Failure(file, status_);
            return false;
        }
        name_ = file;
        return true;
    }
    // Closes; on a failed close prints why and returns false.
    bool Close() {
        // Commands call this before they return success, because the destructor has no way to
        // report a failed close.
        engine_.CloseIndex(handle_, status_);
        if (status_ != ks::Success) {
            Failure(name_, status_);
            return false;
        }
        return true;
    }

    int handle() const { return handle_; }
    int keyLength() const { return keyLength_; }
    // The key padded with spaces to the key length (a longer one is left for
    // the engine to refuse).
    std::string Padded(const std::string& key) const {
        std::string k = key;
        // Only ever lengthens: with key length 5, "AB" becomes "AB" and three spaces. Without the
        // test, resize would cut a longer key short and the engine would get a different key
        // instead of refusing it.
        if (k.size() < static_cast<std::size_t>(keyLength_)) k.resize(static_cast<std::size_t>(keyLength_), ' ');
        return k;
    }

private:
    IndexEngine& engine_;
    int handle_ = 0;
    int status_ = 0;
    int keyLength_ = 0;
    std::string name_;
};

int Create(const std::vector<std::string>& args) {
    std::string file, expression;
    // -1 means not given. The parser below refuses values under 1, so a negative number after the
    // loop can't have come from the user.
    int keyLength = -1;
    bool compact = false, unique = false, force = false;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is too short to be an option and counts as the file name, as does anything
        // after "--".
        if (operandsOnly || a.size() < 2 || a[0] != '-') {
            if (!file.empty()) return Usage("create: too many arguments ('" + a + "')");
            file = a;
        } else if (a == "--") {
            operandsOnly = true;
        } else if (a == "--compact") {
            compact = true;
        } else if (a == "--unique") {
            unique = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--key-length" || a == "--expr") {
            if (i + 1 >= args.size()) return Usage("create: " + a + " needs a value");
            // Steps over the value, so the loop doesn't read it as an option: in "--expr --force"
            // the expression is the text "--force".
            const std::string& v = args[++i];
            if (a == "--expr") {
                expression = v;
            } else {
                auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), keyLength);
                // The whole value must be a number of at least 1, so "25x" and "0" are refused
                // here. The upper limit depends on the layout and is left to the engine.
                if (ec != std::errc() || ptr != v.data() + v.size() || keyLength < 1) {
                    return Usage("create: --key-length needs a positive whole number, not '" + v + "'");
                }
            }
        } else {
            return Usage("create: unknown option '" + a + "'");
        }
    }
    if (file.empty()) return Usage("create: missing FILE");
    if (keyLength < 0) return Usage("create: missing --key-length N");
    if (compact && unique) {
        return Usage("create: the compact layout has no unique flag; drop --unique or --compact");
    }
    int status = 0;
    std::string path;
    // Gets the path under the same AsGiven rule that CreateIndex uses below, so the existence test
    // looks at the file that would be replaced.
    IndexEngine::IndexFileName(status, file, path, cardcat::IndexPath::AsGiven);
    if (status != ks::Success) return Failure(file, status);
    struct stat st;
    // stat gives 0 for anything found at this path, a folder included. --force skips the test.
    if (!force && ::stat(path.c_str(), &st) == 0) {
        std::fprintf(stderr, "cardcat-ndx: %s exists; add --force to replace it with an empty index\n", path.c_str());
        return kFailed;
    }
    const int type = compact ? cardcat::kCompactIndexType : cardcat::kNdxIndexType;
    IndexEngine::CreateIndex(status, file, type, keyLength, unique, expression, cardcat::IndexPath::AsGiven);
    // The engine decides whether the length fits, and the message adds the range for the chosen
    // layout: a length of 100 passes as compact but not as NDX.
    if (status == ks::KeyLengthWrong) {
        std::fprintf(stderr, "cardcat-ndx: key length %d does not fit the %s layout (%s)\n", keyLength,
                     compact ? "compact" : "NDX", compact ? "1 to 102" : "2 to 96");
        return kFailed;
    }
    // Reported as an expression that is too long; compact together with unique was already turned
    // away above.
    if (status == ks::InvalidMode) {
        std::fprintf(stderr, "cardcat-ndx: the key expression must be at most 100 bytes\n");
        return kFailed;
    }
    if (status != ks::Success) return Failure(path, status);
    std::printf("created %s (%s layout, key length %d)\n", path.c_str(), compact ? "compact" : "NDX", keyLength);
    return kOk;
}

// Adds line by line and stops at the first bad one. Entries from the lines before it are not taken
// out again, so running the same input once more would offer them a second time.
int Load(IndexEngine& engine, const std::string& file) {
    OpenedIndex index(engine);
    if (!index.Open(file)) return kFailed;
    std::string line;
    long lineNo = 0, added = 0;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        // getline removes the newline only, so text with CR LF line ends would leave a CR behind
        // the record number and ParseRecord would refuse it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are skipped but still counted, so the numbers in messages match the input.
        if (line.empty()) continue;
        // Splits at the last tab, so a key may contain tabs itself: "A", tab, "B", tab, "7" gives
        // the key "A", tab, "B" and record 7.
        const std::size_t tab = line.rfind('\t');
        double record = 0;
        if (tab == std::string::npos || !ParseRecord(line.substr(tab + 1), record)) {
            std::fprintf(stderr, "cardcat-ndx: line %ld: expected KEY<TAB>RECNO\n", lineNo);
            return kFailed;
        }
        const std::string key = index.Padded(line.substr(0, tab));
        int status = 0;
        engine.AddKey(index.handle(), status, key, record);
        if (status != ks::Success) {
            return Failure("line " + std::to_string(lineNo) + ": '" + line.substr(0, tab) + "'", status);
        }
        ++added;
    }
    // Closing comes before the count, so no total is announced when the close fails.
    if (!index.Close()) return kFailed;
    std::fprintf(stderr, "added %ld %s\n", added, added == 1 ? "entry" : "entries");
    return kOk;
}

int Dump(IndexEngine& engine, const std::string& file) {
    OpenedIndex index(engine);
    if (!index.Open(file)) return kFailed;
    std::string key, out;
    double record = 0;
    int status = 0;
    // Top gives the first entry and Next each later one. The key and record from one call go into
    // the next, so the loop must not change them.
    for (int mode = cardcat::FindMode::Top;; mode = cardcat::FindMode::Next) {
        engine.FindKey(index.handle(), status, key, record, mode);
        if (status != ks::Success) break;
        out += key;
        out += '\t';
        out += FormatRecord(record);
        out += '\n';
        // Writes in pieces of about 64 KB, so a large index is not gathered in memory as a whole.
        if (out.size() > 65536) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    // Also runs after an error, so the entries read up to that point are still printed.
    std::fwrite(out.data(), 1, out.size(), stdout);
    // NoMoreEntries is the normal end of the walk; any other status means that it broke off.
    if (status != ks::NoMoreEntries) return Failure(file, status);
    return index.Close() ? kOk : kFailed;
}

int Find(IndexEngine& engine, const std::string& file, const std::string& text) {
    OpenedIndex index(engine);
    if (!index.Open(file)) return kFailed;
    // FindKey takes the search text in this variable and gives back the full key in it, so text
    // stays intact for the messages. It is not padded: spaces added to "BOB" would keep it from
    // matching "BOB BAKER".
    std::string key = text;
    double record = 0;
    int status = 0;
    engine.FindKey(index.handle(), status, key, record, cardcat::FindMode::Search);
    if (status == ks::KeyNotFound) {
        std::fprintf(stderr, "cardcat-ndx: no key begins with '%s'\n", text.c_str());
        return kFailed;
    }
    if (status == ks::KeyLengthWrong) {
        std::fprintf(stderr, "cardcat-ndx: '%s' is longer than the key length %d\n", text.c_str(), index.keyLength());
        return kFailed;
    }
    if (status != ks::Success) return Failure(file, status);
    const std::string line = key + "\t" + FormatRecord(record) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return index.Close() ? kOk : kFailed;
}

int Change(IndexEngine& engine, bool add, const std::string& file, const std::string& keyText,
           const std::string& recordText) {
    double record = 0;
    // Tested before the file is opened, so a bad number counts as a usage mistake, status 2, and
    // leaves the index alone.
    if (!ParseRecord(recordText, record)) return Usage("RECNO must be a whole number, not '" + recordText + "'");
    OpenedIndex index(engine);
    if (!index.Open(file)) return kFailed;
    const std::string key = index.Padded(keyText);
    int status = 0;
    if (add)
        engine.AddKey(index.handle(), status, key, record);
    else
        engine.DeleteKey(index.handle(), status, key, record);
    // Padded() passes a key that is too long unchanged, and this is where the engine's refusal
    // shows up.
    if (status == ks::KeyLengthWrong) {
        std::fprintf(stderr, "cardcat-ndx: '%s' is longer than the key length %d\n", keyText.c_str(),
                     index.keyLength());
        return kFailed;
    }
    // An entry is named by key and record together, so delete also ends here when the key exists
    // under another record number.
    if (status == ks::KeyNotFound) {
        std::fprintf(stderr, "cardcat-ndx: no entry '%s' with record %s\n", keyText.c_str(), recordText.c_str());
        return kFailed;
    }
    if (status != ks::Success) return Failure(file + ": '" + keyText + "'", status);
    return index.Close() ? kOk : kFailed;
}

int Check(IndexEngine& engine, const std::string& file) {
    OpenedIndex index(engine);
    if (!index.Open(file)) return kFailed;
    cardcat::IndexCheckReport report;
    int status = 0;
    engine.CheckIndex(index.handle(), status, report);
    // The status says whether the check could run at all; damage found in the tree is in
    // report.problems.
    if (status != ks::Success) return Failure(file, status);
    for (const std::string& p : report.problems) std::printf("%s\n", p.c_str());
    auto word = [](unsigned long long n, const char* one, const char* many) { return n == 1 ? one : many; };
    // Widened to match %llu in the format below, whatever integer types the report uses.
    const unsigned long long entries = report.entries, pages = report.pagesReached;
    std::printf("%s: %llu %s, %u %s, %llu %s in the tree, %zu %s\n", file.c_str(), entries,
                word(entries, "entry", "entries"), report.depth, word(report.depth, "level", "levels"), pages,
                word(pages, "page", "pages"), report.problems.size(),
                word(report.problems.size(), "problem", "problems"));
    if (!index.Close()) return kFailed;
    // Problems give status 1 even though the check itself ran, so a script can test the exit
    // status alone.
    return report.problems.empty() ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // Help that was asked for is a result: standard output, status 0. An empty command line is
        // a mistake: standard error, status 2.
        std::fputs(kUsageText, args.empty() ? stderr : stdout);
        return args.empty() ? kUsage : kOk;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("cardcat-ndx %s\n", CARDCAT_VERSION);
        return kOk;
    }
    const std::string command = args[0];
    // From here on args[0] is the file and no longer the command.
    args.erase(args.begin());
    if (command == "create") return Create(args);

    struct Shape {
        const char* name;
        // Must equal the number of words after the command in form, since the search for a missing
        // operand counts words there.
        std::size_t operands;
        const char* form;
    };
    // A command added here also needs its own branch at the end of main, where a name that matches
    // no branch runs Check.
    static const Shape kShapes[] = {
        {"load", 1, "load FILE"},
        {"dump", 1, "dump FILE"},
        {"find", 2, "find FILE TEXT"},
        {"add", 3, "add FILE KEY RECNO"},
        {"delete", 3, "delete FILE KEY RECNO"},
        {"check", 1, "check FILE"},
    };
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes) {
        if (command == s.name) shape = &s;
    }
    if (shape == nullptr) return Usage("unknown command '" + command + "'");
    // These commands take operands only; "--" lets one start with "-".
    std::vector<std::string> operands;
    bool operandsOnly = false;
    for (const std::string& a : args) {
        if (!operandsOnly && a == "--") {
            // The first "--" is dropped; a later one is an ordinary operand.
            operandsOnly = true;
        } else if (!operandsOnly && a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            // A dash before a digit is let through as an operand, so "-5" reaches the command as a
            // record number while "-x" is refused.
            return Usage(command + ": unknown option '" + a + "'");
        } else {
            operands.push_back(a);
        }
    }
    args = operands;
    if (args.size() < shape->operands) {
        // The name of the first operand missing, from the command's form.
        std::string form = shape->form;
        std::size_t at = 0;
        // Each round moves past one word, the command first. For "add FILE KEY RECNO" with just
        // FILE given, at goes to 4 and then to 9, where KEY begins. For the last word the next
        // find gives npos, and substr then runs to the end of the form.
        for (std::size_t n = 0; n <= args.size(); ++n) at = form.find(' ', at) + 1;
        return Usage(command + ": missing " + form.substr(at, form.find(' ', at) - at));
    }
    // Past this line the operand count is exactly right, which the fixed indexes args[0] to
    // args[2] below rely on.
    if (args.size() > shape->operands) return Usage(command + ": too many arguments ('" + args[shape->operands] + "')");

    IndexEngine engine;
    if (command == "load") return Load(engine, args[0]);
    if (command == "dump") return Dump(engine, args[0]);
    if (command == "find") return Find(engine, args[0], args[1]);
    if (command == "add") return Change(engine, true, args[0], args[1], args[2]);
    if (command == "delete") return Change(engine, false, args[0], args[1], args[2]);
    // check is the one name in the table without a test above, so it is what remains here.
    return Check(engine, args[0]);
}
