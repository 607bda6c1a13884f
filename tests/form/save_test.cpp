// Saving the form: composing the parts, the entry numbers and what follows.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "form/FieldEditor.h"
#include "form/Save.h"
#include "paint/Painter.h"
#include "support/Flow.h"
#include "support/FormFiles.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::Field;
using test::Flow;
using test::FormFixture;
using test::MainOf;
using test::MakeMain;
using test::Padded;

// The names of everything in the directory. A set makes the comparison independent of the order in
// which the directory is read, and an unexpected file fails it as surely as a lacking one.
std::set<std::string> FilesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(SaveFlow, AnEmptyFormAtCollectorIsAnEntryOfBlanksAndTheNextNumberIsOffered) {
    Flow f;
    EXPECT_FALSE(f.Run(Script("1", key::F5)));
    const auto dat = f.FileBytes("CARDS.DAT");
    // One record exactly. The test stops here otherwise, since the checks below take record 1 out
    // of these bytes.
    ASSERT_EQ(dat.size(), MainPartSize);
    const MainPart rec = MainOf(dat, 1);
    // The text fields take 30 + 20 + 8 + 6 + 25 + 8 = 97 bytes and the reserved ones 5, which
    // makes the 102 bytes checked here. Blank fields are spaces, but the reserved bytes are zero.
    for (size_t i = 0; i < 102; ++i) {
        const bool reserved = i >= 34 && i <= 38;
        EXPECT_EQ(rec[i], reserved ? 0 : ' ') << "byte " << i;
    }
    EXPECT_EQ(GetWord(rec, mainpart::Status.offset), StatusActive);
    EXPECT_EQ(f.At(1, 60, 18), " ENTRY:          2");
    EXPECT_EQ(f.At(4, 7, 30), std::string(30, '\xB1'));  // empty form again
    EXPECT_EQ(f.app->form.CursorRow, 4);
    EXPECT_EQ(f.app->form.CursorCol, 7);
    // LastSavedEntry is the saved number; no other part and no index file.
    EXPECT_DOUBLE_EQ(test::LastSavedEntryOf(f.FileBytes("CARDS.MDR")), 1.0);
    // The exact set also shows that no journal is left behind after a save that worked.
    EXPECT_EQ(FilesIn(f.dir.Path()), (std::set<std::string>{"CARDCAT.BMS", "CARDS.DAT", "CARDS.MDR"}));
}

TEST(SaveFlow, FieldsAreStoredAsTypedAndASkippedColumnIsJoined) {
    Flow f;
    const KeySeq right = key::Scan(key::Right);
    // Right passes over one COMPANY cell between Z and Y, and the second Enter in a row leaves
    // NUMBER untouched. The two codes typed into NOTE are a control byte and B1, the code that the
    // empty form shows as its filler.
    EXPECT_FALSE(f.Run(Script("1", "abc", key::Enter, "Z", right, "Y", key::Enter, key::Enter, "52", key::Enter,
                              key::Char(1), key::Char(177), key::Enter, "12.50", key::F5)));
    const MainPart rec = MainOf(f.FileBytes("CARDS.DAT"), 1);
    EXPECT_EQ(Field(rec, mainpart::Name), Padded("abc", 30));
    EXPECT_EQ(Field(rec, mainpart::Company), Padded("ZY", 20));
    EXPECT_EQ(Field(rec, mainpart::Number), Padded("", 8));
    EXPECT_EQ(Field(rec, mainpart::Year), Padded("52", 6));
    // A typed B1 is kept as a character although it looks like an empty cell on the screen, so the
    // save must work from the grid and not from what is displayed.
    EXPECT_EQ(Field(rec, mainpart::Note), Padded("\x01\xB1", 25));
    EXPECT_EQ(Field(rec, mainpart::Value), Padded("12.50", 8));
}

TEST(SaveFlow, AtDetailF5OnPage3WritesAllThreePartsUnderOneNumber) {
    Flow f;
    f.CopySample("detail");
    const KeySeq pgDn = key::Scan(key::PgDn);
    // Five Downs lead from TEAM, the first field of page 2, to the sixth, where RC is typed. The
    // save is then started from page 3 and must still gather the cells of pages 1 and 2.
    EXPECT_FALSE(
        f.Run(Script("1", "FRANK FOX", pgDn, "TEAM X", key::Scan(key::Down), key::Scan(key::Down), key::Scan(key::Down),
                     key::Scan(key::Down), key::Scan(key::Down), "RC", pgDn, "SHELF", key::F5)));
    const auto dat = f.FileBytes("SAMPLE.DAT"), da2 = f.FileBytes("SAMPLE.DA2"), da3 = f.FileBytes("SAMPLE.DA3");
    // The sample holds seven entries, so the new one is record 8 in each of the three files. A
    // part written under another number would give its file a different size or leave record 8
    // wrong.
    ASSERT_EQ(dat.size(), 8 * MainPartSize);
    ASSERT_EQ(da2.size(), 8 * InvestorPartSize);
    ASSERT_EQ(da3.size(), 8 * DetailPartSize);
    EXPECT_EQ(Field(MainOf(dat, 8), mainpart::Name), Padded("FRANK FOX", 30));
    const InvestorPart inv = test::InvestorOf(da2, 8);
    EXPECT_EQ(Field(inv, investorpart::Team), Padded("TEAM X", 25));
    EXPECT_EQ(Field(inv, investorpart::Rookie), Padded("RC", 10));  // sixth on the screen, last in the record
    // UPDATE is as wide as ROOKIE, so a mix-up of screen order and record order could put RC here
    // without any change in length.
    EXPECT_EQ(Field(inv, investorpart::Update), Padded("", 10));
    EXPECT_EQ(GetWord(inv, investorpart::Status.offset), StatusActive);
    const DetailPart det = test::DetailOf(da3, 8);
    EXPECT_EQ(Field(det, detailpart::Location), Padded("SHELF", 20));
    EXPECT_EQ(GetWord(det, detailpart::Status.offset), StatusActive);
    // One step on, back on page 1 of an empty form.
    EXPECT_EQ(f.app->form.CurrentEntry, 9);
    EXPECT_EQ(f.app->screen.VisualPage(), 1);
    EXPECT_EQ(f.At(1, 60, 18), " ENTRY:          9");
    // These two cells ranges held TEAM of page 2 and LOCATION of page 3. Text left in them would
    // go into the next entry unseen, because only page 1 is on the screen.
    EXPECT_EQ(f.app->form.grid.Join(1, 7, 31), "");
    EXPECT_EQ(f.app->form.grid.Join(19, 11, 30), "");
    EXPECT_DOUBLE_EQ(test::LastSavedEntryOf(f.FileBytes("SAMPLE.MDR")), 8.0);
}

TEST(SaveFlow, EachLevelWritesOnlyItsParts) {
    Flow f;
    f.CopySample("investor");
    EXPECT_FALSE(f.Run(Script("1", "A", key::F5)));
    EXPECT_EQ(f.FileBytes("SAMPLE.DAT").size(), 8 * MainPartSize);
    EXPECT_EQ(f.FileBytes("SAMPLE.DA2").size(), 8 * InvestorPartSize);
    EXPECT_FALSE(f.Exists("SAMPLE.DA3"));
    EXPECT_EQ(f.app->form.CurrentEntry, 9);
}

TEST(SaveFlow, ACopiedEntryIsStoredAsReadWithItsControlBytesAsSpaces) {
    Flow f;
    f.CopySample("collector");
    auto dat = f.FileBytes("SAMPLE.DAT");
    // NAME starts at byte 72 of the record, so this is its fourth character.
    dat[72 + 3] = 7;  // entry 1's NAME: a control byte
    dat[34] = 'R';    // and its reserved bytes
    dat[38] = 'Z';
    f.WriteFile("SAMPLE.DAT", dat);
    EXPECT_FALSE(f.Run(Script("1", key::F3, "1", key::Enter, key::F5)));
    const auto after = f.FileBytes("SAMPLE.DAT");
    // The expected record starts as a copy of the source, with just the control byte and the
    // reserved bytes changed. Comparing whole records then covers the other fields and the status
    // too.
    MainPart expected = MainOf(dat, 1);
    expected[72 + 3] = ' ';
    for (size_t i = 34; i <= 38; ++i) expected[i] = 0;  // a new entry's reserved bytes
    EXPECT_EQ(MainOf(after, 8), expected);
    EXPECT_EQ(MainOf(after, 1), MainOf(dat, 1));  // the source is never written
}

// The save on its own, in the modes of the other screens.
struct SaveCase {
    // The number of the ScreenMode the save runs in, the entry that should be current afterwards
    // when entry 3 is saved, and the step the caller is told to take next.
    int mode;
    int64_t entryAfter;
    AfterSave next;
};

TEST(SaveForm, AdvancesTheEntryOnlyOnTheEntryAndEditScreens) {
    const SaveCase cases[] = {
        {0, 4, AfterSave::EntryRestart},    {1, 4, AfterSave::AskEntryNumber}, {6, 3, AfterSave::ShowSavedEntry},
        {7, 3, AfterSave::ContinueListing}, {8, 3, AfterSave::ShowSavedEntry},
    };
    for (int16_t level : {LevelCodeCollector, LevelCodeInvestor, LevelCodeDetail}) {
        // Each pair of level and mode gets its own fixture, so no file or form state carries over
        // from one save to the next.
        for (const SaveCase& c : cases) {
            FormFixture f(level);
            MainPart shown = MakeMain({"OLD NAME", "CO", "1", "1999", "", "5", StatusDeleted});
            // Bytes 34 to 38 become "abcde", which makes it visible whether a save keeps the
            // reserved bytes or clears them.
            for (size_t i = 34; i <= 38; ++i) shown[i] = static_cast<uint8_t>('a' + i - 34);
            f.WriteMain(3, shown);
            f.app.form.ScreenMode = static_cast<ScreenMode>(c.mode);
            LoadEntry(f.app, 3);
            // Only one cell changes after loading, so "OLD NAME" must come out as "NLD NAME", with
            // the other cells as they were loaded.
            f.app.form.grid.Set(4, 7, 'N');  // NAME now starts with N
            // Page 2 is made current and the pages are marked as painted, so that the reset to
            // page 1 with nothing painted can be seen after the save.
            f.app.form.CurrentPage = 2;
            f.app.form.PagePainted = {false, true, true, true};

            EXPECT_EQ(SaveForm(f.app), c.next) << "mode " << c.mode;
            const std::string where = "mode " + std::to_string(c.mode) + " level " + std::to_string(level);
            EXPECT_EQ(f.app.form.CurrentEntry, c.entryAfter) << where;
            const MainPart rec = MainOf(f.FileBytes("CARDS.DAT"), 3);
            EXPECT_EQ(Field(rec, mainpart::Name), Padded("NLD NAME", 30)) << where;
            EXPECT_EQ(GetWord(rec, mainpart::Status.offset), StatusActive) << where;  // a deleted entry is active again
            // A new entry's reserved bytes are zero; a shown entry keeps its own.
            EXPECT_EQ(Field(rec, mainpart::Reserved), c.mode == 0 ? std::string(5, '\0') : "abcde") << where;
            EXPECT_EQ(f.app.form.CurrentPage, 1) << where;
            EXPECT_EQ(f.app.form.PagePainted, (std::array<bool, 4>{})) << where;
            EXPECT_EQ(f.app.form.grid.Join(4, 7, 36), "") << where;
            EXPECT_EQ(f.At(1, 25, 1, 46), "   SAVING ENTRY " + std::string(30, ' ')) << where;
            // Saving entry 3 into a part file with no earlier records makes it three records long,
            // since a record's place follows from its entry number. At a level without the part
            // the size is 0.
            EXPECT_EQ(f.FileBytes("CARDS.DA2").size(), level >= LevelCodeInvestor ? 3 * InvestorPartSize : 0) << where;
            EXPECT_EQ(f.FileBytes("CARDS.DA3").size(), level >= LevelCodeDetail ? 3 * DetailPartSize : 0) << where;
            // Only the entry screen records LastSavedEntry.
            EXPECT_EQ(f.FileBytes("CARDS.MDR").empty(), c.mode != 0) << where;
        }
    }
}

TEST(SaveForm, AFailedWriteTakesTheWholeSaveBackBeforeTheTrapIsTold) {
    // MDR (LastSavedEntry), DAT, then the DA2 write fails: the master file
    // and the DAT record are as they were when the trap is called.
    FormFixture f(LevelCodeInvestor);
    f.app.form.CurrentEntry = 5;
    f.app.form.grid.Set(4, 7, 'X');
    // The third write fails with error 61. On the entry screen the master file is written first,
    // so the third write is the one to DA2.
    f.app.faults.FailWrite(3, 61);
    std::vector<uint8_t> datAtTrap, mdrAtTrap;
    auto trap = f.app.trap.handler;
    // The wrapper copies the files at the moment the trap is called and then passes the error to
    // the fixture's own handler, which throws. Checks made only after the throw could not tell
    // whether the files were restored before the trap or later.
    f.app.trap.handler = [&](int e) {
        datAtTrap = f.FileBytes("CARDS.DAT");
        mdrAtTrap = f.FileBytes("CARDS.MDR");
        trap(e);
    };
    EXPECT_THROW(SaveForm(f.app), test::Trapped);
    EXPECT_EQ(f.errors, std::vector<int>{61});
    EXPECT_TRUE(datAtTrap.empty());
    EXPECT_TRUE(mdrAtTrap.empty());
    EXPECT_TRUE(f.FileBytes("CARDS.DAT").empty());
    EXPECT_TRUE(f.FileBytes("CARDS.DA2").empty());
    EXPECT_TRUE(f.FileBytes("CARDS.MDR").empty());
    // The journal must be gone as well once the save has been taken back.
    EXPECT_FALSE(f.Exists("CARDS.JNL"));
    EXPECT_EQ(f.app.form.CurrentEntry, 5);  // not advanced: there is no entry
    // The value in memory goes back along with the file: it is not the 5 that this save was
    // recording.
    EXPECT_FLOAT_EQ(f.app.catalog.LastSavedEntry, 1.0f);
    EXPECT_EQ(f.app.form.grid.Join(4, 7, 36), "X");  // what was typed is still on the form
}

TEST(SaveForm, AWriteThatFailsPartWayLeavesTheEntryAsItWasAndTheNextSaveIsWhole) {
    // At DETAIL the DA3 write of an edited entry 2 fails with part of its
    // record down, as on a disk that fills up during the write.
    FormFixture f(LevelCodeDetail);
    f.app.form.CurrentEntry = 1;
    // Each successful save empties the grid and moves on by one entry, so the next lines need only
    // set the cells of entry 2.
    f.app.form.grid.Set(4, 7, 'A');
    SaveForm(f.app);
    f.app.form.grid.Set(4, 7, 'B');
    f.app.form.grid.Set(19, 11, 'L');
    SaveForm(f.app);
    // All four files with both entries in them, the state that the failed save must bring back
    // byte for byte.
    const auto dat = f.FileBytes("CARDS.DAT"), da2 = f.FileBytes("CARDS.DA2"), da3 = f.FileBytes("CARDS.DA3"),
               mdr = f.FileBytes("CARDS.MDR");

    // On the edit screen LastSavedEntry is not written, so the writes are DAT, DA2, DA3 and the
    // third is the one to DA3. On the entry screen the same count would hit DA2.
    f.app.form.ScreenMode = ScreenMode::Edit;
    f.app.form.CurrentEntry = 2;
    LoadEntry(f.app, 2);
    f.app.form.grid.Set(4, 7, 'C');
    f.app.form.grid.Set(19, 11, 'M');
    f.app.faults.FailWrite(3, 61, 16);  // DAT, DA2, then DA3 after 16 bytes
    EXPECT_THROW(SaveForm(f.app), test::Trapped);
    EXPECT_EQ(f.errors, std::vector<int>{61});
    // DAT and DA2 had been written in full before the failure, so they have to be put back too,
    // not just the file whose write broke off.
    EXPECT_EQ(f.FileBytes("CARDS.DAT"), dat);
    EXPECT_EQ(f.FileBytes("CARDS.DA2"), da2);
    EXPECT_EQ(f.FileBytes("CARDS.DA3"), da3);
    EXPECT_EQ(f.FileBytes("CARDS.MDR"), mdr);
    EXPECT_FALSE(f.Exists("CARDS.JNL"));

    // The same save again once there is room is whole in every file.
    f.app.form.CurrentEntry = 2;
    // Nothing is typed again: the failed save left C and M in the grid, and this save stores them.
    SaveForm(f.app);
    // Still two records, so the entry was replaced in its place and the broken write left no extra
    // bytes at the end.
    EXPECT_EQ(f.FileBytes("CARDS.DA3").size(), 2 * DetailPartSize);
    EXPECT_EQ(Field(MainOf(f.FileBytes("CARDS.DAT"), 2), mainpart::Name), Padded("C", 30));
    EXPECT_EQ(Field(test::DetailOf(f.FileBytes("CARDS.DA3"), 2), detailpart::Location), Padded("M", 20));
    EXPECT_EQ(Field(MainOf(f.FileBytes("CARDS.DAT"), 1), mainpart::Name), Padded("A", 30));
    EXPECT_EQ(f.app.form.CurrentEntry, 3);
}

TEST(SaveForm, AtDetailReopensTheDetailFileAfterTheMasterFile) {
    FormFixture f(LevelCodeDetail);
    // A save that wrote the detail part without opening its file again would put the record into
    // the master file, which this handle holds.
    f.app.OpenMasterFile();  // the shared handle holds the master file
    f.app.form.CurrentEntry = 1;
    f.app.form.grid.Set(19, 11, 'L');
    SaveForm(f.app);
    EXPECT_EQ(Field(test::DetailOf(f.FileBytes("CARDS.DA3"), 1), detailpart::Location), Padded("L", 20));
    // Five master records, so the detail record has not made the master file longer.
    EXPECT_EQ(f.FileBytes("CARDS.MDR").size(), 5 * MasterRecordSize);
}

TEST(ComposePart, FillsEveryFieldOfThePageAndTheStatus) {
    FieldGrid grid;
    // Columns 8 to 47 are the 40 cells of OTHER. Each holds the last digit of its column number,
    // so the text runs from 8 to 7 and a shift by one cell would show.
    for (int c = 8; c <= 47; ++c) grid.Set(5, c, static_cast<uint8_t>('0' + c % 10));  // OTHER, full
    InvestorPart rec;
    // EE is neither a blank nor a digit typed above, so a byte that ComposePart fails to fill
    // stands out in the loop below.
    rec.fill(0xEE);
    ComposePart(grid, 2, rec);
    for (size_t i = 0; i < InvestorPartSize; ++i) EXPECT_NE(rec[i], 0xEE) << "byte " << i;
    EXPECT_EQ(Field(rec, investorpart::Other), "8901234567890123456789012345678901234567");
    // TEAM had no cells set, and an empty field must become blanks over its whole width.
    EXPECT_EQ(Field(rec, investorpart::Team), std::string(25, ' '));
    EXPECT_EQ(GetWord(rec, investorpart::Status.offset), StatusActive);
}

}  // namespace
}  // namespace cardcat
