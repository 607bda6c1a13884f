// cardcat-utility: the catalog's utilities (index files, index switch, field
// labels), as a menu on the 80 x 25 screen or as commands for scripts.

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Config.h"
#include "platform/Files.h"
#include "platform/NcursesTerminal.h"
#include "platform/ScriptedTerminal.h"
#include "tools/utility/Commands.h"
#include "tools/utility/Screens.h"

namespace {

std::filesystem::path ProgramDir(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path();
}

void ApplyUserDrives(cardcat::utility::Utility& u) {
    const cardcat::UserConfig config = cardcat::LoadUserConfig(cardcat::UserConfigPath());
    cardcat::ApplyDrives(config, u.app.paths);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace cardcat::utility;
    // Only the character set follows the locale (the terminal's encoding,
    // and what iconv may transliterate to): numbers, dates and messages keep
    // the forms of the catalog's files and reports, as in the catalog
    // program; a decimal comma would change the printed percentages.
    std::setlocale(LC_CTYPE, "");
    // A write past `ulimit -f` fails as a full disk and is taken back, as in
    // the catalog program, instead of ending this program mid-record.
    cardcat::LetWritesPastTheSizeLimitFail();
    std::vector<std::string> args(argv + 1, argv + argc);
    // --no-color (before the command), or a non-empty NO_COLOR: the menu
    // without colours.
    const char* noColor = std::getenv("NO_COLOR");
    cardcat::TerminalDevice device;
    device.monochrome = noColor && *noColor;
    if (!args.empty() && args[0] == "--no-color") {
        device.monochrome = true;
        args.erase(args.begin());
    }
    ProgramOptions options;
    if (int e = ParseProgramOptions(args, options, std::cerr); e >= 0) return e;
    if (options.help) {
        std::cout << UsageText();
        return ExitOk;
    }
    if (options.version) {
        std::cout << ProgramName << " " << CARDCAT_VERSION << "\n";
        return ExitOk;
    }
    // The catalog folder: file names of the commands are taken from there,
    // and the catalog program started on leaving works there too.
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) {
        std::cerr << ProgramName << ": " << options.folder << ": " << std::strerror(errno) << "\n";
        return ExitFailed;
    }
    if (!options.command.empty()) {
        cardcat::ScriptedTerminal none;  // commands read no keys
        Utility u(none, std::filesystem::current_path());
        ApplyUserDrives(u);
        return RunCommandLine(u, options.command, std::cout, std::cerr);
    }
    {
        cardcat::ScriptedTerminal none;
        Utility u(none, std::filesystem::current_path());
        ApplyUserDrives(u);
        if (std::string why; !CatalogHere(u, why)) {
            std::cerr << ProgramName << ": " << why << "\n";
            return ExitFailed;
        }
    }

    if (!std::getenv(cardcat::ConfigReportedVariable))
        cardcat::ReportConfigProblems(ProgramName, cardcat::UserConfigPath(),
                                      cardcat::LoadUserConfig(cardcat::UserConfigPath()));
    cardcat::NcursesTerminal terminal;
    if (!terminal.Start(device)) return ExitFailed;
    bool handedOff = false;
    try {
        Utility u(terminal, std::filesystem::current_path());
        ApplyUserDrives(u);
        LoadUtilitySettings(u);
        handedOff = u.handedOff;
        RunMenu(u);
        u.app.CloseAllFiles();
        terminal.Flush(u.app.screen);  // what the menu shows last is sent before the catalog program starts
    } catch (const std::exception& e) {
        terminal.Stop();
        std::fprintf(stderr, "%s: %s\n", ProgramName, e.what());
        return ExitFailed;
    }
    terminal.Stop();
    if (!handedOff) return ExitOk;

    // Back to the catalog program, in this program's place.
    const std::filesystem::path catalog = ProgramDir(argv[0]) / CatalogProgramName;
    ::setenv(cardcat::ConfigReportedVariable, "1", 1);
    if (device.monochrome) ::setenv("NO_COLOR", "1", 1);
    ::execl(catalog.c_str(), catalog.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "%s: cannot start %s: %s\n", ProgramName, catalog.c_str(), std::strerror(errno));
    return ExitFailed;
}
