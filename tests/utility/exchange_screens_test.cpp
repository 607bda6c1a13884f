// The utilities menu's items for CSV files, backups and duplicates, driven by
// keys on the scripted terminal.
#include <gtest/gtest.h>

#include "exchange/Backup.h"
#include "exchange/ExchangeFixture.h"
#include "utility/UtilityFixture.h"

namespace cardcat::test {
namespace {

// Each test feeds a list of keys to the menu and then looks at the text left on the screen and at
// the files in the folder. Start comes first, after any files the test needs are in place, and
// each RunMenu then begins again at the menu. The digit at the head of a script chooses the item:
// 5 exports, 6 imports, 7 backs up, 8 restores and 9 lists duplicates. A script may stop in the
// middle of an item, which leaves its question in view so that the wording can be checked with
// nothing confirmed.
class ExchangeScreens : public UtilityFixture {
protected:
    void SetUp() override { CopySample(dir.Path(), "investor"); }
};

TEST_F(ExchangeScreens, ExportWritesTheFileAndSaysSo) {
    Start();
    // Enter alone accepts the name offered in the brackets, and n answers the question about a
    // spreadsheet.
    EXPECT_FALSE(RunMenu(Script("5", key::Enter, "n")));
    EXPECT_TRUE(Shows("File name [SAMPLE.csv]:")) << Dump();
    EXPECT_TRUE(Shows("Is the file for a spreadsheet (Y/N)?")) << Dump();
    EXPECT_TRUE(Shows("Exported 7 entries to SAMPLE.csv.")) << Dump();
    EXPECT_TRUE(Shows("Push any key for menu...")) << Dump();
    // The comparison starts at the first byte, so it also shows that no byte order mark was
    // written after the answer n.
    EXPECT_EQ(ReadString(Path("SAMPLE.csv")).substr(0, 26), "ENTRY,STATUS,NAME,COMPANY,");
}

TEST_F(ExchangeScreens, AnExportForASpreadsheetBeginsWithAByteOrderMark) {
    Start();
    EXPECT_FALSE(RunMenu(Script("5", "for-calc.csv", key::Enter, "y")));
    EXPECT_TRUE(Shows("Exported 7 entries to for-calc.csv.")) << Dump();
    // Nine bytes: three of the mark and six of ENTRY with its comma. The literal is in two parts
    // because the E would otherwise be read as a further hexadecimal digit of \xBF.
    EXPECT_EQ(ReadString(Path("for-calc.csv")).substr(0, 9),
              "\xEF\xBB\xBF"
              "ENTRY,");
    // Escape at the question exports nothing.
    EXPECT_FALSE(RunMenu(Script("5", "none.csv", key::Enter, key::Char(key::Escape))));
    EXPECT_FALSE(std::filesystem::exists(Path("none.csv")));
}

// What the screens say is whole within the 80 columns, never cut at the edge.
TEST_F(ExchangeScreens, TheExplanationsAreShownWhole) {
    Start();
    // Ends before the question is answered, so the explanation beside it is still on the screen.
    EXPECT_FALSE(RunMenu(Script("5", "whole.csv", key::Enter)));
    EXPECT_TRUE(Shows("Is the file for a spreadsheet (Y/N)?")) << Dump();
    EXPECT_TRUE(Shows("a mark so that it reads the accents right.")) << Dump();

    EXPECT_FALSE(RunMenu(Script("9")));
    EXPECT_TRUE(Shows("No card is entered more than once.")) << Dump();
    EXPECT_TRUE(Shows("(case and trailing")) << Dump();
    EXPECT_TRUE(Shows("spaces ignored).")) << Dump();
}

TEST_F(ExchangeScreens, AFileInAnotherEncodingIsReadAsTheOneOffered) {
    // The bytes 0xC9 and 0xD1 are É and Ñ in Windows-1252, but followed by a space and an O they
    // are not valid UTF-8. That brings up the offer of another encoding.
    WriteText(Path("latin.csv"), "NAME,CLUB\r\nJOS\xC9 CANSECO,A\xD1O\r\n");  // Windows-1252
    Start();
    EXPECT_FALSE(RunMenu(Script("6", "latin.csv", key::Enter, "y")));
    EXPECT_TRUE(Shows("Imported 1 entry from latin.csv as entry 8.")) << Dump();
    const auto dat = ReadBytes(Path("SAMPLE.DAT"));
    // Seven entries and the new one. ASSERT, because the next lines read the eighth record and
    // would run past the end of a shorter file.
    ASSERT_EQ(dat.size(), 8 * MainPartSize);
    // The eighth record begins after seven whole ones. Its É is now 0x90, the code page 437 byte,
    // so the text was converted and not copied.
    EXPECT_EQ(
        GetText(std::span<const uint8_t>(dat.data() + 7 * MainPartSize, MainPartSize), mainpart::Name).substr(0, 12),
        "JOS\x90 CANSECO");
    // Declined: the refusal stays in view and nothing is imported.
    EXPECT_FALSE(RunMenu(Script("6", "latin.csv", key::Enter, "n")));
    EXPECT_TRUE(Shows("latin.csv line 2 is not UTF-8 (nothing was imported); try --encoding")) << Dump();
    EXPECT_EQ(std::filesystem::file_size(Path("SAMPLE.DAT")), 8 * MainPartSize);
}

TEST_F(ExchangeScreens, ReplacingAFileIsAskedFirstAndTheCatalogsOwnFilesNever) {
    WriteText(Path("SAMPLE.csv"), "kept");
    Start();
    // Stops at the question. The file must still hold its old text when the n of the next run is
    // given.
    EXPECT_FALSE(RunMenu(Script("5", key::Enter)));
    EXPECT_TRUE(Shows("SAMPLE.csv exists. Replace it (Y/N)?")) << Dump();
    EXPECT_FALSE(RunMenu(Script("5", key::Enter, "n")));
    EXPECT_EQ(ReadString(Path("SAMPLE.csv")), "kept");
    // Two answers: y replaces the file, and n then belongs to the question about a spreadsheet.
    EXPECT_FALSE(RunMenu(Script("5", key::Enter, "y", "n")));
    EXPECT_TRUE(Shows("Exported 7 entries to SAMPLE.csv.")) << Dump();
    EXPECT_EQ(ReadString(Path("SAMPLE.csv")).substr(0, 12), "ENTRY,STATUS");

    const auto catalog = ReadBytes(Path("SAMPLE.DAT"));
    // The export and the backup are the two items here that write to a name the user types.
    // Neither may offer to replace a catalog file.
    for (const char* item : {"5", "7"}) {
        EXPECT_FALSE(RunMenu(Script(item, "SAMPLE.DAT", key::Enter)));
        EXPECT_TRUE(Shows("SAMPLE.DAT is one of the catalog's own files; choose another name.")) << item << Dump();
        EXPECT_EQ(ReadBytes(Path("SAMPLE.DAT")), catalog) << item;
    }
}

TEST_F(ExchangeScreens, ASecondBackupOfTheDayIsOfferedANameOfItsOwn) {
    Start();
    EXPECT_FALSE(RunMenu(Script("7", key::Enter)));
    ASSERT_TRUE(Shows("Saved SAMPLE.DAT")) << Dump();
    // The offered name is taken from the prompt on the screen, between the brackets, because the
    // test does not know it beforehand. For [A.BAK] with the bracket at 12 and its partner at 18,
    // the name starts at 13 and is 5 long.
    const std::string prompt = Row(8);
    const std::string first = prompt.substr(prompt.find('[') + 1, prompt.find(']') - prompt.find('[') - 1);
    ASSERT_TRUE(std::filesystem::exists(Path(first))) << first << Dump();
    const auto bytes = ReadBytes(Path(first));
    EXPECT_FALSE(RunMenu(Script("7", key::Enter)));
    // Takes off the four characters of .BAK and puts the number before the extension: A.BAK
    // becomes A-2.BAK.
    const std::string second = first.substr(0, first.size() - 4) + "-2.BAK";
    EXPECT_TRUE(Shows("Backup file [" + second + "]:")) << Dump();
    EXPECT_TRUE(std::filesystem::exists(Path(second))) << Dump();
    // The second backup must leave the first as it was, so its bytes are compared and not only its
    // presence.
    EXPECT_EQ(ReadBytes(Path(first)), bytes);
}

TEST_F(ExchangeScreens, F10AtAFileNamePromptGoesBackToTheMenuWithNothingChosen) {
    // F10 is Escape with an Enter behind it: the Enter must not start the
    // item again from the menu.
    Start();
    // The four items that begin by asking for a file name.
    for (const char* item : {"5", "6", "7", "8"}) {
        EXPECT_FALSE(RunMenu(Script(item, F10())));
        // Nothing is left in the script, so the Enter was used up as well. The next line then
        // shows that it chose nothing.
        EXPECT_EQ(term.Remaining(), 0u);
        EXPECT_NE(Row(18).find("Select a function:"), std::string::npos) << item << Dump();
    }
    EXPECT_FALSE(std::filesystem::exists(Path("SAMPLE.csv")));
}

TEST_F(ExchangeScreens, EscapeStopsALongExportAndLeavesNoFile) {
    // Ten thousand entries make the export long enough for the Escape to be noticed while it is
    // still running.
    std::vector<TestEntry> many(10000, TestEntry{{{fld::Name, "SAME"}}});
    WriteCatalog(dir.Path(), LevelCodeCollector, many, {}, "BIG");
    Start();
    // The n starts the export, and the Escape behind it is meant for the export itself, not for a
    // question.
    EXPECT_FALSE(RunMenu(Script("5", "big.csv", key::Enter, "n", Ahead(key::Char(key::Escape)))));
    EXPECT_TRUE(Shows("Export stopped; no file was written.")) << Dump();
    // A partly written file would look like a complete export, so none may remain.
    EXPECT_FALSE(std::filesystem::exists(Path("big.csv")));
}

TEST_F(ExchangeScreens, ImportListsWhatItChanged) {
    WriteText(Path("in.csv"), "NAME,CLUB,SHOE SIZE\r\nNEW ONE,REDS,9\r\n");
    Start();
    EXPECT_FALSE(RunMenu(Script("6", "in.csv", key::Enter)));
    EXPECT_TRUE(Shows("Imported 1 entry from in.csv as entry 8.")) << Dump();
    // Columns are counted from 1. The unknown one is left out and reported, while the rest of the
    // row is still imported.
    EXPECT_TRUE(Shows("column 3 (\"SHOE SIZE\"): not a field of this catalog; ignored")) << Dump();
    EXPECT_EQ(std::filesystem::file_size(Path("SAMPLE.DAT")), 8 * MainPartSize);
}

TEST_F(ExchangeScreens, RestoreAsksFirstAndDoesNothingOnNo) {
    Start();
    EXPECT_FALSE(RunMenu(Script("7", "saved.bak", key::Enter)));
    ASSERT_TRUE(Shows("Saved SAMPLE.DAT (5 active entries, 4 files) to saved.bak.")) << Dump();
    // Replaces the catalog with one of another level and a single entry, so that a restore can be
    // told from no restore.
    WriteCatalog(dir.Path(), LevelCodeCollector, {{{{fld::Name, "OTHER"}}}}, {}, "SAMPLE");
    const auto before = ReadBytes(Path("SAMPLE.DAT"));

    EXPECT_FALSE(RunMenu(Script("8", "saved.bak", key::Enter, "n")));
    EXPECT_TRUE(Shows("Nothing was restored.")) << Dump();
    EXPECT_EQ(ReadBytes(Path("SAMPLE.DAT")), before);

    // Stops at the question, so the description of the backup and of what it would replace can be
    // read.
    EXPECT_FALSE(RunMenu(Script("8", "saved.bak", key::Enter)));
    EXPECT_TRUE(Shows("The backup holds the catalog SAMPLE.DAT (INVESTOR, 7 entries, 5 active)")) << Dump();
    // Every file it replaces is named (the line wraps at 79 columns).
    EXPECT_TRUE(Shows("It replaces CARDCAT.BMS, SAMPLE.DAT, SAMPLE.DA2 and SAMPLE.MDR here (SAMPLE now")) << Dump();
    EXPECT_TRUE(Shows("has 1 entry, 1 active); what it replaces is kept in a dated backup first.")) << Dump();
    EXPECT_TRUE(Shows("Restore it (Y/N)?")) << Dump();
    EXPECT_FALSE(RunMenu(Script("8", "saved.bak", key::Enter, "y")));
    EXPECT_TRUE(Shows("Restored SAMPLE (5 active entries)")) << Dump();
    // All seven records come back, not only the five active ones.
    EXPECT_EQ(std::filesystem::file_size(Path("SAMPLE.DAT")), 7 * MainPartSize);
    // The menu again: the level of the restored catalog.
    EXPECT_FALSE(RunMenu({}));
    EXPECT_NE(Row(2).find("LEVEL: INVESTOR"), std::string::npos) << Dump();
}

TEST_F(ExchangeScreens, RestoreSaysWhenTheCatalogInUseAndTheIndexSwitchChange) {
    // A backup of VINTAGE with the index on, restored where SAMPLE is in use
    // with the index off.
    TempDir other;
    WriteCatalog(other.Path(), LevelCodeCollector, {{{{fld::Name, "OLD"}}}}, {}, "VINTAGE", true);
    // The backup is written directly, not through the menu, since the menu works on the catalog in
    // `dir` and VINTAGE lies in another folder.
    ASSERT_TRUE(exchange::WriteBackup(Load(other.Path()), dir / "v.bak").Ok());
    Start();
    // The question is never answered, so the test covers only what is announced before a restore.
    EXPECT_FALSE(RunMenu(Script("8", "v.bak", key::Enter)));
    // The settings file is the only one named, because no file of VINTAGE is here yet to be
    // replaced.
    EXPECT_TRUE(Shows("It replaces CARDCAT.BMS here; what it replaces is kept in a dated backup first.")) << Dump();
    EXPECT_TRUE(Shows("There is no catalog VINTAGE.DAT here yet.")) << Dump();
    EXPECT_TRUE(Shows("The catalog in use changes from SAMPLE to VINTAGE.")) << Dump();
    EXPECT_TRUE(Shows("The index switch changes from off to on.")) << Dump();
    EXPECT_TRUE(Shows("The index files VINTAG01.NDX to VINTAG03.NDX are then rebuilt.")) << Dump();
    EXPECT_TRUE(Shows("Restore it (Y/N)?")) << Dump();
}

TEST_F(ExchangeScreens, DuplicatesAreListedAndWrittenToAReportFile) {
    using namespace fld;
    // The first and third entries differ in case and in value but count as the same card, since
    // neither difference matters for the comparison. ALAN stands between them, so the two need not
    // be neighbours.
    WriteCatalog(dir.Path(), LevelCodeInvestor,
                 {{{{Name, "BOB"}, {Company, "C"}, {Number, "2"}, {Year, "1956"}, {Value, "12"}}},
                  {{{Name, "ALAN"}}},
                  {{{Name, "Bob"}, {Company, "c"}, {Number, "2"}, {Year, "1956"}, {Value, "3"}}}},
                 {}, "SAMPLE");
    Start();
    EXPECT_FALSE(RunMenu("9"));
    // The spaces at the end are part of the expected text: they show that nothing follows the
    // year.
    EXPECT_EQ(Row(6).substr(0, 21), "BOB - C - 2 - 1956   ") << Dump();
    // The numbers are those of the entries in the catalog, 1 and 3, each with its own value.
    EXPECT_EQ(Row(7).substr(0, 20), "    #1 $12  #3 $3   ") << Dump();
    // F2 in the list asks for a report name. It is given without an extension, and the file gets
    // .DOC.
    EXPECT_FALSE(RunMenu(Script("9", key::F2, "DUPS", key::Enter)));
    EXPECT_TRUE(Shows("The report is in DUPS.DOC.")) << Dump();
    EXPECT_NE(ReadString(Path("DUPS.DOC")).find("CARD 1 OF 1: ENTERED 2 TIMES"), std::string::npos);
    // A name with an extension of its own is refused, and the message stays in view.
    EXPECT_FALSE(RunMenu(Script("9", key::F2, "NO.GOOD", key::Enter)));
    EXPECT_TRUE(Shows("Not a report file name")) << Dump();
    EXPECT_FALSE(RunMenu(Script("9", key::Char(key::Escape))));
    EXPECT_TRUE(Shows("Select a function:")) << Dump();
}

}  // namespace
}  // namespace cardcat::test
