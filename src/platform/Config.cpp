/*
 * Turns the user's settings file into a UserConfig and hands its drive folders to a PathResolver.
 * UserConfigPath picks the file from the environment, and LoadUserConfig reads it whole and takes
 * it line by line, the current section deciding what a name means. A bad line does not stop the
 * reading: it adds a message to the problems list, and the good settings around it still count.
 * ReportConfigProblems prints that list and may wait for the user; ApplyDrives passes on the
 * drives that were accepted.
 */
#include "platform/Config.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "platform/Io.h"

namespace cardcat {

namespace {
// The result is a view into the caller's characters, so it lives no longer than they do. The cast
// matters because isspace is undefined for a negative char, which a byte above 127 can be.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A variable set to nothing counts as unset, so an empty XDG_CONFIG_HOME falls through to HOME.
const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// A drive's folder: absolute, or under the home folder with "~/".
bool DriveFolder(std::string_view value, std::filesystem::path& out) {
    if (value.starts_with("~/")) {
        const char* home = NonEmptyEnv("HOME");
        if (!home) return false;
        out = std::filesystem::path(home) / std::string(value.substr(2));
        return true;
    }
    // A bare "~" or a relative name ends here and is refused, since neither is absolute.
    out = std::filesystem::path(std::string(value));
    return out.is_absolute();
}

}  // namespace

// A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable the path is
// empty, which LoadUserConfig takes as no settings.
std::filesystem::path UserConfigPath() {
    if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "cardcat" / "cardcat.ini";
    if (const char* home = NonEmptyEnv("HOME"))
        return std::filesystem::path(home) / ".config" / "cardcat" / "cardcat.ini";
    return {};
}

UserConfig LoadUserConfig(const std::filesystem::path& path) {
    UserConfig config;
    if (path.empty()) return config;
    // No file there (or no way to see one) is no settings; anything else
    // that is not a readable plain file (a folder, say) is a problem.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::status(path, ec))) return config;
    // Read with the system's calls: a C++ stream would bring the library's
    // locale machinery (a third of the program's code) into every start.
    std::vector<uint8_t> bytes;
    bool exists = false;
    if (io::ReadWhole(path, bytes, exists) != 0 || !exists) {
        config.problems.push_back(path.string() + ": cannot be read");
        return config;
    }

    enum class Section { None, Drives, Printer, Unknown } section = Section::None;
    // The line each setting was first given on, to name a repeated one.
    std::map<std::string, int> seen;
    // This view and the lines, names and values cut from it point into `bytes`; whatever outlives
    // the call is copied into a string first.
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (int lineNo = 1; !rest.empty(); ++lineNo) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline has end == npos, and npos + 1 wraps to 0: without this
        // test nothing would be removed and the loop would not end.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (lineNo == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // UTF-8 mark
        // Trimming also takes off the "\r" of a CRLF line end.
        line = Trim(line);
        // Comments are whole lines; a ";" or "#" after a value stays part of the value.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        auto problem = [&](std::string_view what) {
            config.problems.push_back(path.string() + ":" + std::to_string(lineNo) + ": " + std::string(what));
        };
        // A setting given twice: the later one counts, as it always has.
        auto repeated = [&](const std::string& name, const std::string& shown) {
            const auto [at, first] = seen.emplace(name, lineNo);
            if (!first)
                problem(shown + " is set again (first on line " + std::to_string(at->second) + "); this one is used");
        };

        if (line.front() == '[') {
            // A lone "[" is caught here too, so the line has at least two characters when the
            // brackets are cut off below.
            if (line.back() != ']') {
                problem("a section name must end with ]");
                // The settings that follow must not land in the section before, so they are
                // skipped without a message each.
                section = Section::Unknown;
                continue;
            }
            const std::string name = Lower(Trim(line.substr(1, line.size() - 2)));
            section = name == "drives" ? Section::Drives : name == "printer" ? Section::Printer : Section::Unknown;
            if (section == Section::Unknown)
                problem("unknown section [" + name +
                        "] (the sections are [drives] and [printer]); its lines are skipped");
            continue;
        }

        // The first "=" divides, so a value may hold more: "command = lp -o sides=one" gives the
        // value "lp -o sides=one".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problem("expected name = value");
            continue;
        }
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        switch (section) {
        case Section::Drives: {
            std::filesystem::path folder;
            if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])))
                problem("a drive is one letter");
            else if (value.empty() || !DriveFolder(value, folder))
                problem(std::string("drive ") + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))) +
                        ": needs an absolute folder (or one under ~/), not \"" + std::string(value) + "\"");
            else {
                // Upper case makes "c" and "C" the same drive, both for the map and for spotting a
                // repeat.
                const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
                repeated(std::string("drive ") + letter, std::string("drive ") + letter + ":");
                config.drives[letter] = folder;
            }
            break;
        }
        case Section::Printer:
            if (key != "device" && key != "command") {
                problem("unknown printer setting \"" + key + "\" (the settings are device and command)");
                break;
            }
            // Refused before `repeated` runs, so an empty value neither replaces an earlier one
            // nor counts as the first setting.
            if (value.empty()) {
                problem(key + " needs a value");
                break;
            }
            repeated(key, key);
            if (key == "device")
                config.printerDevice = std::string(value);
            else
                config.printerCommand = std::string(value);
            // "both" is a marker that keeps this message to one per file. It cannot clash with a
            // setting, as the other names in `seen` are "device", "command" and "drive X".
            if (seen.count("device") && seen.count("command") && !seen.count("both")) {
                seen.emplace("both", lineNo);
                problem("device and command are both set: printing goes to the device");
            }
            break;
        case Section::None: problem("setting outside a section"); break;
        case Section::Unknown: break;  // already noted at the section line
        }
    }
    return config;
}

void ReportConfigProblems(const char* program, const std::filesystem::path& path, const UserConfig& config) {
    if (config.problems.empty()) return;
    for (const std::string& p : config.problems) std::fprintf(stderr, "%s\n", p.c_str());
    const bool one = config.problems.size() == 1;
    std::fprintf(stderr, "%s: %s of %s %s skipped (cardcat --check-config lists %s).\n", program,
                 one ? "that line" : "those lines", path.filename().c_str(), one ? "is" : "are", one ? "it" : "them");
    // Waits only when standard input and standard error are both terminals, so a script or a pipe
    // is not held up.
    if (!::isatty(0) || !::isatty(2)) return;
    std::fputs("Press Enter to go on, or Ctrl-C to stop and mend the file... ", stderr);
    std::fflush(stderr);
    // Reads to the end of the line, so extra characters typed before Enter are not left for later
    // input; end of input also goes on.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {}
}

void ApplyDrives(const UserConfig& config, PathResolver& paths) {
    for (const auto& [letter, folder] : config.drives) paths.MapDrive(letter, folder);
}

}  // namespace cardcat
