// One failure read through every command that writes: a full disk at the
// first write (a file size limit of nothing, which the utility takes as a
// full disk) is said in the same words by each.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "ExchangeFixture.h"

namespace cardcat::test {
namespace {

TEST(ErrorWords, AFullDiskIsSaidAlikeByEveryCommandThatWrites) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, {{{{fld::Name, "ALAN"}, {fld::Company, "TOPPS"}}}}, {}, "CARDS", true);
    // A master file of one record, so that a label's record makes it grow.
    std::vector<uint8_t> mdr = ReadBytes(dir / "CARDS.MDR");
    mdr.resize(MasterRecordSize);
    WriteBytes(dir / "CARDS.MDR", mdr);
    WriteText(dir / "in.csv", "NAME\r\nBOB\r\n");
    const std::string u = std::string(CARDCAT_UTILITY);
    const auto before = Snapshot(dir.Path());
    for (const char* command : {"index build", "export out.csv", "backup out.bak", "import in.csv", "label 2 CLUB"}) {
        SCOPED_TRACE(command);
        const std::string err = (dir / "err.txt").string();
        // The limit is the program's alone: its messages go through a pipe
        // to a file the limit does not reach.
        EXPECT_EQ(RunIn(dir.Path(), "bash -c 'set -o pipefail; (ulimit -f 0; exec " + u + " " + command +
                                        ") 2>&1 >/dev/null | cat >\"" + err + "\"'"),
                  1);
        const std::string said = ReadString(err);
        std::filesystem::remove(err);
        EXPECT_NE(said.find("the disk is full"), std::string::npos) << said;
        EXPECT_EQ(said.find("No space"), std::string::npos) << said;
        EXPECT_EQ(said.find("File too large"), std::string::npos) << said;
        EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing is left changed";
    }
}

}  // namespace
}  // namespace cardcat::test
