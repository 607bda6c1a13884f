// The utilities program's commands for scripts, run in the catalog folder
// (or the one --folder names):
//
//   cardcat-utility index build | on | off | check
//   cardcat-utility label N TEXT | label N --default
//   cardcat-utility export | import | backup | restore | duplicates ...
//
// One table (Commands) holds every command: its words, its operands and
// options, a line of help and the function that runs it. Output is plain text (UTF-8); the
// exit status is 0 for success, 1 for a failure or a disagreement found, 2
// for bad arguments.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/utility/Utility.h"

namespace cardcat::utility {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

// The arguments after a command's words: its operands in order and the
// options given (each once; a flag's value is empty). After "--" every
// argument is an operand; "-" alone is an operand (standard input or output).
struct Arguments {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;
    bool Has(std::string_view name) const;
    std::string Value(std::string_view name) const;
};

struct OptionSpec {
    std::string_view name;   // "--force"
    std::string_view value;  // what it takes ("LEVEL"), "" for a flag
};

// Whether a command needs the catalog of the folder. Without one, a command
// of the first kind is refused before anything is read or written; the
// others look for themselves (restore makes one, import makes one with
// --new).
enum class CatalogUse { Existing, OwnCheck };

struct Command {
    std::vector<std::string_view> words;         // "index", "build"
    std::vector<std::string_view> operandNames;  // "FILE.csv": the usage and "missing FILE.csv"
    size_t minOperands = 0;                      // those before are needed
    std::vector<OptionSpec> options;
    std::string_view help;
    int (*run)(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
    CatalogUse catalog = CatalogUse::Existing;
    // Checks the arguments before anything is read: -1, or 2 after a message.
    int (*check)(const Arguments& args, std::ostream& err) = nullptr;
    // The usage line's arguments when they are not just the operands and
    // options in order ("N TEXT | N --default").
    std::string_view usage = {};
};

const std::vector<Command>& Commands();

// The command that `args` (the whole command line after the program name and
// its own options) names, or nullptr.
const Command* FindCommand(const std::vector<std::string>& args);

// The usage text printed by --help; every line within 79 columns.
std::string UsageText();

// The options of the program itself, taken from anywhere in `args` before a
// "--": --help (-h), --version (-V) and --folder DIR (-C DIR, --folder=DIR).
// `command` is what remains. Returns -1, or the exit status after a message
// on `err` (an option without its DIR).
struct ProgramOptions {
    bool help = false, version = false;
    std::string folder;
    std::vector<std::string> command;
};
int ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions& out, std::ostream& err);

// Runs the command line `args` (not empty, the program's own options taken
// out) in the folder of `u`, loading the settings first. Returns the exit
// status; a usage mistake is said in one line and "Try ..." and gives 2.
int RunCommandLine(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// One line for a mistake in the command line, then where help is; returns 2.
int UsageError(std::ostream& err, const std::string& what);

// Text between the terminal's UTF-8 and the catalog's code page 437. FromUtf8
// gives false when a character has no code page 437 byte or the text is not
// UTF-8.
std::string ToUtf8(std::string_view cp437Text);
bool FromUtf8(std::string_view utf8, std::string& cp437Text);

}  // namespace cardcat::utility
