#include "platform/Printer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::RecordingSink;
using test::TempDir;

std::string Text(const std::filesystem::path& file) {
    const std::vector<uint8_t> b = test::ReadBytes(file);
    return {b.begin(), b.end()};
}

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
    EXPECT_EQ(Text(dir / "PRN.TXT"), "before\r\nFIRST \xB0\xDB\r\n\f\r\n") << "lines reach the device as printed";
    printer->EndJob();
    EXPECT_FALSE(printer->JobOpen());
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
    std::string searchPath = (dir / "bin").string();
    void SetUp() override { std::filesystem::create_directory(dir / "bin"); }
};

TEST_F(CommandPrinterTest, OneRunIsOneJobOnTheCommandsInput) {
    WriteScript(dir / "bin" / "spool", "n=$(ls \"$1\" | wc -l)\ncat > \"$1/job$n\"\necho noise; echo noise >&2\n");
    RecordingSink sink;
    std::filesystem::create_directory(dir / "jobs");
    // Split on spaces, no shell: the argument arrives as one word.
    auto printer = MakeConfiguredPrinter("", "spool " + (dir / "jobs").string(), dir.Path(), searchPath, sink);
    printer->PrintLine("LINE 1");
    printer->PrintLine("\f");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "jobs")) << "nothing is handed over before the run ends";
    printer->EndJob();
    printer->PrintLine("LINE 2");
    printer->EndJob();
    printer->EndJob();  // no run open: no empty job
    EXPECT_EQ(Text(dir / "jobs" / "job0"), "LINE 1\r\n\f\r\n");
    EXPECT_EQ(Text(dir / "jobs" / "job1"), "LINE 2\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "jobs" / "job2"));
    EXPECT_TRUE(sink.numbers.empty());
}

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

}  // namespace
}  // namespace cardcat
