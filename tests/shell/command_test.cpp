// The catalog program's command line: --check-config, and the report of
// cardcat.ini's mistakes at start.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::TempDir;

// Each test runs the built program as a child process through the shell and compares its exit
// status and its two output streams with what is expected. A test writes its configuration first,
// if it needs one, then starts the program, which finds that file through XDG_CONFIG_HOME.
// Everything lives in the test's own temporary folder, with the captured output beside the working
// folder rather than in it, so that a test can check that the program left its working folder
// empty.
struct Result {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs cardcat with `args` in `dir/work`, its configuration folder
// `dir/config`, and no terminal: standard input from /dev/null.
Result RunCardcat(const TempDir& dir, const std::string& args) {
    std::filesystem::create_directories(dir / "work");
    // The folders are in single quotes, so a path holding such a quote would break the command.
    // `args` is left bare for the shell to split: "--check-config --no-color" arrives as two
    // arguments.
    const std::string command = "cd '" + (dir / "work").string() + "' && XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' '" + CARDCAT_PATH + "' " + args + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "' </dev/null";
    Result r;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. -1 stands for a command that did not
    // exit normally or could not be started.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir / "out");
    r.err = Slurp(dir / "err");
    return r;
}

void WriteIni(const TempDir& dir, const std::string& text) {
    std::filesystem::create_directories(dir / "config" / "cardcat");
    test::WriteText(dir / "config" / "cardcat" / "cardcat.ini", text);
}

TEST(CheckConfig, ListsEachMistakeWithFileAndLineAndFails) {
    TempDir dir;
    WriteIni(dir,
             "; my settings\n[printers]\ndevice = /dev/usb/lp0\n[printer]\ndevcie = /dev/usb/lp0\n"
             "[drives]\nA = media/floppy\n");
    const Result r = RunCardcat(dir, "--check-config");
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string file = (dir / "config" / "cardcat" / "cardcat.ini").string();
    EXPECT_NE(r.err.find(file + ":2: unknown section [printers]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(file + ":5: unknown printer setting \"devcie\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(file + ":7: drive A: needs an absolute folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cardcat: 3 problems in " + file), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "work")) << "nothing written in the folder";
}

TEST(CheckConfig, AGoodFileOrNoneSaysWhatIsUsed) {
    TempDir dir;
    // This run has to come before WriteIni, while there is no configuration file yet.
    Result none = RunCardcat(dir, "--check-config");
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("the defaults are used"), std::string::npos) << none.out;

    WriteIni(dir, "[drives]\nA = /media/floppy\n[printer]\ncommand = lp -d desk\n");
    const Result good = RunCardcat(dir, "--check-config");
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.err, "");
    // One unbroken string, so the order is checked too: the verdict, the drives, then the printer.
    EXPECT_NE(good.out.find(": no problems\ndrive A: /media/floppy\nprinter: the command lp -d desk\n"),
              std::string::npos)
        << good.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "work"));
}

// At start the mistakes are said before anything else, the terminal
// included: here there is none, and the program then refuses to run.
TEST(StartUpReport, MistakesAreSaidOnceBeforeTheScreenIsTaken) {
    TempDir dir;
    WriteIni(dir, "[printer]\ndevcie = /dev/usb/lp0\n");
    const Result r = RunCardcat(dir, "");
    EXPECT_EQ(r.status, 1);
    const std::string file = (dir / "config" / "cardcat" / "cardcat.ini").string();
    const size_t problem = r.err.find(file + ":2: unknown printer setting");
    const size_t terminal = r.err.find("needs a terminal");
    // This must stop the test: npos + 1 wraps to 0, and the search for a second report below would
    // start from the beginning.
    ASSERT_NE(problem, std::string::npos) << r.err;
    EXPECT_LT(problem, terminal) << r.err;
    EXPECT_EQ(r.err.find(file + ":2:", problem + 1), std::string::npos) << "said once: " << r.err;
    EXPECT_NE(r.err.find("cardcat --check-config lists it"), std::string::npos) << r.err;

    // A program started by the hand-off does not say it again.
    const std::string handedOver = "cd '" + (dir / "work").string() +
                                   "' && CARDCAT_CONFIG_REPORTED=1 XDG_CONFIG_HOME='" + (dir / "config").string() +
                                   "' '" + CARDCAT_PATH + "' 2>'" + (dir / "err2").string() + "' </dev/null";
    (void)std::system(handedOver.c_str());
    // This run still has no terminal, so only the absence of the report is checked, not its exit
    // status.
    EXPECT_EQ(Slurp(dir / "err2").find("unknown printer setting"), std::string::npos) << Slurp(dir / "err2");
}

TEST(CommandLine, UnknownOptionsAreRefused) {
    TempDir dir;
    // An unknown option, two options that the help lists but that are refused together, and a bare
    // word. All give status 2, apart from the 1 that configuration mistakes give.
    for (const char* args : {"--colour", "--check-config --no-color", "extra"}) {
        const Result r = RunCardcat(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        // One line of what is wrong and where help is, as the other programs say it.
        EXPECT_NE(r.err.find("cardcat: unknown argument"), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("Try 'cardcat --help' for more information."), std::string::npos) << args << ": " << r.err;
    }
    // Help that was asked for goes to standard output with status 0, unlike the refusals above.
    const Result help = RunCardcat(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--no-color"), std::string::npos);
    EXPECT_NE(help.out.find("--check-config"), std::string::npos);
}

}  // namespace
}  // namespace cardcat
