// The utilities program's exchange commands, run as a script would run them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>

#include "ExchangeFixture.h"

namespace cardcat::test {
namespace {

// This goes into shell command lines as it stands, with no quoting added here, so the path must be
// one the shell reads as a single word.
const std::string kUtility = CARDCAT_UTILITY;

// Entries 2 and 3 differ only in letter case and VALUE, so the duplicates command pairs them.
// Entry 1 needs CSV quoting, and its TEAM ends in byte 0x82, the code page 437 é. The deleted
// entry still counts as one of the four exported.
std::vector<TestEntry> Entries() {
    using namespace fld;
    return {{{{Name, "ALAN, \"AL\" ADAMS"}, {Company, "BLUEBIRD"}, {Number, "1"}, {Year, "1952"}, {Team, "CAF\x82"}}},
            {{{Name, "BOB"}, {Company, "C"}, {Number, "2"}, {Year, "1956"}, {Value, "12"}}},
            {{{Name, "bob"}, {Company, "c"}, {Number, "2"}, {Year, "1956"}, {Value, "3"}}},
            {{{Name, "GONE"}}, StatusDeleted}};
}

TEST(ExchangeCommands, ExportAndImportThroughAPipe) {
    TempDir from, to;
    WriteCatalog(from.Path(), LevelCodeInvestor, Entries());
    WriteCatalog(to.Path(), LevelCodeInvestor, {});
    // With "-" the standard output carries the CSV, so the export's message goes to standard error
    // and is caught in the source folder. The subshell changes folder for the import alone.
    const std::string pipe = kUtility + " export - 2>export.err | (cd '" + to.Path().string() + "' && " + kUtility +
                             " import - >import.out)";
    // A shell pipeline returns the status of its last command, here the import. A failed export
    // would show only in the comparisons and messages below.
    ASSERT_EQ(RunIn(from.Path(), pipe), 0);
    EXPECT_EQ(ReadBytes(to / "CARDS.DAT"), ReadBytes(from / "CARDS.DAT"));
    EXPECT_EQ(ReadBytes(to / "CARDS.DA2"), ReadBytes(from / "CARDS.DA2"));
    EXPECT_EQ(ReadString(from / "export.err"), "Exported 4 entries to standard output.\n");
    EXPECT_EQ(ReadString(to / "import.out"), "Imported 4 entries from standard input as entries 1 to 4.\n");
}

TEST(ExchangeCommands, BackupAndRestoreThroughAPipe) {
    TempDir from, to;
    WriteCatalog(from.Path(), LevelCodeDetail, Entries(), {{2, "CLUB"}});
    // Standard input is taken up by the backup itself, so --yes has to stand in for the
    // confirmation.
    ASSERT_EQ(RunIn(from.Path(), kUtility + " backup - 2>/dev/null | (cd '" + to.Path().string() + "' && " + kUtility +
                                     " restore - --yes >/dev/null)"),
              0);
    // The target folder starts with no catalog at all, so the settings, the labels and the master
    // file must come out of the backup along with the record files.
    for (const char* name : {"CARDCAT.BMS", "CARDS.DAT", "CARDS.DA2", "CARDS.DA3", "CARDS.MDR"})
        EXPECT_EQ(ReadBytes(to / name), ReadBytes(from / name)) << name;
}

TEST(ExchangeCommands, ExitStatusesFollowTheCommandRules) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, Entries());
    WriteText(dir / "bad.csv", "NAME\r\n\"OPEN\r\n");
    WriteText(dir / "foreign.bak", "hello\n");
    ASSERT_EQ(RunIn(dir.Path(), kUtility + " backup good.bak >/dev/null"), 0);
    // The cases run in order in one folder: 2 answers a wrong command line, 1 a command that could
    // not do its work, 0 success. The good.bak made above must exist before the restore cases, and
    // DUPS.DOC and out.csv are read after the loop.
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"export", 2},
        {"export a.csv b.csv", 2},
        {"import", 2},
        {"import missing.csv", 1},
        {"import bad.csv", 1},
        {"restore foreign.bak --yes", 1},
        {"restore - ", 2},
        {"restore good.bak </dev/null", 1},
        {"restore good.bak --yes", 0},
        {"duplicates", 0},
        {"duplicates DUPS.DOC", 0},
        {"export out.csv --value-as-number", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Appending keeps the output of every case, so the searches below look through the joined
        // text of the whole run.
        EXPECT_EQ(RunIn(dir.Path(), kUtility + " " + c.args + " >>out.txt 2>>err.txt"), c.status);
    }
    const std::string out = ReadString(dir / "out.txt");
    // The group is headed by the spelling of its first entry, BOB and not bob, and lists both
    // entry numbers with their own VALUE.
    EXPECT_NE(out.find("BOB - C - 2 - 1956: #2 $12  #3 $3\n1 card is entered more than once (2 entries).\n"),
              std::string::npos)
        << out;
    EXPECT_NE(ReadString(dir / "DUPS.DOC").find("    ENTRY #:  3        VALUE: $3       "), std::string::npos);
    EXPECT_NE(ReadString(dir / "err.txt").find("bad.csv line 2: the quote that opens column 1 is never closed"),
              std::string::npos);
    EXPECT_NE(ReadString(dir / "err.txt").find("missing.csv: file not found (error 53)"), std::string::npos);
    EXPECT_NE(ReadString(dir / "out.csv").find("ENTRY,STATUS,NAME,COMPANY,NUMBER,YEAR,NOTE,VALUE,VALUE AS NUMBER\r\n"),
              std::string::npos);
}

// Past the file-size limit a write fails as a full disk: the utility says
// so, puts the catalog back and exits 1, instead of dying by SIGXFSZ with a
// record cut in two.
TEST(ExchangeCommands, AnImportPastTheFileSizeLimitFailsWholeInsteadOfDying) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor, Entries());
    std::string csv = "NAME,TEAM\r\n";
    // The status word lies at offset 102, so a main record takes at least 104 bytes and 204
    // entries at least 21,216. That is past 16 blocks, whether the shell counts them as 512 or
    // 1,024 bytes.
    for (int i = 0; i < 200; ++i) csv += "PLAYER " + std::to_string(i) + ",TEAM\r\n";
    WriteText(dir / "in.csv", csv);
    const auto before = Snapshot(dir.Path());
    EXPECT_EQ(RunIn(dir.Path(), "(ulimit -f 16; " + kUtility + " import in.csv >out.txt 2>err.txt)"), 1);
    EXPECT_NE(ReadString(dir / "err.txt").find("the disk is full"), std::string::npos) << ReadString(dir / "err.txt");
    auto after = Snapshot(dir.Path());
    // The shell's redirections made these two files, so they are dropped before the folder is
    // compared.
    after.erase("out.txt");
    after.erase("err.txt");
    EXPECT_EQ(after, before);
}

// The index files cannot follow the rows (the company index was made
// unique by another program, and a new row repeats a company): the import
// is taken back whole, the index files with it, and exits 1.
TEST(ExchangeCommands, AnImportWhoseIndexUpdateFailsChangesNothingAndExitsOne) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, Entries(), {}, "CARDS", true);
    ASSERT_EQ(RunIn(dir.Path(), kUtility + " index build >/dev/null"), 0);
    auto company = ReadBytes(dir / "CARDSX02.NDX");
    company[23] = 255;  // the unique flag
    WriteBytes(dir / "CARDSX02.NDX", company);
    // NEWCO is a new key and BLUEBIRD repeats entry 1, so the refusal comes from the second row,
    // when the first has nothing wrong with it.
    WriteText(dir / "in.csv", "NAME,COMPANY\r\nNEW,NEWCO\r\nAGAIN,BLUEBIRD\r\n");
    const auto before = Snapshot(dir.Path());

    EXPECT_EQ(RunIn(dir.Path(), kUtility + " import in.csv >out.txt 2>err.txt"), 1);
    const std::string err = ReadString(dir / "err.txt");
    EXPECT_NE(err.find("The index files refused a new key"), std::string::npos) << err;
    EXPECT_NE(err.find("nothing was imported"), std::string::npos) << err;
    auto after = Snapshot(dir.Path());
    after.erase("out.txt");
    after.erase("err.txt");
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace cardcat::test
