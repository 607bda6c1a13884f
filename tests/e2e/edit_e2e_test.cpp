// The edit screen in a real terminal (tmux, 80 x 25): an entry of a sample
// catalog changed and saved over itself, read back from the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Tmux.h"
#include "support/Flow.h"

namespace cardcat::e2e {
namespace {

std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EditProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
        const auto sample = std::filesystem::path(CARDCAT_FIXTURES) / "samples" / "collector";
        for (const auto& entry : std::filesystem::directory_iterator(sample)) {
            const auto to = dir.Path() / entry.path().filename();
            std::filesystem::copy_file(entry.path(), to);
            std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    }
    // The program in the test's folder with an empty configuration; the pane's
    // shell then waits, so the pane stays after the program ends.
    std::unique_ptr<Tmux> Start() {
        auto t = std::make_unique<Tmux>(std::string(CARDCAT_PATH) + "; echo \"EXIT=$?\"; read x",
                                        TmuxOptions()
                                            .Workdir(dir.Path().string())
                                            .Env("XDG_CONFIG_HOME", (dir.Path() / "config").string()));
        EXPECT_TRUE(t->Running()) << t->Error();
        return t;
    }
    test::TempDir dir;
};

TEST_F(EditProgram, ChangesTheNameOfEntry3AndSavesItOverTheSameEntry) {
    const auto datBefore = Bytes(dir.Path() / "SAMPLE.DAT");
    const auto mdrBefore = Bytes(dir.Path() / "SAMPLE.MDR");
    auto t = Start();
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"2"});
    ASSERT_TRUE(t->WaitFor("ENTER ENTRY NUMBER TO EDIT:")) << t->Screen();
    EXPECT_EQ(t->Row(25), std::string(62, ' ') + " F10 - MAIN MENU");
    t->SendKeys({"3", "Enter"});
    ASSERT_TRUE(t->WaitFor("BOB BAKER")) << t->Screen();
    // The key line reaches the last column without scrolling the form up.
    EXPECT_EQ(t->Row(1), "▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓ EDIT / CHANGE SCREEN ▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓ ENTRY:          3");
    EXPECT_EQ(t->Row(4), "NAME ◄BOB BAKER                     ►");
    EXPECT_EQ(t->Row(25), " F1/2 - BWD/FWD   F4 - DELETE   F5 - SAVE                 F9 - NEW   F10 - MENU");

    t->SendText("ROB");
    ASSERT_TRUE(t->WaitFor("ROB BAKER")) << t->Screen();
    t->SendKeys({"F5"});
    ASSERT_TRUE(t->WaitFor("ENTER ENTRY NUMBER TO EDIT:")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Select a function:")) << t->Screen();
    t->SendKeys({"Escape"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Screen();

    // Entry 3 holds the new name; every other byte of the catalog and its
    // master file is as it was.
    auto want = datBefore;
    const size_t name = 2 * 104 + 72;
    want[name] = 'R';
    EXPECT_EQ(Bytes(dir.Path() / "SAMPLE.DAT"), want);
    EXPECT_EQ(Bytes(dir.Path() / "SAMPLE.MDR"), mdrBefore);
}

}  // namespace
}  // namespace cardcat::e2e
