// cardcat: a catalog for sports-card collectors, on an 80 x 25 text screen.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "app/App.h"
#include "platform/Config.h"
#include "platform/Files.h"
#include "platform/NcursesTerminal.h"
#include "platform/Printer.h"
#include "shell/Run.h"

namespace {

constexpr const char* kUsage =
    "usage: cardcat [--folder DIR] [--no-color]\n"
    "       cardcat --check-config | --help | --version\n"
    "\n"
    "Keeps a catalog of sports cards in the current folder, or in DIR with\n"
    "--folder DIR (-C DIR). Run it in a terminal of at least 80 x 25 characters.\n"
    "  --no-color      show the screen without colours (so does NO_COLOR=1)\n"
    "  --check-config  list the mistakes in cardcat.ini; exit 1 if there are any\n"
    "Drive letters (A: ...) and the printer are set in the optional file\n"
    "$XDG_CONFIG_HOME/cardcat/cardcat.ini\n"
    "(by default ~/.config/cardcat/cardcat.ini).\n";

std::filesystem::path ProgramDir(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path();
}

// cardcat --check-config: the file read, its problems, and what it sets.
int CheckConfig(const std::filesystem::path& path, const cardcat::UserConfig& config) {
    std::error_code ec;
    if (path.empty()) {
        std::puts("cardcat: neither XDG_CONFIG_HOME nor HOME is set: no cardcat.ini is read, the defaults are used");
        return 0;
    }
    if (!std::filesystem::exists(path, ec)) {
        std::printf("cardcat: there is no %s: the defaults are used\n", path.c_str());
        return 0;
    }
    if (!config.problems.empty()) {
        for (const std::string& p : config.problems) std::fprintf(stderr, "%s\n", p.c_str());
        std::fprintf(stderr, "cardcat: %zu %s in %s\n", config.problems.size(),
                     config.problems.size() == 1 ? "problem" : "problems", path.c_str());
        return 1;
    }
    std::printf("%s: no problems\n", path.c_str());
    for (const auto& [letter, folder] : config.drives) std::printf("drive %c: %s\n", letter, folder.c_str());
    if (!config.printerDevice.empty())
        std::printf("printer: the device %s\n", config.printerDevice.c_str());
    else if (!config.printerCommand.empty())
        std::printf("printer: the command %s\n", config.printerCommand.c_str());
    else
        std::puts("printer: the command lp (the default)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool monochrome = false;
    bool checkConfig = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (argc == 2 && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version" || arg == "-V") {
            std::printf("cardcat %s\n", CARDCAT_VERSION);
            return 0;
        }
        if (arg == "--no-color") {
            monochrome = true;
            continue;
        }
        if (arg == "--check-config" && argc == 2) {
            checkConfig = true;
            continue;
        }
        // The catalog folder: the program works there, as in the current folder.
        std::string folder;
        if ((arg == "--folder" || arg == "-C") && i + 1 < argc)
            folder = argv[++i];
        else if (arg.starts_with("--folder=") && arg.size() > 9)
            folder = arg.substr(9);
        else if (arg == "--")
            continue;
        const std::string problem = !folder.empty()                    ? std::string()
                                    : arg == "--folder" || arg == "-C" ? arg + " needs its DIR"
                                                                       : "unknown argument '" + arg + "'";
        if (folder.empty() || ::chdir(folder.c_str()) != 0) {
            const std::string why = problem.empty() ? folder + ": " + std::strerror(errno) : problem;
            std::fprintf(stderr, "cardcat: %s\n%s", why.c_str(),
                         problem.empty() ? "" : "Try 'cardcat --help' for more information.\n");
            return problem.empty() ? 1 : 2;
        }
    }
    // Any value but an empty one asks for no colours.
    if (const char* noColor = std::getenv("NO_COLOR"); noColor && *noColor) monochrome = true;

    // The character set is the one part of the user's locale the program
    // follows (the terminal's encoding, which characters it can show). Its
    // numbers, dates and messages keep their own forms: a decimal comma from
    // the numeric category would break the number formats, and loading only
    // the one category leaves eleven locale files unread at each start.
    std::setlocale(LC_CTYPE, "");
    const std::filesystem::path configPath = cardcat::UserConfigPath();
    const cardcat::UserConfig config = cardcat::LoadUserConfig(configPath);
    if (checkConfig) return CheckConfig(configPath, config);

    cardcat::LetWritesPastTheSizeLimitFail();
    // A program started by the hand-off has had its settings reported.
    if (!std::getenv(cardcat::ConfigReportedVariable)) cardcat::ReportConfigProblems("cardcat", configPath, config);
    cardcat::NcursesTerminal terminal;
    cardcat::TerminalDevice device;
    device.monochrome = monochrome;
    if (!terminal.Start(device)) return 1;

    cardcat::Place end = cardcat::Place::Abort;
    std::string endMessage;
    try {
        cardcat::App app(terminal, std::filesystem::current_path());
        app.findProgramDir = [argv0 = std::string(argv[0])] { return ProgramDir(argv0.c_str()); };
        cardcat::ApplyDrives(config, app.paths);
        const char* searchPath = std::getenv("PATH");
        app.printer = cardcat::MakeConfiguredPrinter(config.printerDevice, config.printerCommand, app.paths.WorkDir(),
                                                     searchPath ? searchPath : "/usr/bin:/bin", app.trap);
        end = cardcat::RunProgram(app, cardcat::Place::Start);
        while (end == cardcat::Place::HandOff) {
            // The utilities program takes this program's place; the files
            // are closed, the hand-off marker is set and the screen sent.
            const std::filesystem::path utility = app.ProgramDir() / cardcat::UtilityProgramName;
            terminal.Stop();
            ::setenv(cardcat::ConfigReportedVariable, "1", 1);
            if (monochrome) ::setenv("NO_COLOR", "1", 1);
            ::execl(utility.c_str(), utility.c_str(), static_cast<char*>(nullptr));
            const int error = errno;
            // It did not start: take the terminal back and go on with the
            // same catalog.
            if (!terminal.Start(device)) {
                std::fprintf(stderr, "cardcat: cannot start %s: %s\n", utility.c_str(), std::strerror(error));
                return 1;
            }
            app.handOffFailure = std::string("could not be started: ") + std::strerror(error) + ".";
            end = cardcat::RunProgram(app, cardcat::Place::HandOffFailed);
        }
        endMessage = app.endMessage;
    } catch (const std::exception& e) {
        terminal.Stop();
        std::fprintf(stderr, "cardcat: %s\n", e.what());
        return 1;
    }
    terminal.Stop();

    if (end == cardcat::Place::Exit) {
        std::puts(cardcat::FinishedLine);
        return 0;
    }
    // An error ended the run: say which, now that the terminal is back.
    if (!endMessage.empty()) std::fprintf(stderr, "cardcat: %s\n", endMessage.c_str());
    return 1;
}
