/*
 * Checks the CSV export and import by what they leave on disk. A typical test writes a catalog
 * into a temporary folder, loads it, runs ExportCsv or ImportCsv, and compares the raw record
 * files or the CSV text with exact bytes. Tests of refused, failed or stopped runs take a snapshot
 * of the folder once the input is in place, and expect the same snapshot afterwards. The round
 * trips share AwkwardEntries and kLabels, and need the same level and labels on both sides,
 * because the headings come from them. ExportColumns, FieldToUtf8 and PriceValue are also called
 * directly.
 */
#include "exchange/Csv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "ExchangeFixture.h"

namespace cardcat::test {
namespace {

using exchange::Outcome;

// Entries that exercise the CSV rules: commas, quotes, code page 437
// characters (among them the glyphs of bytes 10 and 13, which must not become
// line breaks), a NAME of the full 30 characters, empty fields, leading
// spaces, a deleted and an empty entry.
std::vector<TestEntry> AwkwardEntries() {
    using namespace fld;
    // The order matters: the test with Python's reader lists the statuses of these six entries by
    // position. The third entry is active with no text, while the fifth has no status either. The
    // literal before "B" is split because a hex escape takes in every hex digit after it, so \x0AB
    // would be one escape.
    return {
        {{{Name, "ALAN \"THE ARM\" ADAMS"},
          {Company, "BLUE, BIRD & CO"},
          {Number, "1"},
          {Year, "1952"},
          {Note, "CREASE, TOP \"LEFT\""},
          {Value, "125.50"},
          {Team, "CAF\x82 S\x84O PAULO"},
          {Other, "\xB0\xB1\xB2 \x01\x02 \xAB \x9B \xFF!"},
          {Hot,
           "A\x0D\x0A"
           "B"},
          {Location, "BOX 1"},
          {Note2, "NOTE, TWO"}}},
        {{{Name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}, {Rookie, "RC"}, {WantedAvail, "AVAIL"}, {Cold, "\"\""}}},
        {{}},
        {{{Name, "DELETED ONE"}, {Value, "3"}}, StatusDeleted},
        {{}, StatusNone},
        {{{Name, "  LEADING SPACES"}, {Value, "1 250"}, {Error, ","}}},
    };
}

// Label 1 heads the NOTE column, 2 the TEAM column and 11 the second note of the DETAIL level. The
// space at the end of "REMARKS " checks that padding does not keep a heading from matching.
const std::map<int, std::string> kLabels{{1, "MEMO"}, {2, "CLUB"}, {11, "REMARKS "}};

// A level that has no second or third record file then compares equal on both sides. A missing
// file and an empty one look the same here.
std::vector<uint8_t> FileOrEmpty(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? ReadBytes(p) : std::vector<uint8_t>{};
}

TEST(CsvRoundTrip, ExportThenImportIntoAnEmptyCatalogGivesTheSameRecordFiles) {
    for (int16_t level : AllLevels) {
        SCOPED_TRACE("level " + std::to_string(level));
        TempDir from, to;
        WriteCatalog(from.Path(), level, AwkwardEntries(), kLabels);
        // The target gets the same labels as the source. A heading such as CLUB finds its field
        // only where the catalog knows that label.
        WriteCatalog(to.Path(), level, {}, kLabels);
        const auto csv = from / "cards.csv";
        auto exported = exchange::ExportCsv(Load(from.Path()), csv);
        ASSERT_TRUE(exported.Ok()) << exported.message;
        // Deleted and empty entries are exported too, so the count is all six and entry numbers
        // keep their places.
        EXPECT_EQ(exported.entries, AwkwardEntries().size());
        auto imported = exchange::ImportCsv(Load(to.Path()), csv);
        ASSERT_TRUE(imported.Ok()) << imported.message;
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list of notes.
        EXPECT_EQ(imported.noteCount, 0u) << imported.notes.front();
        EXPECT_EQ(imported.firstEntry, 1);
        for (const char* ext : {".DAT", ".DA2", ".DA3"})
            EXPECT_EQ(FileOrEmpty(to / (std::string("CARDS") + ext)), FileOrEmpty(from / (std::string("CARDS") + ext)))
                << ext;
        EXPECT_EQ(Load(to.Path()).LastEntry(), static_cast<int64_t>(AwkwardEntries().size()));
    }
}

TEST(CsvRoundTrip, TheSampleCatalogsComeBackByteForByte) {
    for (const char* level : {"collector", "investor", "detail"}) {
        SCOPED_TRACE(level);
        TempDir from, to;
        const std::filesystem::path sample = std::filesystem::path(CARDCAT_FIXTURES) / "samples" / level;
        for (const auto& e : std::filesystem::directory_iterator(sample))
            std::filesystem::copy_file(e.path(), from / e.path().filename().string());
        // The same catalog, emptied: its settings and labels, counter 0.
        std::filesystem::copy_file(from / "CARDCAT.BMS", to / "CARDCAT.BMS");
        auto mdr = ReadBytes(from / "SAMPLE.MDR");
        // Only bytes 2 to 9 are cleared; the rest of the master file stays as the sample has it,
        // so that the comparison at the end can cover the whole file.
        std::fill(mdr.begin() + 2, mdr.begin() + 10, uint8_t{0});
        WriteBytes(to / "SAMPLE.MDR", mdr);

        ASSERT_TRUE(exchange::ExportCsv(Load(from.Path()), from / "s.csv").Ok());
        auto imported = exchange::ImportCsv(Load(to.Path()), from / "s.csv");
        ASSERT_TRUE(imported.Ok()) << imported.message;
        EXPECT_EQ(imported.entries, 7u);
        for (const char* name : {"SAMPLE.DAT", "SAMPLE.DA2", "SAMPLE.DA3"})
            EXPECT_EQ(FileOrEmpty(to / name), FileOrEmpty(from / name)) << name;
        // The import must have counted its seven entries back into the cleared bytes and left the
        // others alone.
        EXPECT_EQ(ReadBytes(to / "SAMPLE.MDR"), ReadBytes(from / "SAMPLE.MDR"));
    }
}

TEST(CsvExport, WritesHeadingsQuotingStatusesAndUtf8AsTheRulesSay) {
    TempDir dir;
    using namespace fld;
    // Status 7 has no name of its own and must come out as the number. The bytes 0x82, 0xB1 and
    // 0x10 are é, a shaded block and a triangle in code page 437, which take two or three bytes
    // each in UTF-8.
    WriteCatalog(dir.Path(), LevelCodeCollector,
                 {{{{Name, "BOB \"BIG\" BAKER"}, {Company, "CARDINAL, INC"}, {Number, "45"}, {Value, "1 250"}}},
                  {{{Name, "CAF\x82"}, {Note, "\xB1 \x10"}, {Value, "12.50"}}, StatusDeleted},
                  {{}, StatusNone},
                  {{{Name, "X"}}, 7}},
                 {{1, "MEMO"}});
    ASSERT_TRUE(exchange::ExportCsv(Load(dir.Path()), dir / "a.csv", {.valueAsNumber = true}).Ok());
    // Only cells that hold a comma or a quote are quoted, with inner quotes doubled; 45 and 1 250
    // stay bare. The number column reads the space in "1 250" as a thousands separator, giving
    // 1250, and writes 12.50 as 12.5.
    EXPECT_EQ(ReadString(dir / "a.csv"),
              "ENTRY,STATUS,NAME,COMPANY,NUMBER,YEAR,MEMO,VALUE,VALUE AS NUMBER\r\n"
              "1,active,\"BOB \"\"BIG\"\" BAKER\",\"CARDINAL, INC\",45,,,1 250,1250\r\n"
              "2,deleted,CAF\xC3\xA9,,,,\xE2\x96\x92 \xE2\x96\xBA,12.50,12.5\r\n"
              "3,empty,,,,,,,\r\n"  // no VALUE: no number
              "4,7,X,,,,,,\r\n");
    EXPECT_EQ(Snapshot(dir.Path()).size(), 4u);  // settings, catalog, master file, a.csv
}

TEST(CsvExport, ALabelThatIsBlankOrHeadsAnotherColumnGivesWayToItsDefault) {
    TempDir dir;
    // Labels 2, 4, 5 and 6 belong to TEAM, OTHER, CONDITION and UPDATE, but each repeats the
    // heading of another column, so the default comes back. Label 9 is all spaces and gives way to
    // SHORT PRINTED. Labels 10 and 11 clash with nothing and are used with their padding removed.
    WriteCatalog(dir.Path(), LevelCodeDetail, {},
                 {{2, "SET "},
                  {4, "ENTRY"},
                  {5, "NAME     "},
                  {6, "HOT   "},
                  {9, std::string(13, ' ')},
                  {10, "WANT"},
                  {11, "  N2    "}});
    std::vector<std::string> headings;
    for (const auto& c : exchange::ExportColumns(Load(dir.Path()), false)) headings.push_back(c.heading);
    EXPECT_EQ(headings,
              (std::vector<std::string>{"ENTRY",        "STATUS", "NAME",  "COMPANY",       "NUMBER", "YEAR",
                                        "NOTE",         "VALUE",  "TEAM",  "SET",           "OTHER",  "CONDITION",
                                        "UPDATE",       "ROOKIE", "ERROR", "SHORT PRINTED", "WANT",   "LOCATION",
                                        "VALUE CHANGE", "HOT",    "COLD",  "NOTE-1",        "N2"}));
}

TEST(CsvImport, MatchesHeadingsCaseBlindAndListsWhatItIgnoresCutsOrReplaces) {
    TempDir dir;
    // The input names one field by its label (club) and another by its default heading (error,
    // although label 8 is FLAW). Both must find their field.
    WriteCatalog(dir.Path(), LevelCodeInvestor, {}, {{2, "CLUB"}, {8, "FLAW"}});
    // The first row covers replaced characters, the second a cut, the third a short row with 3
    // cells for 7 headings, which is accepted with the rest blank. The third NAME is 30 characters
    // and five spaces; losing only spaces earns no note.
    WriteText(dir / "in.csv",
              "name,club,Year,LOCATION,Extra,value,error\n"
              "\xC3\x89LAN \xE2\x9C\x93 SMITH,HARBOR,1952,BOX 1,zzz,12.50,none\n"
              "THIS NAME IS MUCH LONGER THAN THIRTY,,,,,,\n"
              "THIRTY CHARACTERS EXACTLY HERE     ,,19\t52\n");
    auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.entries, 3u);
    const auto dat = ReadBytes(dir / "CARDS.DAT");
    const auto da2 = ReadBytes(dir / "CARDS.DA2");
    ASSERT_EQ(dat.size(), 3 * MainPartSize);
    ASSERT_EQ(da2.size(), 3 * InvestorPartSize);
    // Records are numbered from 1, so record 2 of a file starts one record length in.
    auto text = [](const std::vector<uint8_t>& file, size_t rec, size_t len, FieldPlace p) {
        return GetText(std::span<const uint8_t>(file.data() + (rec - 1) * len, len), p);
    };
    EXPECT_EQ(text(dat, 1, MainPartSize, mainpart::Name), "\x90LAN ? SMITH" + std::string(18, ' '));
    EXPECT_EQ(text(da2, 1, InvestorPartSize, investorpart::Team), "HARBOR" + std::string(19, ' '));
    EXPECT_EQ(text(dat, 1, MainPartSize, mainpart::Value), "12.50   ");
    EXPECT_EQ(text(da2, 1, InvestorPartSize, investorpart::Error), "none" + std::string(26, ' '));
    // The cut falls after 30 of the 36 characters, just before THIRTY, so the stored name ends in
    // a space.
    EXPECT_EQ(text(dat, 2, MainPartSize, mainpart::Name), "THIS NAME IS MUCH LONGER THAN ");
    EXPECT_EQ(text(dat, 3, MainPartSize, mainpart::Name), "THIRTY CHARACTERS EXACTLY HERE");
    EXPECT_EQ(text(dat, 3, MainPartSize, mainpart::Year), "19?52 ");

    std::string notes;
    for (const auto& n : r.notes) notes += n + "\n";
    // Two ignored columns, one replaced check mark, one cut name and one replaced tab make five.
    EXPECT_EQ(r.noteCount, 5u) << notes;
    EXPECT_NE(notes.find("column 4 (\"LOCATION\"): the INVESTOR level has no such field"), std::string::npos) << notes;
    EXPECT_NE(notes.find("column 5 (\"Extra\"): not a field"), std::string::npos) << notes;
    EXPECT_NE(notes.find("line 2, name: U+2713 has no code page 437 form"), std::string::npos) << notes;
    EXPECT_NE(notes.find("line 3, name: cut to 30 characters (it had 36)"), std::string::npos) << notes;
    EXPECT_NE(notes.find("line 4, Year: U+0009"), std::string::npos) << notes;
}

TEST(CsvImport, SeveralCellsWithDoubledQuotesInOneRowKeepTheirOwnText) {
    // Each such cell is unquoted into a buffer of its own column; a later
    // column's buffer must not move an earlier one's text.
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, {}, {});
    // The doubled quotes sit in columns 1, 3 and 5 with a plain cell between, and the last is the
    // longest, so a buffer that grows late would disturb the earlier text.
    WriteText(dir / "in.csv",
              "NAME,COMPANY,NUMBER,YEAR,NOTE\r\n"
              "\"A\"\"1\",X,\"N\"\"2\",1990,\"LONGER \"\"QUOTED\"\" NOTE TEXT\"\r\n");
    auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
    ASSERT_TRUE(r.Ok()) << r.message;
    const auto dat = ReadBytes(dir / "CARDS.DAT");
    ASSERT_EQ(dat.size(), MainPartSize);
    const std::span<const uint8_t> rec(dat.data(), MainPartSize);
    EXPECT_EQ(GetText(rec, mainpart::Name), "A\"1" + std::string(27, ' '));
    EXPECT_EQ(GetText(rec, mainpart::Number), "N\"2" + std::string(5, ' '));
    // The unquoted text is exactly 25 characters, the full width of NOTE, so no padding follows.
    EXPECT_EQ(GetText(rec, mainpart::Note), "LONGER \"QUOTED\" NOTE TEXT");
}

TEST(CsvImport, AppendsAfterTheLastEntryAndPastTakenNumbers) {
    TempDir dir;
    using namespace fld;
    // Entry 4 lies past the counter but is active: the entry screen would
    // step past it, and so does the import.
    WriteCatalog(dir.Path(), LevelCodeCollector,
                 {{{{Name, "ONE"}}}, {{{Name, "TWO"}}}, {{{Name, "THREE"}}}, {{{Name, "FOUR"}}}}, {}, "CARDS", false,
                 3);
    const auto before = ReadBytes(dir / "CARDS.DAT");
    // An empty STATUS cell means active; the second row shows that a named status is kept.
    WriteText(dir / "in.csv", "NAME,STATUS\r\nFIVE,\r\nSIX,deleted\r\n");
    auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
    ASSERT_TRUE(r.Ok()) << r.message;
    // The counter says 3, so entry 4 is the first candidate; it is active, and the import moves on
    // to 5.
    EXPECT_EQ(r.firstEntry, 5);
    const auto after = ReadBytes(dir / "CARDS.DAT");
    ASSERT_EQ(after.size(), 6 * MainPartSize);
    // The four old records must stay byte for byte, the one past the counter included.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(
        GetText(std::span<const uint8_t>(after.data() + 4 * MainPartSize, MainPartSize), mainpart::Name).substr(0, 5),
        "FIVE ");
    EXPECT_EQ(GetWord(std::span<const uint8_t>(after.data() + 4 * MainPartSize, MainPartSize), 102), StatusActive);
    EXPECT_EQ(GetWord(std::span<const uint8_t>(after.data() + 5 * MainPartSize, MainPartSize), 102), StatusDeleted);
    EXPECT_EQ(Load(dir.Path()).LastEntry(), 6);
}

TEST(CsvImport, RefusesAMalformedFileWithItsLineAndChangesNothing) {
    struct Case {
        const char* csv;
        const char* expect;
    } cases[] = {
        {"NAME,COMPANY\r\nA,B\r\n\"OPEN,C\r\nD,E\r\n", "line 3: the quote that opens column 1 is never closed"},
        {"NAME,COMPANY\r\nA,B,C\r\n", "line 2: 3 cells, but only 2 headings"},
        {"NAME,NOTE\r\nA,\"two\r\nlines\"\r\nB,C,D\r\n", "line 4: 3 cells"},
        {"NAME\r\nAB\"C\r\n", "line 2: a quote inside column 1"},
        {"NAME,NOTE\r\nX,\"AB\"C\r\n", "line 2: text after the closing quote of column 2"},
        {"NAME,STATUS\r\nA,\r\nB,lost\r\n", "line 3: the status \"lost\""},
        {"FOO,BAR\r\n1,2\r\n", "line 1: no heading names a field"},
        {"NAME,COMPANY,name\r\n", "line 1: columns 1 and 3 both name name"},
        {"", "is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        TempDir dir;
        WriteCatalog(dir.Path(), LevelCodeInvestor, {{{{fld::Name, "KEPT"}}}});
        WriteText(dir / "in.csv", c.csv);
        const auto before = Snapshot(dir.Path());
        auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
        // Refused stands for input the import does not accept; a disk error gives Failed, as the
        // tests with a FaultPlan show.
        EXPECT_EQ(r.outcome, Outcome::Refused);
        EXPECT_NE(r.message.find(c.expect), std::string::npos) << r.message;
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
}

TEST(CsvImport, AFailedWriteOrOpenLeavesTheCatalogAsItWas) {
    // Fail each write (and each open) in turn until the import gets through.
    for (bool opens : {false, true}) {
        // Counts the runs that failed before one got through. The expected 4 means that each file
        // is opened once and written once, both rows going out together, so a change in how writes
        // are grouped changes this number.
        int failures = 0;
        for (long n = 1;; ++n) {
            SCOPED_TRACE((opens ? "open " : "write ") + std::to_string(n));
            // Each run starts from a fresh catalog, so operation n is the same one every time and
            // nothing is left over from the run before.
            TempDir dir;
            WriteCatalog(dir.Path(), LevelCodeDetail, AwkwardEntries());
            // The master file shorter than a record: its first record is
            // written from scratch and must be cut back.
            WriteText(dir / "in.csv", "NAME,TEAM,HOT\r\nA,B,C\r\nD,E,F\r\n");
            const auto before = Snapshot(dir.Path());
            FaultPlan faults;
            if (opens)
                faults.FailOpen(n, err::DiskFull);
            else
                faults.FailWrite(n, err::DiskFull);
            // Only the import gets the plan, so the writes that set up the folder are not counted.
            // Once n is larger than the number of operations, nothing fails and the loop ends.
            auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv", {}, &faults);
            if (r.Ok()) break;
            ++failures;
            EXPECT_EQ(r.outcome, Outcome::Failed);
            EXPECT_NE(r.message.find("the disk is full (error 61); nothing was imported"), std::string::npos)
                << r.message;
            EXPECT_EQ(Snapshot(dir.Path()), before);
            // Bounds the loop in case the import never succeeds.
            ASSERT_LT(n, 20);
        }
        // Three record files and the master file.
        EXPECT_EQ(failures, 4);
    }
}

TEST(CsvImport, AFailedWriteRemovesTheFilesItCreated) {
    TempDir dir;
    // No master file: a new catalog at the COLLECTOR level.
    WriteEmptyCatalog(dir.Path(), LevelCodeDetail);
    std::filesystem::remove(dir / "CARDS.MDR");
    WriteText(dir / "in.csv", "NAME\r\nA\r\n");
    const auto before = Snapshot(dir.Path());
    FaultPlan faults;
    faults.FailWrite(2, err::DiskFull);  // after the catalog file: the counter
    auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv", {}, &faults);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    // The snapshot is keyed by file name, so a new file left behind shows up as a difference just
    // as a changed one does.
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST(CsvImport, StoppingInEitherPassChangesNothing) {
    std::string csv = "NAME,VALUE\r\n";
    // The file has to be long enough for the progress callback to run in both passes; a few rows
    // might finish before it is asked.
    for (int i = 0; i < 9000; ++i) csv += "CARD " + std::to_string(i) + ",1\r\n";
    for (bool secondPass : {false, true}) {
        SCOPED_TRACE(secondPass ? "writing" : "reading");
        TempDir dir;
        WriteCatalog(dir.Path(), LevelCodeInvestor, AwkwardEntries());
        WriteText(dir / "in.csv", csv);
        const auto before = Snapshot(dir.Path());
        int calls = 0;
        auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv", [&](uint64_t done, uint64_t total) {
            ++calls;
            // The progress count runs on through both passes: the first half is reading, the
            // second writing. Returning true up to total / 2 lets the reading finish and stops the
            // import once it writes; a plain false stops it at the first call.
            return secondPass ? done <= total / 2 : false;
        });
        EXPECT_EQ(r.outcome, Outcome::Cancelled);
        // Without a call the import could not have been stopped by this callback, so the check
        // keeps the test from passing for another reason.
        EXPECT_GT(calls, 0);
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
}

TEST(CsvExport, AFullDiskOrAStopLeavesNoFile) {
    TempDir dir;
    std::vector<TestEntry> many(5000, TestEntry{{{fld::Name, "SAME"}}});
    WriteCatalog(dir.Path(), LevelCodeCollector, many);
    const auto before = Snapshot(dir.Path());
    FaultPlan faults;
    faults.FailWrite(1, err::DiskFull);
    auto r = exchange::ExportCsv(Load(dir.Path()), dir / "out.csv", {}, {}, &faults);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_NE(r.message.find("the disk is full"), std::string::npos) << r.message;
    // This second run has no fault plan and is stopped by the callback alone. The one snapshot
    // below then covers both runs, including a half-written out.csv.
    r = exchange::ExportCsv(Load(dir.Path()), dir / "out.csv", {}, [](uint64_t, uint64_t) { return false; });
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

// An independent reader: Python's csv module, which prints every cell as the
// hex of its UTF-8 bytes.
TEST(CsvExport, PythonsCsvModuleReadsTheSameCells) {
#ifndef CARDCAT_PYTHON3
    GTEST_SKIP() << "python3 not found";
#else
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeDetail, AwkwardEntries(), kLabels);
    const auto cat = Load(dir.Path());
    ASSERT_TRUE(exchange::ExportCsv(cat, dir / "a.csv").Ok());
    // The empty newline setting passes line ends to the csv module untouched, and strict makes it
    // raise an error on bad quoting. The x before each cell keeps an empty cell visible, since its
    // hex would be nothing at all.
    WriteText(dir / "read.py",
              "import csv, sys\n"
              "with open(sys.argv[1], newline='', encoding='utf-8') as f, open(sys.argv[2], 'w') as out:\n"
              "    for row in csv.reader(f, strict=True):\n"
              "        out.write(' '.join('x' + c.encode('utf-8').hex() for c in row) + '\\n')\n");
    const std::string cmd = std::string(CARDCAT_PYTHON3) + " " + (dir / "read.py").string() + " " +
                            (dir / "a.csv").string() + " " + (dir / "cells.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    auto hex = [](const std::string& s) {
        std::string out = "x";
        char buf[3];
        // The loop variable is unsigned so that a byte such as 0xC3 prints as c3; as a negative
        // char it would be widened and print more digits. The buffer holds two digits and the
        // closing zero.
        for (unsigned char c : s) {
            std::snprintf(buf, sizeof buf, "%02x", c);
            out += buf;
        }
        return out;
    };
    const auto cols = exchange::ExportColumns(cat, false);
    std::string expected;
    for (size_t i = 0; i < cols.size(); ++i) expected += (i ? " " : "") + hex(cols[i].heading);
    expected += "\n";
    const auto entries = AwkwardEntries();
    // One word for each of AwkwardEntries, in the same order.
    const char* statuses[] = {"active", "active", "active", "deleted", "empty", "active"};
    for (size_t e = 0; e < entries.size(); ++e) {
        expected += hex(std::to_string(e + 1)) + " " + hex(statuses[e]);
        // ENTRY and STATUS are the first two columns and come from no field, so the lookup starts
        // at the third.
        for (size_t i = 2; i < cols.size(); ++i) {
            // The position in FieldTable is the key under which a TestEntry stores its text. A
            // field the entry does not set is expected as an empty cell.
            const auto idx = static_cast<int>(cols[i].field - FieldTable.data());
            auto it = entries[e].text.find(idx);
            expected += " " + hex(exchange::FieldToUtf8(it == entries[e].text.end() ? "" : it->second));
        }
        expected += "\n";
    }
    EXPECT_EQ(ReadString(dir / "cells.txt"), expected);
    // Spot checks that the expectation itself holds the awkward text.
    EXPECT_NE(expected.find(hex("ALAN \"THE ARM\" ADAMS")), std::string::npos);
    // Bytes 0x82 and 0x84 are é and ä in code page 437. The next check covers bytes 13 and 10,
    // which must appear as a music note and an inverted circle, not as line breaks.
    EXPECT_NE(expected.find(hex("CAF\xC3\xA9 S\xC3\xA4O PAULO")), std::string::npos);
    EXPECT_NE(expected.find(hex("A\xE2\x99\xAA\xE2\x97\x99"
                                "B")),
              std::string::npos);
#endif
}

// ------------------------------------------------- files for spreadsheets

std::string MainText(const std::filesystem::path& dat, int64_t entry, FieldPlace place) {
    // Entries count from 1, and the file must already hold the record asked for, since the length
    // is not checked here.
    const auto bytes = ReadBytes(dat);
    return GetText(std::span<const uint8_t>(bytes.data() + (entry - 1) * MainPartSize, MainPartSize), place);
}

TEST(CsvRoundTrip, AByteOrderMarkSemicolonsOrTabsComeBackTheSame) {
    struct Case {
        const char* what;
        exchange::ExportOptions options;
        // The exact first bytes expected. The mark stands in a literal of its own because the E of
        // ENTRY would otherwise be read as part of the hex escape.
        std::string_view start;
    } cases[] = {
        {"byte order mark",
         {.byteOrderMark = true},
         "\xEF\xBB\xBF"
         "ENTRY,STATUS,"},
        {"semicolons", {.delimiter = ';'}, "ENTRY;STATUS;"},
        {"tabs and a byte order mark",
         {.byteOrderMark = true, .delimiter = '\t'},
         "\xEF\xBB\xBF"
         "ENTRY\tSTATUS\t"},
        {"explicit UTF-8", {.encoding = "utf-8"}, "ENTRY,STATUS,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir from, to;
        WriteCatalog(from.Path(), LevelCodeDetail, AwkwardEntries(), kLabels);
        WriteCatalog(to.Path(), LevelCodeDetail, {}, kLabels);
        const auto csv = from / "cards.csv";
        ASSERT_TRUE(exchange::ExportCsv(Load(from.Path()), csv, c.options).Ok());
        EXPECT_EQ(ReadString(csv).substr(0, c.start.size()), c.start);
        // The import is given no options, so it has to find the mark and the delimiter from the
        // file itself.
        auto imported = exchange::ImportCsv(Load(to.Path()), csv);
        ASSERT_TRUE(imported.Ok()) << imported.message;
        EXPECT_EQ(imported.noteCount, 0u) << imported.notes.front();
        for (const char* ext : {".DAT", ".DA2", ".DA3"})
            EXPECT_EQ(ReadBytes(to / (std::string("CARDS") + ext)), ReadBytes(from / (std::string("CARDS") + ext)))
                << ext;
    }
}

TEST(CsvExport, QuotesTheDelimiterInUseAndWritesVALUEASNUMBERWithADecimalCommaAfterSemicolons) {
    TempDir dir;
    using namespace fld;
    // With semicolons as the delimiter, "SMITH; JOHN" needs quotes and "A, B" does not.
    WriteCatalog(dir.Path(), LevelCodeCollector,
                 {{{{Name, "SMITH; JOHN"}, {Company, "A, B"}, {Value, "$12.50"}}}, {{{Name, "X"}, {Value, "3"}}}});
    ASSERT_TRUE(exchange::ExportCsv(Load(dir.Path()), dir / "a.csv", {.valueAsNumber = true, .delimiter = ';'}).Ok());
    // VALUE keeps the text $12.50, while the number column gives 12,5 with a decimal comma. The
    // comma needs no quotes, because it separates nothing in this file.
    EXPECT_EQ(ReadString(dir / "a.csv"),
              "ENTRY;STATUS;NAME;COMPANY;NUMBER;YEAR;NOTE;VALUE;VALUE AS NUMBER\r\n"
              "1;active;\"SMITH; JOHN\";A, B;;;;$12.50;12,5\r\n"
              "2;active;X;;;;;3;3\r\n");
}

TEST(CsvRoundTrip, Latin1AndWindows1252FilesReadWithTheirEncoding) {
    // JOSÉ MUÑOZ, "CAFÉ" in curly quotes and an en dash (Windows-1252 only),
    // 1/2 and the pound sign: bytes of those encodings, not UTF-8.
    struct Case {
        // Two names for each encoding must both work, and the last case also uses semicolons. É,
        // Ñ, ½ and £ have code page 437 bytes (0x90, 0xA5, 0xAB, 0x9C). Curly quotes, the en dash
        // and the euro sign have none and are stored as plain quotes, a hyphen and EUR.
        const char* encoding;
        std::string file;
        std::string company;  // as stored
    } cases[] = {
        {"latin1", "NAME,COMPANY,NOTE\r\nJOS\xC9 MU\xD1OZ,\xBD \xA3 CO,x\r\n", "\xAB \x9C CO"},
        {"ISO-8859-1", "NAME,COMPANY,NOTE\r\nJOS\xC9 MU\xD1OZ,\xBD \xA3 CO,x\r\n", "\xAB \x9C CO"},
        {"windows-1252",
         "NAME,COMPANY,NOTE\r\nJOS\xC9 MU\xD1OZ,\x93"
         "CAF\xC9\x94 \x96 \x80"
         "5,x\r\n",
         "\"CAF\x90\" - EUR5"},
        {"CP1252",
         "NAME;COMPANY;NOTE\r\nJOS\xC9 MU\xD1OZ;\x93"
         "CAF\xC9\x94 \x96 \x80"
         "5;x\r\n",
         "\"CAF\x90\" - EUR5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        TempDir dir;
        WriteCatalog(dir.Path(), LevelCodeCollector, {});
        WriteText(dir / "in.csv", c.file);
        // Read as UTF-8 it is refused, naming the line and an encoding.
        const auto before = Snapshot(dir.Path());
        // In UTF-8 the byte 0xC9 must be followed by a continuation byte, and here a space
        // follows. The hint is windows-1252 for the Latin-1 files as well.
        auto refused = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
        EXPECT_EQ(refused.outcome, Outcome::Refused);
        EXPECT_NE(refused.message.find("line 2 is not UTF-8 (nothing was imported); try --encoding windows-1252"),
                  std::string::npos)
            << refused.message;
        EXPECT_EQ(exchange::EncodingToTry(refused), "windows-1252");
        EXPECT_EQ(Snapshot(dir.Path()), before);

        auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv", {}, nullptr, {.encoding = c.encoding});
        ASSERT_TRUE(r.Ok()) << r.message;
        EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Name), "JOS\x90 MU\xA5OZ" + std::string(20, ' '));
        EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Company).substr(0, c.company.size()), c.company);

        // And back out in the same encoding: the same bytes.
        TempDir again;
        WriteCatalog(again.Path(), LevelCodeCollector, {});
        // The stored records are compared, not the two CSV files: a curly quote was stored as a
        // plain one and is exported as such.
        ASSERT_TRUE(exchange::ExportCsv(Load(dir.Path()), dir / "out.csv", {.encoding = c.encoding}).Ok());
        ASSERT_TRUE(
            exchange::ImportCsv(Load(again.Path()), dir / "out.csv", {}, nullptr, {.encoding = c.encoding}).Ok());
        EXPECT_EQ(ReadBytes(again / "CARDS.DAT"), ReadBytes(dir / "CARDS.DAT"));
    }
}

TEST(CsvExport, ACharacterTheEncodingLacksBecomesItsStandInAndIsCounted) {
    TempDir dir;
    // é exists in Latin-1 as 0xE9. The shade, the line and the triangle do not, and become ":",
    // "-" and ">", which makes the three characters counted in the note.
    WriteCatalog(dir.Path(), LevelCodeCollector, {{{{fld::Name, "CAF\x82 \xB1\xC4\x10"}}}});
    auto r = exchange::ExportCsv(Load(dir.Path()), dir / "a.csv", {.encoding = "latin1"});
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_NE(ReadString(dir / "a.csv").find("\r\n1,active,CAF\xE9 :->,"), std::string::npos)
        << ReadString(dir / "a.csv");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "3 characters with no latin1 form written as the nearest ASCII character");

    // An unknown encoding is reported as Failed, not Refused, and no file may be left at the name.
    auto bad = exchange::ExportCsv(Load(dir.Path()), dir / "b.csv", {.encoding = "NO-SUCH-CODE"});
    EXPECT_EQ(bad.outcome, Outcome::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.csv"));
}

TEST(CsvImport, AFileThatIsNotUtf8IsRefusedWithTheLineAndTheEncodingToTry) {
    struct Case {
        // A std::string and not a char pointer, because the UTF-16 case holds zero bytes. Its
        // length of 12 is given explicitly, or the text would end after the N.
        std::string file;
        const char* expect;
    } cases[] = {
        // The bad byte on the third physical line, after a quoted line break.
        {"NAME,NOTE\r\nA,\"TWO\r\nLINES\xE9\"\r\n",
         "line 3 is not UTF-8 (nothing was imported); try --encoding windows-1252"},
        {"NAME\nA\nB\nC\xC9\n", "line 4 is not UTF-8"},
        {"NAME\rA\rB\xC9\r", "line 3 is not UTF-8"},
        // Code page 437 letters that Windows-1252 lacks (u umlaut, E acute).
        {"NAME\r\nM\x81LLER\r\n\x90TOILE\r\n", "line 2 is not UTF-8 (nothing was imported); try --encoding cp437"},
        // UTF-16 without a byte order mark.
        {std::string("N\0A\0M\0E\0\r\0\n\0", 12), "line 1 is not UTF-8 (nothing was imported); try --encoding utf-16"},
        // Malformed UTF-8 in a heading.
        {"NAME,\xC1\x81\r\nA,B\r\n", "line 1 is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        TempDir dir;
        WriteCatalog(dir.Path(), LevelCodeCollector, {{{{fld::Name, "KEPT"}}}});
        WriteText(dir / "in.csv", c.file);
        const auto before = Snapshot(dir.Path());
        auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
        EXPECT_EQ(r.outcome, Outcome::Refused);
        EXPECT_NE(r.message.find(c.expect), std::string::npos) << r.message;
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
    // Bytes that the named encoding does not have either.
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, {});
    // Windows-1252 assigns no character to 0x81, so naming that encoding does not help this file.
    WriteText(dir / "in.csv", "NAME\r\nA\r\nB\x81\r\n");
    const auto before = Snapshot(dir.Path());
    auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv", {}, nullptr, {.encoding = "windows-1252"});
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_NE(r.message.find("line 3 is not windows-1252 (nothing was imported)"), std::string::npos) << r.message;
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST(CsvImport, FindsTheDelimiterInTheHeadingLineAndFollowsAUtf16ByteOrderMark) {
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character becomes its own byte followed by a zero, which is UTF-16 with the low
    // byte first, as the mark FF FE announces.
    for (char ch : std::string("NAME\tCOMPANY\tVALUE\r\nSMITH, JOHN\tA, B\t1,50\r\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    // The delimiter is judged by what stands outside quotes. The quoted heading holds six
    // semicolons against two real commas, and the comma must still win.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"semicolons, commas in cells", "NAME;COMPANY;VALUE\r\nSMITH, JOHN;A, B;1,50\r\n"},
        {"tabs", "NAME\tCOMPANY\tVALUE\r\nSMITH, JOHN\tA, B\t1,50\r\n"},
        {"quoted semicolons in a comma heading",
         "NAME,\"C;O;M;P;A;N;Y\",VALUE\r\n\"SMITH, JOHN\",\"A, B\",\"1,50\"\r\n"},
        {"UTF-8 byte order mark and semicolons", "\xEF\xBB\xBFNAME;COMPANY;VALUE\r\nSMITH, JOHN;A, B;1,50\r\n"},
        {"UTF-16LE byte order mark and tabs", utf16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteCatalog(dir.Path(), LevelCodeCollector, {});
        WriteText(dir / "in.csv", c.file);
        auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
        ASSERT_TRUE(r.Ok()) << r.message;
        EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Name).substr(0, 12), "SMITH, JOHN ");
        // The comma inside 1,50 must not split the cell or be changed: the text is stored as it
        // was written.
        EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Value), "1,50    ");
        if (std::string_view(c.what).starts_with("quoted")) continue;  // its second heading names no field
        EXPECT_EQ(r.noteCount, 0u) << r.notes.front();
        EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Company).substr(0, 5), "A, B ");
    }
}

TEST(CsvImport, StoresTheCloseFormOfACharacterTheCodePageLacksAndSaysSo) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, {});
    // Á, the long dash and the euro sign become A, - and EUR. The check mark has no close form and
    // becomes a question mark, while the ellipsis becomes three periods.
    WriteText(dir / "in.csv",
              "NAME,COMPANY,NOTE\r\n"
              "\xE2\x80\x9CTHE KID\xE2\x80\x9D O\xE2\x80\x99NEIL \xE2\x80\x9CJR\xE2\x80\x9D,"
              "\xC3\x81GUILA \xE2\x80\x94 \xE2\x82\xAC"
              "5,"
              "\xE2\x9C\x93 \xE2\x80\xA6\r\n");
    auto r = exchange::ImportCsv(Load(dir.Path()), dir / "in.csv");
    ASSERT_TRUE(r.Ok()) << r.message;
    // The opened-out name is 21 characters, so nine spaces fill the field of 30.
    EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Name), "\"THE KID\" O'NEIL \"JR\"" + std::string(9, ' '));
    EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Company).substr(0, 16), "AGUILA - EUR5   ");
    EXPECT_EQ(MainText(dir / "CARDS.DAT", 1, mainpart::Note).substr(0, 6), "? ... ");
    std::string notes;
    for (const auto& n : r.notes) notes += n + "\n";
    // A close form once per character and cell.
    EXPECT_EQ(notes,
              "line 2, NAME: U+201C has no code page 437 form; stored as \"\"\"\n"
              "line 2, NAME: U+201D has no code page 437 form; stored as \"\"\"\n"
              "line 2, NAME: U+2019 has no code page 437 form; stored as \"'\"\n"
              "line 2, COMPANY: U+00C1 has no code page 437 form; stored as \"A\"\n"
              "line 2, COMPANY: U+2014 has no code page 437 form; stored as \"-\"\n"
              "line 2, COMPANY: U+20AC has no code page 437 form; stored as \"EUR\"\n"
              "line 2, NOTE: U+2713 has no code page 437 form; stored as \"?\"\n"
              "line 2, NOTE: U+2026 has no code page 437 form; stored as \"...\"\n");
}

// --------------------------------------------------------- formula guard

TEST(CsvRoundTrip, FormulaLikeCellsAreGuardedOnTheWayOutAndComeBackAsTheyWere) {
    using namespace fld;
    // The guard puts an apostrophe before a cell starting with =, +, -, @ or the glyph of byte 13,
    // unless the cell is a plain signed number such as -6% or +1,250. Text that already has
    // apostrophes before such a character gets one more, so that taking off exactly one restores
    // it: '=ALREADY is written as ''=ALREADY. 'PLAIN needs none and stays.
    struct Cell {
        std::string stored;
        std::string written;  // in the file, with the guard on
    } cells[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {"@SUM(1+1)*cmd|'/C calc'!", "'@SUM(1+1)*cmd|'/C calc'!"},
        {"-2+3", "'-2+3"},
        {"=", "'="},
        {"-", "'-"},
        {"-6%", "-6%"},
        {"-2.50", "-2.50"},
        {"+1,250", "\"+1,250\""},
        {"-$3.00", "-$3.00"},
        {"'=ALREADY", "''=ALREADY"},
        {"''@TWO", "'''@TWO"},
        {"'PLAIN", "'PLAIN"},
        {"'", "'"},
        {"A=B", "A=B"},
        {"\x0D"
         "CR GLYPH",
         "'\xE2\x99\xAA"
         "CR GLYPH"},
    };
    std::vector<TestEntry> entries;
    for (const Cell& c : cells) entries.push_back({{{Note, c.stored}, {Name, "X"}}});  // NOTE: 25 characters
    for (bool guard : {true, false}) {
        SCOPED_TRACE(guard ? "guarded" : "not guarded");
        TempDir from, to;
        // The label makes a heading that looks like a formula, so headings are tested along with
        // cells. Both catalogs need it for the column to match.
        WriteCatalog(from.Path(), LevelCodeCollector, entries, {{1, "=LAB"}});
        WriteCatalog(to.Path(), LevelCodeCollector, {}, {{1, "=LAB"}});
        ASSERT_TRUE(exchange::ExportCsv(Load(from.Path()), from / "a.csv", {.formulaGuard = guard}).Ok());
        const std::string csv = ReadString(from / "a.csv");
        // 44 characters reach to the comma after '=LAB; without the apostrophe they reach one
        // character into VALUE.
        EXPECT_EQ(csv.substr(0, 44), guard ? "ENTRY,STATUS,NAME,COMPANY,NUMBER,YEAR,'=LAB,"
                                           : "ENTRY,STATUS,NAME,COMPANY,NUMBER,YEAR,=LAB,V");
        for (size_t i = 0; i < std::size(cells); ++i) {
            // The table spells out the quoted form only for the guarded run, so the cells that
            // need quoting are left to the record comparison below.
            if (!guard && cells[i].stored.find_first_of(",\"") != std::string::npos) continue;  // quoted
            const std::string row = std::to_string(i + 1) + ",active,X,,,," +
                                    (guard ? cells[i].written : exchange::FieldToUtf8(cells[i].stored)) + ",\r\n";
            EXPECT_NE(csv.find("\r\n" + row), std::string::npos) << row << csv;
        }
        // The import must be told the same setting. With the guard off nothing was added, and
        // '=ALREADY has to keep its own apostrophe.
        auto r = exchange::ImportCsv(Load(to.Path()), from / "a.csv", {}, nullptr, {.formulaGuard = guard});
        ASSERT_TRUE(r.Ok()) << r.message;
        EXPECT_EQ(r.noteCount, 0u) << r.notes.front();
        EXPECT_EQ(ReadBytes(to / "CARDS.DAT"), ReadBytes(from / "CARDS.DAT"));
    }
}

// --------------------------------------------------------- VALUE AS NUMBER

TEST(CsvExport, VALUEASNUMBERReadsTheUsualWaysOfWritingAPrice) {
    // Commas or spaces must separate groups of three: 1,250 is 1250, but 1,25 and 12 50 give no
    // number, and neither does 1,250 000, which mixes the two. One currency sign may stand before
    // or after the digits, and a minus on either side of a leading sign. Exponents and trailing
    // words are not read.
    struct Row {
        std::string value;
        std::optional<double> number;
    } rows[] = {
        {"$1.50", 1.5},
        {"1,250.00", 1250},
        {"1,250", 1250},
        {"1 250", 1250},
        {"12.50", 12.5},
        {"12", 12},
        {".5", 0.5},
        {"$ 3", 3},
        {"-$3", -3},
        {"$-3", -3},
        {"+7", 7},
        {"12.50 $", 12.5},
        {"\x9C"
         "5",
         5},  // pound sign
        {"\x9D"
         "100",
         100},  // yen sign
        {"12,500,000", 12500000},
        {"  8  ", 8},
        {"1.", 1},
        {"-0", 0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ABC", std::nullopt},
        {"12 EACH", std::nullopt},
        {"1,25", std::nullopt},
        {"1,2500", std::nullopt},
        {"12 50", std::nullopt},
        {"$", std::nullopt},
        {"1E2", std::nullopt},
        {"$$5", std::nullopt},
        {"--5", std::nullopt},
        {"5-", std::nullopt},
        {"1,250 000", std::nullopt},
        // Beyond the doubles' range: the largest one, and zero for what is
        // too small to tell from it (not the largest).
        {std::string(400, '9'), std::numeric_limits<double>::max()},
        {"0." + std::string(400, '0') + "1", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("\"" + r.value + "\"");
        const auto got = exchange::PriceValue(r.value);
        // An assertion, not an expectation, because the comparison below reads both optionals and
        // needs them to agree first.
        ASSERT_EQ(got.has_value(), r.number.has_value());
        if (got) {
            EXPECT_EQ(*got, *r.number);
        }
    }
    // In the file: the number as a spreadsheet reads it, or an empty cell;
    // the VALUE text as it was typed.
    TempDir dir;
    std::vector<TestEntry> entries;
    for (const char* v : {"$1.50", "1,250.00", "", "ABC", "-0"}) entries.push_back({{{fld::Value, v}}});
    WriteCatalog(dir.Path(), LevelCodeCollector, entries);
    ASSERT_TRUE(exchange::ExportCsv(Load(dir.Path()), dir / "a.csv", {.valueAsNumber = true}).Ok());
    // The zero for -0 is checked properly only here: as doubles, minus zero and zero compare
    // equal, but in the file a sign would show. An empty VALUE and ABC both leave the number cell
    // empty, and only 1,250.00 needs quotes.
    EXPECT_EQ(ReadString(dir / "a.csv"),
              "ENTRY,STATUS,NAME,COMPANY,NUMBER,YEAR,NOTE,VALUE,VALUE AS NUMBER\r\n"
              "1,active,,,,,,$1.50,1.5\r\n"
              "2,active,,,,,,\"1,250.00\",1250\r\n"
              "3,active,,,,,,,\r\n"
              "4,active,,,,,,ABC,\r\n"
              "5,active,,,,,,-0,0\r\n");
}

}  // namespace
}  // namespace cardcat::test
