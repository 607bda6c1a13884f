// One UTF-8 reader behind every command: the malformed forms give the same
// answer through the CSV import and the label command.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "ExchangeFixture.h"
#include "support/Utf8Cases.h"

namespace cardcat::test {
namespace {

const std::string kUtility = CARDCAT_UTILITY;

TEST(Utf8Commands, TheImportAndTheLabelCommandRefuseTheSameMalformedText) {
    // A well-formed case must pass the UTF-8 check of both commands and a malformed one must fail
    // it in both, so each expectation below compares a result with wellFormed.
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteCatalog(dir.Path(), LevelCodeInvestor, {{{{fld::Name, "KEPT"}}}});
        // The files as they were before the import, to show that a refused import changes neither
        // of them.
        const auto dat = ReadBytes(dir / "CARDS.DAT");
        const auto mdr = ReadBytes(dir / "CARDS.MDR");
        WriteText(dir / "in.csv", "NAME,TEAM\r\nX" + c.bytes + ",Y\r\n");
        const int imported = RunIn(dir.Path(), kUtility + " import in.csv >import.out 2>import.err");
        const std::string importSays = ReadString(dir / "import.err");
        EXPECT_EQ(imported, c.wellFormed ? 0 : 1) << importSays;
        EXPECT_EQ(importSays.find("in.csv line 2 is not UTF-8") != std::string::npos, !c.wellFormed) << importSays;
        if (!c.wellFormed) {
            EXPECT_EQ(ReadBytes(dir / "CARDS.DAT"), dat);
            EXPECT_EQ(ReadBytes(dir / "CARDS.MDR"), mdr);
        }

        // An argument cannot hold a zero byte: the import alone sees that one.
        if (c.bytes.find('\0') != std::string::npos) continue;
        // A well-formed import has added an entry, so the catalog is written afresh. It then
        // matches the mdr bytes taken at the top of the loop.
        WriteCatalog(dir.Path(), LevelCodeInvestor, {{{{fld::Name, "KEPT"}}}});
        // The shell reads the text from a file, so its bytes need no quoting inside the command;
        // the double quotes around $(cat) keep it one argument.
        WriteText(dir / "arg.txt", "X" + c.bytes);
        const int labelled = RunIn(dir.Path(), kUtility + " label 2 \"$(cat arg.txt)\" >label.out 2>label.err");
        const std::string labelSays = ReadString(dir / "label.err");
        // For well-formed text only the absence of this message is checked, not the exit status.
        EXPECT_EQ(labelSays.find("label: the text is not UTF-8") != std::string::npos, !c.wellFormed) << labelSays;
        if (!c.wellFormed) {
            EXPECT_EQ(labelled, 2);
            EXPECT_EQ(ReadBytes(dir / "CARDS.MDR"), mdr);
        }
    }
}

TEST(Utf8Commands, AnAccentedLetterIsStoredAlikeByBoth) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor, {});
    WriteText(dir / "in.csv", "TEAM\r\nX\xC3\x89\r\n");
    ASSERT_EQ(RunIn(dir.Path(), kUtility + " import in.csv >/dev/null 2>&1"), 0);
    ASSERT_EQ(RunIn(dir.Path(), kUtility + " label 2 'X\xC3\x89' >/dev/null 2>&1"), 0);
    const auto da2 = ReadBytes(dir / "CARDS.DA2");
    // The catalog was empty, so the imported row is the first DA2 record. The two UTF-8 bytes C3
    // 89 become the single byte 90, and a padding blank follows.
    EXPECT_EQ(GetText(std::span<const uint8_t>(da2.data(), InvestorPartSize), investorpart::Team).substr(0, 3),
              "X\x90 ");
    // The label command's number 2 is also the index into the labels, and the text is padded with
    // blanks to four characters.
    EXPECT_EQ(Load(dir.Path()).master.labels.text[2], "X\x90  ");
}

TEST(Utf8Commands, ExportAndImportOptionsAreCheckedBeforeAnythingIsDone) {
    TempDir dir;
    // VALUE holds eight characters, so "$1,250.00" is stored as "$1,250.0", the form both exports
    // below show.
    WriteCatalog(dir.Path(), LevelCodeCollector, {{{{fld::Name, "JOS\x90"}, {fld::Value, "$1,250.00"}}}});
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"export a.csv --delimiter", 2, "export: --delimiter needs its CHAR"},
        {"export a.csv --delimiter '|'", 2, "export: the delimiter is one of , ; tab"},
        {"export a.csv --encoding NO-SUCH-CODE", 2, "iconv knows no encoding \"NO-SUCH-CODE\""},
        {"export a.csv --bom --encoding latin1", 2, "--bom is for UTF-8, not latin1"},
        {"export a.csv --colour", 2, "export: unknown option '--colour'"},
        {"import a.csv --encoding", 2, "import: --encoding needs its NAME"},
        {"import a.csv --bom", 2, "import: unknown option '--bom'"},
    };
    // No a.csv exists yet. An import case that still complains of its option shows that options
    // are checked before the input file is opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(RunIn(dir.Path(), kUtility + " " + c.args + " 2>err.txt"), c.status);
        EXPECT_NE(ReadString(dir / "err.txt").find(c.says), std::string::npos) << ReadString(dir / "err.txt");
        EXPECT_FALSE(std::filesystem::exists(dir / "a.csv"));
    }
    ASSERT_EQ(RunIn(dir.Path(), kUtility + " export a.csv --bom --delimiter ';' --value-as-number --no-formula-guard "
                                           ">/dev/null"),
              0);
    // The byte order mark comes first. VALUE AS NUMBER is an extra last column, where "$1,250.0"
    // is given as plain 1250.
    EXPECT_EQ(ReadString(dir / "a.csv"),
              "\xEF\xBB\xBF"
              "ENTRY;STATUS;NAME;COMPANY;NUMBER;YEAR;NOTE;VALUE;VALUE AS NUMBER\r\n"
              "1;active;JOS\xC3\x89;;;;;$1,250.0;1250\r\n");
    ASSERT_EQ(RunIn(dir.Path(), kUtility + " export b.csv --delimiter tab --encoding windows-1252 >/dev/null"), 0);
    // The same letter is the single byte C9 in windows-1252, where the UTF-8 export above had C3
    // 89.
    EXPECT_EQ(ReadString(dir / "b.csv"),
              "ENTRY\tSTATUS\tNAME\tCOMPANY\tNUMBER\tYEAR\tNOTE\tVALUE\r\n"
              "1\tactive\tJOS\xC9\t\t\t\t\t$1,250.0\r\n");
    // The command names no delimiter although b.csv is separated by tabs. Its one row is added
    // after entry 1, so the last entry becomes 2.
    ASSERT_EQ(RunIn(dir.Path(), kUtility + " import b.csv --encoding windows-1252 >/dev/null"), 0);
    EXPECT_EQ(Load(dir.Path()).LastEntry(), 2);
}

}  // namespace
}  // namespace cardcat::test
