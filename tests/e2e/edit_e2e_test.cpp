// The edit screen in a real terminal (tmux, 80 x 25): an entry of a sample
// catalog changed and saved over itself, read back from the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramTest.h"
#include "data/Level.h"
#include "support/FormFiles.h"
#include "support/FormFixture.h"

namespace cardcat::e2e {
namespace {

class EditProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!IsSkipped()) test::CopySample(dir.Path(), "collector");
    }
};

TEST_F(EditProgram, ChangesTheNameOfEntry3AndSavesItOverTheSameEntry) {
    const auto datBefore = FileBytes("SAMPLE.DAT");
    const auto mdrBefore = FileBytes("SAMPLE.MDR");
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
    EXPECT_EQ(FileBytes("SAMPLE.DAT"), want);
    EXPECT_EQ(FileBytes("SAMPLE.MDR"), mdrBefore);
}

// Accented letters of code page 437 are shown as their glyphs and kept when
// another field of the entry is edited and saved.
TEST(EditAccents, AnAccentedNameIsShownAndKeptAfterAnEdit) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    test::TempDir dir;
    // JOSÉ MÜLLER (É 0x90, Ü 0x9A) of PEÑA (Ñ 0xA5).
    const MainPart before = test::MakeMain({"JOS\x90 M\x9ALLER",
                                            "PE\xA5"
                                            "A",
                                            "7", "1954", "", "12.50", StatusActive});
    test::WriteBytes(dir / "CARDS.DAT", std::vector<uint8_t>(before.begin(), before.end()));
    test::WriteBytes(dir / "CARDS.MDR", test::MasterFileBytes(LevelCodeCollector, 1));
    Tmux t(std::string(CARDCAT_PATH) + "; echo \"EXIT=$?\"; read x",
           TmuxOptions().Workdir(dir.Path().string()).Env("XDG_CONFIG_HOME", (dir.Path() / "config").string()));
    ASSERT_TRUE(t.Running()) << t.Error();
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    t.SendKeys({"2"});
    ASSERT_TRUE(t.WaitFor("ENTER ENTRY NUMBER TO EDIT:")) << t.Screen();
    t.SendKeys({"1", "Enter"});
    ASSERT_TRUE(t.WaitFor("JOSÉ MÜLLER")) << t.Screen();
    EXPECT_EQ(t.Row(4), "NAME ◄JOSÉ MÜLLER                   ►");
    EXPECT_EQ(t.Row(6).rfind("COMPANY ◄PEÑA ", 0), 0u) << t.Row(6);
    // YEAR becomes 1955; NAME and COMPANY are not touched.
    t.SendKeys({"Down", "Down", "Down"});
    t.SendText("1955");
    ASSERT_TRUE(t.WaitFor("1955")) << t.Screen();
    t.SendKeys({"F5"});
    ASSERT_TRUE(t.WaitFor("ENTER ENTRY NUMBER TO EDIT:")) << t.Screen();
    t.SendKeys({"1", "Enter"});
    ASSERT_TRUE(t.WaitFor("1955")) << t.Screen();
    EXPECT_EQ(t.Row(4), "NAME ◄JOSÉ MÜLLER                   ►");
    t.SendKeys({"Escape"});
    ASSERT_TRUE(t.WaitFor("Select a function:")) << t.Screen();
    t.SendKeys({"Escape"});
    ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Screen();

    MainPart want = before;
    SetText(want, mainpart::Year, "1955");
    EXPECT_EQ(test::MainOf(test::ReadBytes(dir / "CARDS.DAT"), 1), want);
}

}  // namespace
}  // namespace cardcat::e2e
