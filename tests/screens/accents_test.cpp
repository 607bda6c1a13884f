// Letters and symbols of code page 437 above 127 (é, ü, ñ, ½ ... and the
// filler's own code 177) in an entry: kept through the edit screen, the copy
// on the entry screen and the field editor's Delete and Insert, and written
// into reports as stored. Control codes, DEL and 255 still show as spaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Flow.h"
#include "support/FormFiles.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::Flow;
using test::MainOf;

// JOSÉ MÜLLER of PEÑA, a note with ½ and the filler's code, 12.50 in cents.
const std::string kName = "JOS\x82 M\x81LLER";
const std::string kCompany =
    "PE\xA4"
    "A";
const std::string kNote =
    "1\xAB"
    " PRICE \xB1 \xE1";  // 1½ PRICE ▒ ß

MainPart AccentedEntry() { return test::MakeMain({kName, kCompany, "7", "1954", kNote, "12.50", StatusActive}); }

void WriteCatalog(Flow& f) {
    f.WriteFile("CARDS.MDR", test::MasterFileBytes(LevelCodeCollector, 1));
    const MainPart rec = AccentedEntry();
    f.WriteFile("CARDS.DAT", std::vector<uint8_t>(rec.begin(), rec.end()));
}

std::string Doc(const Flow& f, const std::string& name) {
    const std::vector<uint8_t> b = f.FileBytes(name);
    return {b.begin(), b.end()};
}

TEST(Accents, SurviveEditCopyAndADiskReportByteForByte) {
    Flow f;
    WriteCatalog(f);
    const std::vector<uint8_t> before = f.FileBytes("CARDS.DAT");

    // The edit screen shows the letters as stored and saves them unchanged.
    f.Run(Script("2", "1", key::Enter));
    EXPECT_AT(f, 4, 7, kName);
    EXPECT_AT(f, 6, 10, kCompany);
    EXPECT_AT(f, 12, 7, kNote);
    f.Run(Script("2", "1", key::Enter, key::F5, key::Escape));
    EXPECT_EQ(f.FileBytes("CARDS.DAT"), before);

    // A copy on the entry screen, saved as entry 2, is the same entry.
    f.Run(Script("1", key::F3, key::Enter, key::F5, key::Escape));
    const std::vector<uint8_t> after = f.FileBytes("CARDS.DAT");
    ASSERT_EQ(after.size(), 2 * MainPartSize);
    EXPECT_EQ(MainOf(after, 1), AccentedEntry());
    EXPECT_EQ(MainOf(after, 2), AccentedEntry());

    // Both in a DISK report, as stored.
    f.Run(Script("3", key::F2, key::F2, key::F2, "JOS", key::F6, "ACC", key::Enter));
    ASSERT_EQ(f.At(18, 48, 22), "NO OTHER MATCHES FOUND") << f.Dump();
    const std::string doc = Doc(f, "ACC.DOC");
    const std::string line =
        test::Padded(kName, 30) + " - " + test::Padded(kCompany, 20) + " - " + test::Padded("7", 8) + " - 1954  \r\n";
    const std::string note = "       NOTE: " + test::Padded(kNote, 25) + "\r\n";
    size_t first = doc.find(line);
    ASSERT_NE(first, std::string::npos) << doc;
    EXPECT_NE(doc.find(line, first + 1), std::string::npos) << doc;
    EXPECT_NE(doc.find(note), std::string::npos) << doc;
    EXPECT_NE(doc.find("TOTAL VALUE: $      25.00"), std::string::npos) << doc;
}

TEST(Accents, DeleteAndInsertKeepTheFieldsOwnFillerCodeAndLetters) {
    Flow f;
    WriteCatalog(f);
    // NOTE is "1½ PRICE ▒ ß": Del on its first column pulls the rest left,
    // the field's own ▒ included; Ins then puts an ü in front again.
    const KeySeq ToNote =
        Script(key::Scan(key::Down), key::Scan(key::Down), key::Scan(key::Down), key::Scan(key::Down));
    f.Run(Script("2", "1", key::Enter, ToNote, key::Scan(key::Del), key::Scan(key::Ins), "\x81", key::Enter, key::F5,
                 key::Escape));
    const std::string note = test::Field(MainOf(f.FileBytes("CARDS.DAT"), 1), mainpart::Note);
    EXPECT_EQ(note, test::Padded("\x81\xAB"
                                 " PRICE \xB1 \xE1",
                                 25));
    EXPECT_EQ(test::Field(MainOf(f.FileBytes("CARDS.DAT"), 1), mainpart::Name), test::Padded(kName, 30));
}

TEST(Accents, ControlCodesDelAnd255StillShowAsSpaces) {
    Flow f;
    MainPart rec = AccentedEntry();
    rec[mainpart::Year.offset] = 7;        // a bell
    rec[mainpart::Year.offset + 1] = 127;  // DEL
    rec[mainpart::Year.offset + 2] = 255;  // the code page's blank
    rec[mainpart::Year.offset + 3] = 0;    // a zero byte
    f.WriteFile("CARDS.MDR", test::MasterFileBytes(LevelCodeCollector, 1));
    f.WriteFile("CARDS.DAT", std::vector<uint8_t>(rec.begin(), rec.end()));
    f.Run(Script("2", "1", key::Enter));
    EXPECT_AT(f, 10, 7, "      ");
    EXPECT_EQ(f.app->form.FieldText[10], "      ");
    EXPECT_EQ(f.app->screen.Bells(), 0u);
    EXPECT_EQ(f.app->form.FieldText[4], test::Padded(kName, 30));
}

}  // namespace
}  // namespace cardcat
