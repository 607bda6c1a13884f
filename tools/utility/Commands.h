// The utilities program's commands for scripts, run in the catalog folder:
//
//   cardcat-utility index build | on | off | check
//   cardcat-utility label N TEXT | label N --default
//
// One table (Commands) holds every command: its words, its arguments, a line
// of help and the function that runs it. Output is plain text (UTF-8); the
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

struct Command {
    std::vector<std::string_view> words;  // "index", "build"
    std::string_view arguments;           // after the words, for the usage text
    std::string_view help;
    size_t minArgs = 0, maxArgs = 0;  // arguments after the words
    // Runs on a loaded Utility; `args` are the arguments after the words.
    int (*run)(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

const std::vector<Command>& Commands();

// The command that `args` (the whole command line after the program name)
// names, or nullptr.
const Command* FindCommand(const std::vector<std::string>& args);

// The usage text printed by --help and after bad arguments.
std::string UsageText();

// Runs the command line `args` (not empty, not --help or --version) in the
// folder of `u`, loading the settings first. Returns the exit status.
int RunCommandLine(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Text between the terminal's UTF-8 and the catalog's code page 437. FromUtf8
// gives false when a character has no code page 437 byte or the text is not
// UTF-8.
std::string ToUtf8(std::string_view cp437Text);
bool FromUtf8(std::string_view utf8, std::string& cp437Text);

}  // namespace cardcat::utility
