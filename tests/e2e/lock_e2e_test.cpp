// One writer per catalog with the built programs in real terminals: a second
// cardcat on the catalog in use says so and leaves at Escape while the first
// goes on; the utility's writing commands refuse beside it and work once it
// has gone; a killed cardcat leaves nothing that blocks.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ProgramTest.h"
#include "platform/CatalogLock.h"

namespace cardcat::e2e {
namespace {

class Lock : public ProgramTest {
protected:
    // The utility command's exit status and what it said on standard error.
    std::pair<int, std::string> Utility(const std::string& args) {
        const std::string err = (dir / "utility.err").string();
        const std::string command = "cd '" + dir.Path().string() + "' && XDG_CONFIG_HOME='" +
                                    (dir / "config").string() + "' " + CARDCAT_UTILITY_PATH + " " + args +
                                    " >/dev/null 2>'" + err + "' </dev/null";
        const int status = std::system(command.c_str());
        const auto bytes = FileBytes("utility.err");
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
    }
};

TEST_F(Lock, ASecondCatalogProgramIsRefusedAndTheFirstGoesOn) {
    auto first = Start();
    ASSERT_TRUE(first->WaitFor("Select a function:")) << first->Screen();
    auto second = Start();
    ASSERT_TRUE(second->WaitFor("THE CATALOG CARDS.DAT IS IN USE.")) << second->Screen();
    EXPECT_TRUE(second->WaitFor("Push F1 to enter a new drive and filename.")) << second->Screen();
    second->SendKeys({"Escape"});
    EXPECT_TRUE(second->WaitFor("EXIT=0")) << second->Screen();

    // Beside the open catalog the utility refuses to write and still reads.
    auto [refused, why] = Utility("index build");
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(why, "cardcat-utility: CARDS.DAT is open in another program: leave it there first, then try again.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "CARDSX01.NDX"));
    EXPECT_EQ(Utility("export OUT.csv").first, 0);

    // The first program saves as ever, and once it has left the catalog is free.
    first->SendKeys({"1"});
    ASSERT_TRUE(first->WaitFor("INFORMATION ENTRY SCREEN")) << first->Screen();
    first->SendText("HONUS WAGNER");
    first->SendKeys({"F5"});
    ASSERT_TRUE(first->WaitFor("ENTRY:          2")) << first->Screen();
    first->SendKeys({"Escape"});
    ASSERT_TRUE(first->WaitFor("Select a function:")) << first->Screen();
    first->SendKeys({"Escape"});
    ASSERT_TRUE(first->WaitFor("EXIT=0")) << first->Screen();
    EXPECT_FALSE(std::filesystem::exists(dir / "CARDS.JNL"));
    EXPECT_EQ(Utility("index build").first, 0);
}

TEST_F(Lock, AKilledCatalogProgramBlocksNobody) {
    {
        auto first = Start();
        ASSERT_TRUE(first->WaitFor("Select a function:")) << first->Screen();
        ASSERT_EQ(Utility("index on").first, 1);
    }  // the pane and the program in it are killed
    // The lock dies with the process, as soon as the kill has taken it.
    for (int i = 0; i < 500 && CatalogInUse(dir / "CARDS.DAT"); ++i) ::usleep(10000);
    EXPECT_FALSE(CatalogInUse(dir / "CARDS.DAT"));
    auto next = Start();
    EXPECT_TRUE(next->WaitFor("Select a function:")) << next->Screen();
    EXPECT_EQ(Utility("label 2 CLUB").first, 1);  // the new one holds it now
}

}  // namespace
}  // namespace cardcat::e2e
