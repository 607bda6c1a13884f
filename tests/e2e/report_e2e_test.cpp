// Reports in a real terminal (tmux, 80 x 25): a search written to a report
// file, and the same search printed on a printer that the user's
// cardcat.ini points at a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramTest.h"

namespace cardcat::e2e {
namespace {

// Runs the same search twice in one session, first to a disk report and then to a printer that is
// really a file, and compares both outputs byte for byte. SetUp puts the sample cards and the
// printer setting in place before the program starts. The expected text is built from shared
// pieces, with P filling each field with spaces to its fixed width or cutting it there. Both files
// are read after the program has ended.
std::string P(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

class ReportProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested here
        // before any files are prepared.
        if (IsSkipped()) return;
        test::CopySample(dir.Path(), "collector");
        std::filesystem::create_directories(dir / "config" / "cardcat");
        // A relative device is taken from the folder the program runs in.
        test::WriteText(dir / "config" / "cardcat" / "cardcat.ini", "[printer]\ndevice = PRINTER.TXT\n");
    }
    // Keeps the bytes as they are, so that CR LF pairs and the form feed take part in the
    // comparison.
    std::string Text(const std::string& name) const {
        const std::vector<uint8_t> b = FileBytes(name);
        return {b.begin(), b.end()};
    }
};

TEST_F(ReportProgram, DiskReportOfASearchAndThePrintedOneOnTheConfiguredDevice) {
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"3"});
    ASSERT_TRUE(t->WaitFor("ENTER THE INFORMATION")) << t->Screen();
    // The output choice moves one step with each F2; waiting for the DISK label confirms where the
    // presses ended before F6 starts the search.
    t->SendKeys({"F2", "F2", "F2"});
    ASSERT_TRUE(t->WaitFor("F2 - DISK")) << t->Screen();
    t->SendText("BOB");
    t->SendKeys({"F6"});
    ASSERT_TRUE(t->WaitFor("use for this report:")) << t->Screen();
    // The name is typed without an extension, and the report is later read from REPORT.DOC.
    t->SendText("REPORT");
    t->SendKeys({"Enter"});
    ASSERT_TRUE(t->WaitFor("NO OTHER MATCHES FOUND")) << t->Screen();
    // The two matches are worth 12 and "1 250"; the space does not end the number, so the sum is
    // 12 + 1250 = 1262.
    EXPECT_TRUE(t->WaitFor("TOTAL VALUE: $   1,262.00")) << t->Screen();

    t->SendKeys({"x"});
    ASSERT_TRUE(t->WaitFor("ENTER THE INFORMATION")) << t->Screen();
    t->SendKeys({"F2"});
    ASSERT_TRUE(t->WaitFor("F2 - CONTINUOUS")) << t->Screen();
    t->SendText("BOB");
    t->SendKeys({"F6"});
    ASSERT_TRUE(t->WaitFor("NO OTHER MATCHES FOUND")) << t->Screen();
    t->SendKeys({"x"});
    ASSERT_TRUE(t->WaitFor("ENTER THE INFORMATION")) << t->Screen();
    t->SendKeys({"F10"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();

    // The % marks the second line, the one part of the heading that differs between the outputs;
    // headed fills it in on a copy, so the template serves both.
    const std::string heading =
        "LISTING OF CARDS THAT MATCH THE FOLLOWING:\r\n%\r\n            NAME: BOB\r\n         COMPANY: \r\n"
        "          NUMBER: \r\n            YEAR: \r\n            NOTE: \r\n           VALUE: \r\n\r\n\r\n\r\n\r\n";
    auto headed = [&](const char* line2) {
        std::string h = heading;
        h.replace(h.find('%'), 1, line2);
        return h;
    };
    const std::string dashes(79, '-');
    // The columns take 30 + 20 + 8 + 6 characters and the three separators 9, which makes a line
    // of 73.
    const std::string bob2 = P("BOB BAKER", 30) + " - " + P("CARDINAL", 20) + " - " + P("45", 8) + " - " + P("1956", 6);
    const std::string bob3 = P("BOB BAKER", 30) + " - " + P("CARDINAL", 20) + " - " + P("46", 8) + " - " + P("1956", 6);
    EXPECT_EQ(Text("REPORT.DOC"), headed(" ") + bob2 + "\r\n\r\n       NOTE: " + P("", 25) +
                                      "\r\n    ENTRY #:  2        VALUE: $" + P("12", 8) + "\r\n" + dashes + "\r\n" +
                                      bob3 + "\r\n\r\n       NOTE: " + P("SAME PLAYER, NEXT CARD", 25) +
                                      "\r\n    ENTRY #:  3        VALUE: $" + P("1 250", 8) + "\r\n" + dashes +
                                      "\r\nTOTAL VALUE: $   1,262.00\r\n");
    // The printed form differs from the disk one in four places: an empty second line instead of a
    // single space, three more spaces before VALUE, a blank line before the total, and a form feed
    // with CR LF at the end.
    EXPECT_EQ(Text("PRINTER.TXT"), headed("") + bob2 + "\r\n\r\n       NOTE: " + P("", 25) +
                                       "\r\n    ENTRY #:  2           VALUE: $" + P("12", 8) + "\r\n" + dashes +
                                       "\r\n" + bob3 + "\r\n\r\n       NOTE: " + P("SAME PLAYER, NEXT CARD", 25) +
                                       "\r\n    ENTRY #:  3           VALUE: $" + P("1 250", 8) + "\r\n" + dashes +
                                       "\r\n\r\nTOTAL VALUE: $   1,262.00\r\n\f\r\n");
}

}  // namespace
}  // namespace cardcat::e2e
