// One writer per catalog: a second catalog program on a catalog in use says
// so and offers another name or the end, without opening anything; the lock
// goes with the files at the exit and the hand-off, and a killed holder
// blocks nobody.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/App.h"
#include "platform/CatalogLock.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/Flow.h"

namespace cardcat {
namespace {

using test::Flow;

// A second program on the first one's folder.
struct Second {
    ScriptedTerminal term;
    App app;
    explicit Second(const std::filesystem::path& dir) : app(term, dir) {}
    std::optional<Place> Run(const KeySeq& keys) {
        term.Feed(keys);
        try {
            return RunProgram(app, Place::Start);
        } catch (const ScriptEnd&) {
            return std::nullopt;
        }
    }
    std::string Row(int row) const { return app.screen.RowText(app.screen.VisualPage(), row); }
};

TEST(CatalogInUse, ASecondProgramSaysSoAndOffersAnotherCatalogOrTheEnd) {
    Flow first;
    EXPECT_FALSE(first.Run(Script("1", "HONUS")).has_value());  // on the entry screen
    const auto dat = first.FileBytes("CARDS.DAT");
    const auto mdr = first.FileBytes("CARDS.MDR");

    Second second(first.dir.Path());
    EXPECT_FALSE(second.Run(Script()).has_value());
    EXPECT_EQ(second.Row(1).substr(0, 34), "THE CATALOG CARDS.DAT IS IN USE.  ");
    EXPECT_EQ(second.Row(3).substr(0, 66), "Another program has it open, and only one at a time may change a  ");
    EXPECT_EQ(second.Row(6).substr(0, 42), "Push F1 to enter a new drive and filename.");
    EXPECT_EQ(second.Row(8).substr(0, 17), "Push ESC to exit.");
    // Other keys are not taken for either; F1 is the file name prompt, and
    // leaving it without a name comes back to the notice.
    EXPECT_FALSE(second.Run(Script("1", key::F5)).has_value());
    EXPECT_EQ(second.Row(8).substr(0, 17), "Push ESC to exit.");
    EXPECT_FALSE(second.Run(Script(key::F1)).has_value());
    EXPECT_EQ(second.Row(3).substr(0, 34), "Enter drive and file name to use: ");
    EXPECT_FALSE(second.Run(Script(key::F1, key::Escape)).has_value());
    EXPECT_EQ(second.Row(1).substr(0, 32), "THE CATALOG CARDS.DAT IS IN USE.");
    // Another catalog can be chosen there, and is opened.
    EXPECT_FALSE(second.Run(Script(key::F1, "COINS", key::Enter)).has_value());
    EXPECT_TRUE(std::filesystem::exists(first.PathOf("COINS.DAT")));
    EXPECT_TRUE(second.app.catalogLock.Held());
    EXPECT_EQ(second.app.catalogLock.File().filename(), "COINS.DAT");
    EXPECT_EQ(second.Row(1).find("IN USE"), std::string::npos);
    // Nothing of the first program's catalog was written by the second.
    EXPECT_EQ(first.FileBytes("CARDS.DAT"), dat);
    EXPECT_EQ(first.FileBytes("CARDS.MDR"), mdr);

    // Escape at the notice ends the program.
    Second third(first.dir.Path());
    first.WriteFile("CARDCAT.BMS", {});  // back to CARDS.DAT
    EXPECT_FALSE(third.Run(Script()).has_value());
    EXPECT_EQ(third.Row(1).substr(0, 32), "THE CATALOG CARDS.DAT IS IN USE.");
    EXPECT_EQ(third.Run(Script(key::Escape)), Place::Exit);
    EXPECT_FALSE(third.app.catalogLock.Held());
}

TEST(CatalogInUse, TheLockGoesWithTheFilesAndAKilledHolderBlocksNobody) {
    Flow first;
    EXPECT_FALSE(first.Run(Script()).has_value());
    const auto cat = first.PathOf("CARDS.DAT");
    EXPECT_TRUE(CatalogInUse(cat));
    // The hand-off to the utilities closes every file: the lock too.
    first.app->CloseAllFiles();
    EXPECT_FALSE(CatalogInUse(cat));
    EXPECT_FALSE(first.Run(Script()).has_value());  // the next start takes it again
    EXPECT_TRUE(CatalogInUse(cat));
    // Leaving the program leaves the catalog free.
    EXPECT_EQ(first.Run(Script(key::Escape)), Place::Exit);
    EXPECT_FALSE(CatalogInUse(cat));

    // A program killed with the catalog open.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        Second holder(first.dir.Path());
        (void)holder.Run(Script());
        char c = holder.app.catalogLock.Held() ? 1 : 0;
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    EXPECT_TRUE(CatalogInUse(cat));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    Second next(first.dir.Path());
    EXPECT_FALSE(next.Run(Script()).has_value());
    EXPECT_TRUE(next.app.catalogLock.Held());
    EXPECT_NE(next.Row(25).find("1"), std::string::npos);  // the main menu, not the notice
    EXPECT_EQ(next.Row(1).find("IN USE"), std::string::npos);
}

}  // namespace
}  // namespace cardcat
