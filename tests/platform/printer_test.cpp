/*
 * Drives the two printer back ends through PrintLine and EndJob against real files, devices and
 * small shell scripts in a temporary folder. A device gets each line as it is printed, while a
 * command gets the whole run on its input at EndJob. Failures go to a RecordingSink, and what the
 * sink does decides what follows: a default one throws, as when the user starts over, and the run
 * is dropped, while one built with a count returns and the work is tried again. The last tests add
 * a JobWait, which shows a message during a slow command and can give up on it.
 */
#include "platform/Printer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::RecordingSink;
using test::TempDir;

// Compares raw bytes, so line ends and code page 437 values above 0x7F must match exactly.
std::string Text(const std::filesystem::path& file) {
    const std::vector<uint8_t> b = test::ReadBytes(file);
    return {b.begin(), b.end()};
}

// The command is started without a shell, so the file needs both the interpreter line and the
// execute bits to run by its name.
void WriteScript(const std::filesystem::path& file, const std::string& body) {
    test::WriteText(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
}

TEST(DevicePrinterTest, AppendsEveryLineWithItsLineEndAndKeepsWhatWasThere) {
    TempDir dir;
    RecordingSink sink;
    test::WriteText(dir / "PRN.TXT", "before\r\n");
    // A relative device is taken from the folder the program runs in.
    auto printer = MakeConfiguredPrinter("PRN.TXT", "lp", dir.Path(), "", sink);
    printer->PrintLine("FIRST \xB0\xDB");  // code page 437 bytes as they are
    printer->PrintLine("\f");
    EXPECT_TRUE(printer->JobOpen());
    // Read while the job is still open: a device holds nothing back until EndJob. The form feed
    // gets a line end like other lines, and unlike in a command's job it is kept at the end.
    EXPECT_EQ(Text(dir / "PRN.TXT"), "before\r\nFIRST \xB0\xDB\r\n\f\r\n") << "lines reach the device as printed";
    printer->EndJob();
    EXPECT_FALSE(printer->JobOpen());
    // Printing after EndJob opens a new run, which must add to the file and not truncate the first
    // one.
    printer->PrintLine("SECOND RUN");
    printer->EndJob();
    EXPECT_EQ(Text(dir / "PRN.TXT"), "before\r\nFIRST \xB0\xDB\r\n\f\r\nSECOND RUN\r\n");
    EXPECT_TRUE(sink.numbers.empty());
}

TEST(DevicePrinterTest, FailuresAreDeviceFaultOrOutOfPaper) {
    TempDir dir;
    struct Case {
        std::filesystem::path device;
        int error;
    };
    const Case cases[] = {
        {dir / "no-such-folder" / "lp0", err::DeviceFault},
        {dir.Path(), err::DeviceFault},  // a folder cannot be written
        {"/dev/full", err::OutOfPaper},  // takes nothing more: ENOSPC
    };
    // Sink and printer are new for each case, so the one expected number can only come from this
    // device.
    for (const Case& c : cases) {
        RecordingSink sink;  // throws at the first report: the user starts over
        DevicePrinter printer(c.device, sink);
        EXPECT_ANY_THROW(printer.PrintLine("LINE")) << c.device;
        EXPECT_EQ(sink.numbers, std::vector<int>{c.error}) << c.device;
        EXPECT_FALSE(printer.JobOpen()) << "an abandoned run is dropped: " << c.device;
    }
}

TEST(DevicePrinterTest, RetryAfterPaperOutPrintsTheLineOnce) {
    TempDir dir;
    RecordingSink sink(10);  // returns: the user loaded paper, the line is retried
    FaultPlan faults;
    DevicePrinter printer(dir / "PRN", sink, &faults);
    printer.PrintLine("ONE");
    // Set after ONE has gone out, so the fault meets TWO. The sink returns, TWO is written again
    // and THREE follows as usual; one recorded number shows that the second try went through.
    faults.FailWrite(1, err::OutOfPaper);
    printer.PrintLine("TWO");
    printer.PrintLine("THREE");
    printer.EndJob();
    EXPECT_EQ(Text(dir / "PRN"), "ONE\r\nTWO\r\nTHREE\r\n");
    EXPECT_EQ(sink.numbers, std::vector<int>{err::OutOfPaper});
}

class CommandPrinterTest : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay declared after dir, because members are initialised in the order of their
    // declaration and this one uses dir. It names a single folder, so a command is found by its
    // bare name only if a test has put a script there.
    std::string searchPath = (dir / "bin").string();
    void SetUp() override { std::filesystem::create_directory(dir / "bin"); }
};

TEST_F(CommandPrinterTest, OneRunIsOneJobOnTheCommandsInput) {
    // The script names each job after the number of files already there, so the first becomes job0
    // and the second job1. It then writes to both of its outputs and still ends with status 0:
    // chatter alone must not count as a failure.
    WriteScript(dir / "bin" / "spool", "n=$(ls \"$1\" | wc -l)\ncat > \"$1/job$n\"\necho noise; echo noise >&2\n");
    RecordingSink sink;
    std::filesystem::create_directory(dir / "jobs");
    // Split on spaces, no shell: the argument arrives as one word.
    auto printer = MakeConfiguredPrinter("", "spool " + (dir / "jobs").string(), dir.Path(), searchPath, sink);
    printer->PrintLine("LINE 1");
    printer->PrintLine("\f");
    printer->PrintLine("LINE 2 \xB0");
    printer->PrintLine("\f");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "jobs")) << "nothing is handed over before the run ends";
    printer->EndJob();
    printer->PrintLine("LINE 3");
    printer->EndJob();
    printer->EndJob();  // no run open: no empty job
    // The form feed at the very end of a job goes (the spooler's page
    // printer would eject an empty sheet for it); one inside stays.
    EXPECT_EQ(Text(dir / "jobs" / "job0"), "LINE 1\r\n\f\r\nLINE 2 \xB0\r\n");
    EXPECT_EQ(Text(dir / "jobs" / "job1"), "LINE 3\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "jobs" / "job2"));
    EXPECT_TRUE(sink.numbers.empty());
}

// The fault has to come from PrintLine and not from EndJob, so the user learns of it before a
// whole run has been collected. No job may be left open afterwards.
TEST_F(CommandPrinterTest, MissingCommandOrSpoolerIsReportedBeforeTheFirstLine) {
    const std::vector<std::string> commands = {"", "no-such-printer -d x", "./missing"};
    for (const std::string& command : commands) {
        RecordingSink sink;
        // An empty command means the system spooler, lp, which this PATH lacks.
        auto printer = MakeConfiguredPrinter("", command, dir.Path(), searchPath, sink);
        EXPECT_ANY_THROW(printer->PrintLine("LINE")) << command;
        EXPECT_EQ(sink.numbers, std::vector<int>{err::DeviceFault}) << command;
        EXPECT_FALSE(printer->JobOpen());
    }
}

TEST_F(CommandPrinterTest, RefusedJobIsHandedOverWholeAgainOnRetry) {
    // Refuses its first job, takes the second.
    WriteScript(dir / "bin" / "picky",
                "if [ -e \"$1/refused\" ]; then cat >> \"$1/out\"; else touch \"$1/refused\"; exit 3; fi\n");
    // Returns from the report, which makes EndJob start the command again. The first start leaves
    // a marker and exits with 3 without reading the job; the second finds the marker and appends
    // its input to "out". Appending matters here: a job handed over twice to the accepting branch
    // would show as doubled lines.
    RecordingSink sink(10);
    CommandPrinter printer({"picky", dir.Path().string()}, searchPath, dir.Path(), sink);
    printer.PrintLine("A");
    printer.PrintLine("B");
    printer.EndJob();
    EXPECT_EQ(sink.numbers, std::vector<int>{err::DeviceFault});
    EXPECT_EQ(Text(dir / "out"), "A\r\nB\r\n") << "no line lost or doubled";
    EXPECT_FALSE(printer.JobOpen());
}

TEST_F(CommandPrinterTest, JobRefusedAndAbandonedIsDropped) {
    // Sees every job; refuses them until "accept" exists.
    WriteScript(dir / "bin" / "refuse", "cat >> \"$1/seen\"; [ -e \"$1/accept\" ]\n");
    // The script's last command is the test for "accept", so its exit status is 1 until that file
    // exists. "seen" collects the input of every start, refused or not, which is how a dropped
    // line that came back would be noticed.
    RecordingSink sink;  // the user starts over
    CommandPrinter printer({"refuse", dir.Path().string()}, searchPath, dir.Path(), sink);
    printer.PrintLine("OLD");
    EXPECT_ANY_THROW(printer.EndJob());
    EXPECT_EQ(sink.numbers, std::vector<int>{err::DeviceFault});
    EXPECT_FALSE(printer.JobOpen());
    test::WriteText(dir / "accept", "");
    printer.PrintLine("NEW");
    printer.EndJob();
    EXPECT_EQ(Text(dir / "seen"), "OLD\r\nNEW\r\n") << "the dropped run does not come back with the next one";
}

TEST_F(CommandPrinterTest, AFailureSaysWhyInOnePrintableLine) {
    // The spooler's first line of error output, in code page 437, is what the
    // error screen adds under its own text.
    struct Case {
        const char* what;
        std::string script;  // the command's body; empty: no such command
        std::string expected;
    };
    // In the UTF-8 case, \303\251 (é) becomes 0x82 and \303\240 (à) becomes 0x85. Escape and bell
    // are control bytes and the euro sign has no place in code page 437, so each of the three
    // turns into one '?'. In the blank-line case the empty first line is skipped, the tab between
    // the words becomes a space and the blanks at both ends go. The long line is 100 zeros, of
    // which 79 remain.
    const Case cases[] = {
        {"the spooler's own words", "echo 'lp: Error - No default destination.' >&2\necho second line >&2\nexit 1\n",
         "lp: Error - No default destination."},
        {"blank lines before it, tabs and blanks around it", "printf '\\n  \\tqueue\\tstopped  \\n' >&2; exit 2\n",
         "queue stopped"},
        {"UTF-8 as code page 437, control bytes shown as '?'",
         "printf 'file d\\303\\251j\\303\\240 vu \\033]0;x\\007 \\342\\202\\254\\n' >&2; exit 1\n",
         "file d\x82j\x85 vu ?]0;x? ?"},
        {"nothing said: the exit status", "exit 3\n", "pr ended with status 3"},
        {"killed", "kill -9 $$\n", "pr was stopped by signal 9"},
        {"no such command", "", "pr: command not found"},
        {"a long line is cut to 79", "printf '%0100d' 0 >&2; exit 1\n", std::string(79, '0')},
    };
    for (const Case& c : cases) {
        // The case without a script relies on this: the file of the case before it would otherwise
        // still be found and run.
        std::filesystem::remove(dir / "bin" / "pr");
        // Each script takes the whole job first, so the failure comes from the lines after that
        // and not from input left unread.
        if (!c.script.empty()) WriteScript(dir / "bin" / "pr", "cat >/dev/null\n" + c.script);
        RecordingSink sink;
        CommandPrinter printer({"pr"}, searchPath, dir.Path(), sink);
        // Both calls stand inside the check because the missing command already throws at
        // PrintLine, while the others throw only when EndJob runs the script.
        EXPECT_ANY_THROW({
            printer.PrintLine("LINE");
            printer.EndJob();
        }) << c.what;
        EXPECT_EQ(sink.numbers, std::vector<int>{err::DeviceFault}) << c.what;
        EXPECT_EQ(printer.FailureText(), c.expected) << c.what;
    }
}

TEST(DevicePrinterTest, AFailureNamesTheDeviceAndTheSystemsError) {
    TempDir dir;
    RecordingSink sink;
    DevicePrinter printer(dir / "none" / "lp0", sink);
    EXPECT_ANY_THROW(printer.PrintLine("LINE"));
    // The folder "none" does not exist, so the error is ENOENT, and its system text follows the
    // device's full path.
    EXPECT_EQ(printer.FailureText(), (dir / "none" / "lp0").string() + ": No such file or directory");
}

// A JobWait that says what it was told and gives up after `patience` polls
// (never when negative).
class RecordingWait final : public JobWait {
public:
    explicit RecordingWait(int patience) : patience_(patience) {}
    void Show(std::string_view name) override { events->push_back("show " + std::string(name)); }
    // Counts first and compares after: with a patience of 5 the first five polls return false and
    // the sixth gives up.
    bool GiveUp() override {
        ++*polls;
        return patience_ >= 0 && *polls > patience_;
    }
    void Hide() override { events->push_back("hide"); }
    // Shared, because the printer takes ownership of the wait. A test copies this pointer before
    // the move and can read the list afterwards, whatever became of the object.
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<int> polls = std::make_shared<int>(0);

private:
    int patience_;
};

// Tries up to 200 times, 10 ms apart, so a process that was just signalled has about two seconds
// to disappear.
bool ProcessGone(pid_t pid) {
    // Gone, or a zombie that nobody has collected yet: either way it no
    // longer runs.
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        // The command name stands in parentheses and may itself hold spaces or a ')', so the
        // search is for the last one. The state letter comes two characters later, as in "123
        // (sleep) Z 1".
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(CommandPrinterTest, ACommandThatDoesNotEndCanBeGivenUpAndIsStopped) {
    // Takes the job, then hangs with a child of its own (a spooler waiting on
    // a printer that does not answer).
    WriteScript(dir / "bin" / "hang",
                "cat > \"$1/job\"\nsleep 60 &\necho $! > \"$1/child\"\necho $$ > \"$1/pid\"\nwait\n");
    RecordingSink sink;
    CommandPrinter printer({"hang", dir.Path().string()}, searchPath, dir.Path(), sink);
    auto wait = std::make_unique<RecordingWait>(5);
    auto events = wait->events;
    printer.SetJobWait(std::move(wait));
    // The message is due only after this time. Keeping it short lets the wait reach Show and the
    // polls quickly.
    printer.SetGraceMs(100);
    printer.PrintLine("LINE");
    const auto start = std::chrono::steady_clock::now();
    printer.EndJob();  // returns once the user gave up
    // The script waits for a child that sleeps 60 seconds, so staying under 20 shows that EndJob
    // did not wait for the command to end by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(*events, (std::vector<std::string>{"show hang", "hide"}));
    EXPECT_TRUE(sink.numbers.empty()) << "giving up is the user's choice, not a fault";
    EXPECT_FALSE(printer.JobOpen());
    EXPECT_EQ(Text(dir / "job"), "LINE\r\n") << "the job was handed over before the wait";
    // The script wrote down its own process number and that of its child. Both are needed, since
    // stopping only the shell would leave the sleep running.
    const pid_t shell = std::stoi(Text(dir / "pid")), child = std::stoi(Text(dir / "child"));
    EXPECT_TRUE(ProcessGone(shell)) << "the command is stopped";
    EXPECT_TRUE(ProcessGone(child)) << "and what it started, in its process group";
}

TEST_F(CommandPrinterTest, ASlowCommandThatEndsIsWaitedForWithTheMessage) {
    struct Case {
        const char* what;
        const char* delay;
        std::vector<std::string> events;
    };
    // Measured against the grace time of 300 ms set below: a delay of 0 ends well before it, 0.6
    // seconds well after. Hide may be called only if Show was, so the quick case expects no events
    // at all.
    const Case cases[] = {
        {"quicker than the grace time: no message", "0", {}},
        {"slower: the message, gone when it ends", "0.6", {"show slow", "hide"}},
    };
    for (const Case& c : cases) {
        WriteScript(dir / "bin" / "slow", std::string("sleep ") + c.delay + "\ncat > \"$1/job\"\n");
        RecordingSink sink;
        CommandPrinter printer({"slow", dir.Path().string()}, searchPath, dir.Path(), sink);
        // A negative patience never gives up, so EndJob can return only because the command ended.
        auto wait = std::make_unique<RecordingWait>(-1);
        auto events = wait->events;
        printer.SetJobWait(std::move(wait));
        printer.SetGraceMs(300);
        printer.PrintLine("SLOW");
        printer.EndJob();
        EXPECT_EQ(*events, c.events) << c.what;
        EXPECT_EQ(Text(dir / "job"), "SLOW\r\n") << c.what;
        EXPECT_TRUE(sink.numbers.empty()) << c.what;
    }
}

}  // namespace
}  // namespace cardcat
