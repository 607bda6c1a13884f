// The optional per-user configuration file, cardcat.ini: what the platform
// leaves open (which folder a drive letter names, where printing goes).
//
//   ; comment            # comment too (whole lines only)
//   [drives]
//   A = /media/floppy    one letter; an absolute folder, or one under "~/"
//   [printer]
//   device = /dev/usb/lp0    a file or device the printer lines are written to
//   command = lpr -P desk    or a command that takes them on standard input
//
// The file lives in the user's configuration folder, never in the catalog
// folder: a folder someone hands over must not choose what printing runs or
// where a drive letter writes. A missing file gives the defaults (no drives,
// no printer set); a line that cannot be used is noted in `problems` and
// skipped. Nothing in the file stops the program: the programs report the
// problems once at start, before they take the screen, and `cardcat
// --check-config` lists them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace cardcat {

// $XDG_CONFIG_HOME/cardcat/cardcat.ini when XDG_CONFIG_HOME is an absolute
// path, else $HOME/.config/cardcat/cardcat.ini; empty (no file) when neither
// is set.
std::filesystem::path UserConfigPath();

struct UserConfig {
    std::map<char, std::filesystem::path> drives;  // upper-case letter -> folder
    std::string printerDevice;                     // empty: not set
    std::string printerCommand;                    // empty: not set
    std::vector<std::string> problems;             // "/home/u/.config/cardcat/cardcat.ini:3: ..."
};

// An empty path or a missing file gives the defaults.
UserConfig LoadUserConfig(const std::filesystem::path& path);

// Says the problems on standard error, before a program takes the screen
// (which would hide them): each with the file and line, then how to list
// them again; when a person is there to read them (standard input and error
// are terminals), waits for Enter. Nothing when there are none.
void ReportConfigProblems(const char* program, const std::filesystem::path& path, const UserConfig& config);

// Set in the environment of a program started in this one's place (the
// hand-off), which then does not report the same problems again.
inline constexpr const char* ConfigReportedVariable = "CARDCAT_CONFIG_REPORTED";

// Maps every configured drive letter in `paths`.
void ApplyDrives(const UserConfig& config, PathResolver& paths);

}  // namespace cardcat
