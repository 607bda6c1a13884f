// The collector's reports: checklists and want lists, statistics, price
// updates and the page to share, on small catalogs written byte by byte.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdlib>

#include "ExchangeFixture.h"
#include "exchange/Checklist.h"
#include "exchange/Publish.h"
#include "exchange/Revalue.h"
#include "exchange/Stats.h"
#include "index/CatalogRecovery.h"
#include "platform/Io.h"

namespace cardcat::test {
namespace {

using namespace fld;

// Two sets: 1952 TOPPS 1..4 (1 held twice, 2 held in other case and
// spacing, 3 held only by a deleted entry) and 1956 BOWMAN 10..11 (10 held).
std::vector<TestEntry> Collection() {
    // Entry numbers count from 1 in this order, so the third row is entry 3 and lies in the files
    // as record 2. The VALUE cells are chosen for the totals: "1 250" is read as 1250, while "ABC"
    // in entry 5 and the missing VALUE of entry 6 count as unpriced. Adding or moving a row shifts
    // the entry numbers that the tests below expect.
    return {
        {{{Name, "JOS\x90"}, {Company, "TOPPS"}, {Year, "1952"}, {Number, "1"}, {Value, "12.50"}, {Team, "RED SOX"}}},
        {{{Name, "JOS\x90"}, {Company, "TOPPS"}, {Year, "1952"}, {Number, "1"}, {Value, "10"}, {Team, "RED SOX"}}},
        {{{Name, "MAYS"}, {Company, " topps"}, {Year, "1952"}, {Number, "2"}, {Value, "1 250"}, {Team, "giants"}}},
        {{{Name, "GONE"}, {Company, "TOPPS"}, {Year, "1952"}, {Number, "3"}, {Value, "99"}}, StatusDeleted},
        {{{Name, "SNIDER"}, {Company, "BOWMAN"}, {Year, "1956"}, {Number, "10"}, {Value, "ABC"}, {Team, "GIANTS"}}},
        {{{Name, "OTHER"}, {Company, "FLEER"}, {Year, "1960"}, {Number, "5"}, {Team, "CUBS"}}},
    };
}

// Seven card lines make six cards, because the fifth one names card 2 of 1952 again in other case
// and spacing. Positions in the list follow the first mention, so card 1 is at 0 and card 2 at 1.
const char* kChecklist =
    "Company,Year,Number,Name\r\n"
    "TOPPS,1952,1,JOSE\r\n"
    "TOPPS,1952,2,MAYS\r\n"
    "TOPPS,1952,3,ROBINSON\r\n"
    "TOPPS,1952,4,MANTLE\r\n"
    "topps ,1952, 2,MAYS AGAIN\r\n"
    "BOWMAN,1956,10,SNIDER\r\n"
    "BOWMAN,1956,11,REESE\r\n";

// The result refers to cards by their position in the list, as in held.Of(0), so it can only be
// read next to the list it was made from.
struct Compared {
    exchange::Checklist list;
    exchange::ChecklistResult result;
};

Compared Compare(const std::filesystem::path& dir, const std::string& checklist) {
    WriteText(dir / "set.csv", checklist);
    // EXPECT is used here and not ASSERT, since a fatal GoogleTest assertion can only stand in a
    // function that returns void. After a failure the caller therefore still gets a Compared,
    // possibly an empty one, and should check its sizes with ASSERT before indexing.
    Compared c;
    const exchange::Result read = exchange::ReadChecklist(dir / "set.csv", c.list);
    EXPECT_TRUE(read.Ok()) << read.message;
    const exchange::Result r = exchange::CompareChecklist(Load(dir), c.list, c.result);
    EXPECT_TRUE(r.Ok()) << r.message;
    return c;
}

// A refusal whose message says `why`.
void ExpectRefused(const exchange::Result& r, const std::string& why) {
    EXPECT_EQ(r.outcome, exchange::Outcome::Refused);
    EXPECT_NE(r.message.find(why), std::string::npos) << r.message;
}

TEST(Checklist, CountsHaveWantAndDoublesPerSet) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor, Collection());
    Compared c = Compare(dir.Path(), kChecklist);
    ASSERT_EQ(c.list.cards.size(), 6u);  // the repeated line counts once
    ASSERT_EQ(c.result.sets.size(), 2u);
    EXPECT_EQ(exchange::CompletionLine(c.result.sets[0]), "1952 TOPPS: 2 of 4, 50.0 %");
    EXPECT_EQ(exchange::CompletionLine(c.result.sets[1]), "1956 BOWMAN: 1 of 2, 50.0 %");
    // have and want count cards, not entries: cards 1 and 2 of 1952 and card 10 of 1956 are held,
    // which makes three although four entries hold them.
    EXPECT_EQ(c.result.have, 3u);
    EXPECT_EQ(c.result.want, 3u);  // 3 (held only by a deleted entry), 4, 11
    EXPECT_EQ(c.result.doubles, 1u);
    // held.Of takes the position of a card in the list and gives the numbers of the entries that
    // hold it, in ascending order. Position 0 is held by entries 1 and 2, which is the one double
    // counted above.
    EXPECT_EQ(c.result.held.Of(0), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(c.result.held.Of(1), (std::vector<int64_t>{3}));
}

TEST(Checklist, SetColumnNamesTheSetsAndWantListsAreWritten) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, Collection());
    // With a SET NAME column the set is that text and no longer year and company, so "Rookies"
    // takes in cards of two companies and two years. The doubled quotes in the first name and the
    // leading equals sign in the second are there for the writers tested below.
    Compared c = Compare(dir.Path(),
                         "SET NAME,COMPANY,YEAR,NUMBER,NAME\n"
                         "Rookies,TOPPS,1952,1,\"JOSE, \"\"J\"\"\"\n"
                         "Rookies,BOWMAN,1956,11,=HYPERLINK(1)\n"
                         "Stars,TOPPS,1952,4,MANTLE\n");
    ASSERT_EQ(c.result.sets.size(), 2u);
    EXPECT_EQ(exchange::CompletionLine(c.result.sets[0]), "Rookies: 1 of 2, 50.0 %");
    EXPECT_EQ(exchange::CompletionLine(c.result.sets[1]), "Stars: 0 of 1, 0.0 %");

    ASSERT_TRUE(exchange::WriteChecklistPart(c.list, c.result, exchange::ChecklistPart::Wants, dir / "w.csv").Ok());
    // In the CSV form a name that begins with an equals sign gets an apostrophe in front, so that
    // a spreadsheet shows it as text and does not run it as a formula. The printed form further
    // down keeps the name as it stands.
    EXPECT_EQ(ReadString(dir / "w.csv"),
              "SET,COMPANY,YEAR,NUMBER,NAME\r\n"
              "Rookies,BOWMAN,1956,11,'=HYPERLINK(1)\r\n"
              "Stars,TOPPS,1952,4,MANTLE\r\n");
    // A double is listed once, with the number of entries that hold it and then their numbers. The
    // name goes out quoted again, with its inner quotes doubled, just as it came in.
    ASSERT_TRUE(exchange::WriteChecklistPart(c.list, c.result, exchange::ChecklistPart::Doubles, dir / "d.csv").Ok());
    EXPECT_EQ(ReadString(dir / "d.csv"),
              "SET,COMPANY,YEAR,NUMBER,NAME,HELD,ENTRIES\r\n"
              "Rookies,TOPPS,1952,1,\"JOSE, \"\"J\"\"\",2,#1 #2\r\n");
    // Only the file name differs from the first call: a name ending in .DOC gives the printed
    // list, grouped by set with its completion line, where .csv gives a table.
    ASSERT_TRUE(exchange::WriteChecklistPart(c.list, c.result, exchange::ChecklistPart::Wants, dir / "W.DOC").Ok());
    EXPECT_EQ(ReadString(dir / "W.DOC"),
              "CARDS WANTED\r\n \r\n"
              "Rookies: 1 of 2, 50.0 %\r\n  #11       =HYPERLINK(1)\r\n \r\n"
              "Stars: 0 of 1, 0.0 %\r\n  #4        MANTLE\r\n \r\n"
              "CARDS WANTED: 2\r\n");
}

TEST(Checklist, RefusesAFileThatIsNotAChecklist) {
    TempDir dir;
    // The cases go from a missing column through a quote left open and a heading with no card
    // under it to a file of no bytes. Each must be refused with a message that tells these apart,
    // and the open quote must be reported with its line number.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"NAME,YEAR\r\nA,1952\r\n", "needs the columns COMPANY, YEAR and NUMBER"},
        {"COMPANY,YEAR,NUMBER\r\n\"TOPPS,1952,1\r\n", "line 2"},
        {"COMPANY,YEAR,NUMBER\r\n", "lists no card"},
        {"", "is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(dir / "x.csv", c.text);
        exchange::Checklist list;
        const exchange::Result r = exchange::ReadChecklist(dir / "x.csv", list);
        ExpectRefused(r, c.why);
    }
}

// A CSV file of a few megabytes, read in parts side by side: quoted cells
// with line ends, delimiters and doubled quotes lie across the places where
// the parts may be cut, a few characters need notes, and faults late in the
// file are reported as a reading from the start reports them.
struct LargeCsv {
    std::string text = "ROW,NOTE,NAME\n";
    std::vector<std::array<std::string, 3>> cells;  // as the table should hold them
    std::vector<uint64_t> lines;
    // PlainRow searches this with lower_bound, which needs it sorted; the constructor fills it in
    // ascending row order. The row asked for must not lie beyond the last plain one, because the
    // search result is dereferenced without a check.
    std::vector<size_t> plain;  // the rows with no quote and no note
    uint64_t line = 2;

    // The first plain row from `row` on.
    size_t PlainRow(size_t row) const { return *std::lower_bound(plain.begin(), plain.end(), row); }

    // Builds the file text and, beside it, what a correct reading must return, so that both come
    // from the same loop. The row number decides the kind of note: three chosen rows hold
    // characters outside ASCII, multiples of 7 hold line ends and quotes, the remaining multiples
    // of 5 hold a comma, and the rest are plain.
    explicit LargeCsv(int rows) {
        for (int i = 0; i < rows; ++i) {
            std::array<std::string, 3> want{std::to_string(i), "", "PLAYER " + std::to_string(i % 977)};
            std::string note;
            uint64_t extra = 0;
            // These rows lie near the start, in the middle and near the end, so that different
            // parts of the file have something to report. For 150000 rows they are 3, 75000 and
            // 149998, none of them a multiple of 7, which the expected count of notes depends on.
            if (i == 3 || i == rows / 2 || i == rows - 2) {
                note = "JOS\xC3\xA9 \xE2\x98\x83";  // an accent code page 437 has, a snowman it has not
                want[1] = "JOS\x82 ?";
            } else if (i % 7 == 0) {
                note = "\"first line\nsecond, \"\"quoted\"\"\nthird\"";
                want[1] = "first line?second, \"quoted\"?third";  // a line end has no code page 437 form
                extra = 2;
            } else if (i % 5 == 0) {
                note = "\"a, b\"";
                want[1] = "a, b";
            } else {
                // The two trailing spaces must be gone from the cell that is read; the expected
                // text has none.
                note = "plain  ";
                want[1] = "plain";
                plain.push_back(static_cast<size_t>(i));
            }
            text += want[0] + "," + note + "," + want[2] + "\r\n";
            cells.push_back(want);
            // Stored before the counter moves on, so a row is known by the line on which it
            // starts, even when it runs over several.
            lines.push_back(line);
            line += 1 + extra;
        }
    }
};

TEST(CsvTableRead, ALargeFileReadInPartsGivesTheRowsOfOneReading) {
    TempDir dir;
    constexpr int kRows = 150000;  // about 4.5 MB: four parts
    const LargeCsv csv(kRows);
    WriteText(dir / "big.csv", csv.text);
    exchange::CsvTable table;
    const exchange::Result r = exchange::ReadCsvTable(dir / "big.csv", table);
    ASSERT_TRUE(r.Ok()) << r.message;
    ASSERT_EQ(table.Rows(), csv.cells.size());
    for (size_t row = 0; row < table.Rows(); ++row) {
        // ASSERT stops at the first wrong row. If a cut between parts were misplaced, the rows
        // after it would be wrong as well and would flood the output.
        ASSERT_EQ(table.Line(row), csv.lines[row]) << "row " << row;
        for (size_t c = 0; c < 3; ++c) ASSERT_EQ(table.Cell(row, c), csv.cells[row][c]) << "row " << row;
    }
    // A note for each line end in a cell and each snowman, the first ones
    // kept, in the order of their lines.
    EXPECT_EQ(r.noteCount, 2 * ((kRows + 6) / 7) + 3);
    // noteCount goes on counting after the kept notes have reached MaxNotes. Here 21429 rows with
    // two line ends each and three snowmen make 42861 notes.
    ASSERT_EQ(r.notes.size(), exchange::MaxNotes);
    EXPECT_EQ(r.notes[0], "line 2: U+000A has no code page 437 form; \"?\" is kept");
    EXPECT_EQ(r.notes[2].rfind("line " + std::to_string(csv.lines[3]) + ": U+2603", 0), 0u) << r.notes[2];
    uint64_t last = 0;
    for (const std::string& n : r.notes) {
        // Skips the five characters of "line "; stoull then stops at the first character that is
        // not a digit.
        const uint64_t at = std::stoull(n.substr(5));
        EXPECT_LE(last, at) << n;
        last = at;
    }

    // Faults: each at its own line, and of two the first.
    const size_t late = csv.PlainRow(140000), early = csv.PlainRow(1000);
    // Returns a copy of the file with one plain row replaced. Searching with the newline in front
    // keeps a match from starting inside a longer row number, and at + 1 leaves that newline in
    // place. Each replacement must end in exactly one line end and hold no other, or csv.lines
    // would no longer fit the rows after it.
    auto withRow = [&](size_t row, const std::string& replacement) {
        std::string t = csv.text;
        const std::string old = std::to_string(row) + ",plain  ,PLAYER " + std::to_string(row % 977) + "\r\n";
        const size_t at = t.find("\n" + old);
        EXPECT_NE(at, std::string::npos);
        return t.replace(at + 1, old.size(), replacement);
    };
    const std::string lateLine = std::to_string(csv.lines[late]);
    // A quote left open early runs on to the next row with a quote, which
    // closes it and is then read as text after it.
    size_t quoted = early + 1;
    while (quoted % 7 != 0 && quoted % 5 != 0) ++quoted;
    const std::string closedLine = std::to_string(csv.lines[quoted]);
    // For the open quotes, row 1002 runs on to row 1005, the next multiple of 5, whose opening
    // quote closes the cell; the letter after it is the fault reported. The last case has two
    // faults: a quote at the start of row 1002 and a byte that is not UTF-8 much later. The early
    // one must be reported whichever part is done first. Its position is taken from the unchanged
    // text, which is valid because the late change lies behind it.
    const struct {
        std::string text, why;
    } faults[] = {
        {withRow(late, "1,pl\"ain,X\n"), "line " + lateLine + ": a quote inside column 2"},
        {withRow(late, "1,\xFF,X\n"), "line " + lateLine + " is not UTF-8"},
        {withRow(late, "1,2,3,4\n"), "line " + lateLine + ": 4 cells under 3 headings"},
        {withRow(early, "1,\"open,X\n"), "line " + closedLine + ": text after the closing quote of column 2"},
        {withRow(late, "1,\xFF,X\n").replace(csv.text.find("\n" + std::to_string(early) + ",") + 1, 1, "\""),
         "line " + closedLine + ": text after the closing quote of column 1"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.why);
        WriteText(dir / "bad.csv", f.text);
        exchange::CsvTable bad;
        const exchange::Result refused = exchange::ReadCsvTable(dir / "bad.csv", bad);
        ExpectRefused(refused, f.why);
        // A refused file leaves no rows behind, not even the good ones in front of the fault.
        EXPECT_EQ(bad.Rows(), 0u);
    }
}

TEST(Stats, DollarsAreWrittenInWholeCents) {
    // Halves are rounded away from zero: 0.125 becomes $0.13 and -0.005 becomes -$0.01. An amount
    // that rounds to nothing loses its minus sign, as -0.004 shows, and 999.995 carries far enough
    // to need a comma. The large amounts check that grouping goes on past the range of the exact
    // path.
    const std::pair<double, const char*> cases[] = {
        {0, "$0.00"},
        {-0.004, "$0.00"},
        {12.5, "$12.50"},
        {1234567.891, "$1,234,567.89"},
        {-0.005, "-$0.01"},
        {999.995, "$1,000.00"},
        {-25000, "-$25,000.00"},
        {1e13, "$10,000,000,000,000.00"},  // past the exact path: its digits are printed
        {-123456789012345.5, "-$123,456,789,012,345.50"},
        {0.125, "$0.13"},
        {1e20, "$100,000,000,000,000,000,000.00"},
    };
    for (const auto& [amount, text] : cases) EXPECT_EQ(exchange::Dollars(amount), text) << amount;
}

TEST(Stats, GroupsByYearAndByARenamedLabel) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor, Collection(), {{2, "CLUB"}});
    const exchange::StoredCatalog cat = Load(dir.Path());

    // The heading is written in lower case on purpose: the lookup ignores case. It returns a null
    // pointer for a name it does not know, so the result has to be checked before it is
    // dereferenced.
    const FieldDef* year = exchange::FieldNamed(cat, "year");
    ASSERT_NE(year, nullptr);
    exchange::CatalogStats s;
    ASSERT_TRUE(exchange::ComputeStats(cat, *year, s).Ok());
    ASSERT_EQ(s.groups.size(), 3u);  // 1952, 1956, 1960: the deleted entry is not counted
    EXPECT_EQ(s.groups[0].text, "1952");
    EXPECT_EQ(s.groups[0].count, 3u);
    // The sum of 12.50, 10 and 1250; the space inside "1 250" does not stop it from being read as
    // a number.
    EXPECT_DOUBLE_EQ(s.groups[0].total, 1272.5);
    EXPECT_EQ(s.groups[0].best.entry, 3);
    EXPECT_EQ(s.all.count, 5u);
    EXPECT_EQ(s.all.unpriced, 2u);  // "ABC" and a blank VALUE count 0
    // The list has room for the unpriced entries too, as five active entries give five places. It
    // runs from the highest value down: entry 3 with 1250, then entry 1 with 12.50.
    ASSERT_EQ(s.top.size(), 5u);
    EXPECT_EQ(s.top[0].entry, 3);
    EXPECT_EQ(s.top[1].entry, 1);

    // TEAM is renamed CLUB: both names find it, and groups fold case.
    EXPECT_EQ(exchange::FieldNamed(cat, "CLUB"), exchange::FieldNamed(cat, "team"));
    EXPECT_EQ(exchange::FieldNamed(cat, "LOCATION"), nullptr);  // a DETAIL field
    ASSERT_TRUE(exchange::ComputeStats(cat, *exchange::FieldNamed(cat, "CLUB"), s).Ok());
    EXPECT_EQ(s.heading, "CLUB");
    ASSERT_EQ(s.groups.size(), 3u);
    EXPECT_EQ(s.groups[0].text, "giants");  // first spelling met; SNIDER's "GIANTS" joins it
    EXPECT_EQ(s.groups[0].count, 2u);
    const std::vector<std::string> lines = exchange::StatsLines(s);
    EXPECT_EQ(lines[0], "COLLECTION BY CLUB");
    EXPECT_EQ(lines[2], "CLUB                 CARDS    TOTAL VALUE      AVERAGE MOST VALUABLE");
    // The average is taken over the cards of the group, priced or not. Entry 3 with 1250 and entry
    // 5, whose "ABC" counts as 0, give 625.
    EXPECT_EQ(lines[3], "giants                   2      $1,250.00      $625.00 #3 MAYS");
    for (const std::string& l : lines) EXPECT_LE(l.size(), 79u) << l;
}

std::vector<exchange::PriceLine> Prices(const std::filesystem::path& dir, const std::string& text,
                                        exchange::Result* out = nullptr) {
    // The list is written into the catalog's own directory. A test that compares snapshots has to
    // call this before it takes the first one, or the new file would show up as a difference. The
    // reading is not checked here: a caller that passes no `out` sees a refusal only as an empty
    // list.
    WriteText(dir / "prices.csv", text);
    std::vector<exchange::PriceLine> prices;
    const exchange::Result r = exchange::ReadPriceList(dir / "prices.csv", prices);
    if (out) *out = r;
    return prices;
}

const char* kPrices =
    "COMPANY,YEAR,NUMBER,ENTRY,VALUE\r\n"
    "TOPPS,1952,2,,\"$1,300.00\"\r\n"  // entry 3
    "BOWMAN,1956,10,,15\r\n"           // entry 5
    ",,,6,2.5\r\n"                     // entry 6 by number
    "TOPPS,1952,1,,20\r\n"             // entries 1 and 2 ...
    ",,,1,21\r\n"                      // ... and 1 again: 1 is named twice
    "NOBODY,1999,1,,5\r\n";            // no card

TEST(Revalue, ChangesTheNamedEntriesAndListsTheRest) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeDetail, Collection());
    const auto prices = Prices(dir.Path(), kPrices);
    ASSERT_EQ(prices.size(), 6u);
    // The dollar sign and the comma are dropped while the decimals stay as they were written. The
    // text must fit the 8 characters of the VALUE field.
    EXPECT_EQ(prices[0].value, "1300.00");

    // A dry run works out the same changes but must not touch a file. The number of its changes is
    // compared with that of the real run further down.
    const auto before = Snapshot(dir.Path());
    exchange::RevalueResult dry;
    ASSERT_TRUE(exchange::Revalue(Load(dir.Path()), prices, {.dryRun = true, .date = "12/25/2026"}, dry).Ok());
    EXPECT_EQ(Snapshot(dir.Path()), before);

    exchange::RevalueResult r;
    const exchange::Result done =
        exchange::Revalue(Load(dir.Path()), prices, {.dryRun = false, .date = "12/25/2026"}, r);
    ASSERT_TRUE(done.Ok()) << done.message;
    ASSERT_EQ(r.changes.size(), 4u);  // 2, 3, 5, 6
    EXPECT_EQ(r.changes[0].entry, 2);
    EXPECT_EQ(r.changes[1].entry, 3);
    ASSERT_EQ(r.ambiguous.size(), 1u);
    EXPECT_EQ(r.ambiguous[0].first, 1);
    EXPECT_EQ(r.ambiguous[0].second, (std::vector<uint64_t>{5, 6}));
    EXPECT_EQ(r.unmatchedLines, (std::vector<uint64_t>{7}));
    // An ambiguous entry counts as named and the deleted entry 4 is left out, so no entry is
    // without a price line.
    EXPECT_EQ(r.unnamedEntries, 0u);
    EXPECT_DOUBLE_EQ(r.totalBefore, 12.5 + 10 + 1250);
    // Entry 1 keeps 12.50. The 15 and the 2.5 come in on top of nothing, since entries 5 and 6 had
    // no value that counts before.
    EXPECT_DOUBLE_EQ(r.totalAfter, 12.5 + 20 + 1300 + 15 + 2.5);
    EXPECT_EQ(dry.changes.size(), r.changes.size());

    const auto dat = ReadBytes(dir / "CARDS.DAT");
    const auto da2 = ReadBytes(dir / "CARDS.DA2");
    const auto da3 = ReadBytes(dir / "CARDS.DA3");
    // Cuts one field out of a file of fixed-size records. `rec` counts from 0, so entry 3 is
    // record 2, and `size` must be the record size of the file that is passed in.
    auto text = [](const std::vector<uint8_t>& f, size_t rec, size_t size, FieldPlace p) {
        return std::string(f.begin() + static_cast<long>(rec * size + p.offset),
                           f.begin() + static_cast<long>(rec * size + p.offset + p.width));
    };
    EXPECT_EQ(text(dat, 2, MainPartSize, mainpart::Value), "1300.00 ");
    EXPECT_EQ(text(dat, 0, MainPartSize, mainpart::Value), "12.50   ");  // ambiguous: left alone
    // The date goes into the entries whose value changed. Entry 1 was left alone, so its date
    // stays blank.
    EXPECT_EQ(text(da2, 2, InvestorPartSize, investorpart::Update), "12/25/2026");
    EXPECT_EQ(text(da2, 0, InvestorPartSize, investorpart::Update), "          ");
    // The old text and the new one are joined by TO and filled up with spaces to the field width.
    // Where there was no old value, as in entry 6, the text starts with TO.
    EXPECT_EQ(text(da3, 2, DetailPartSize, detailpart::ValueChange), "1 250 TO 1300.00    ");
    EXPECT_EQ(text(da3, 5, DetailPartSize, detailpart::ValueChange), "TO 2.5              ");
    // Values are replaced inside their records, so the file keeps its length.
    EXPECT_EQ(dat.size(), before.at("CARDS.DAT").size());
}

TEST(Revalue, TheReportShowsEachValueWithOneDollarSign) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector,
                 {{{{Name, "ADAMS"}, {Company, "TOPPS"}, {Year, "1952"}, {Number, "1"}, {Value, "$12.50"}}},
                  {{{Name, "BAKER"}, {Company, "TOPPS"}, {Year, "1952"}, {Number, "2"}, {Value, "7"}}}});
    // Entry 1 has a dollar sign in its stored text, entry 2 has one in the price list. In both
    // cases the report must show a single one.
    const auto prices = Prices(dir.Path(), "ENTRY,VALUE\r\n1,15\r\n2,$8\r\n");
    exchange::RevalueResult r;
    ASSERT_TRUE(exchange::Revalue(Load(dir.Path()), prices, {.dryRun = true, .date = "12/25/2026"}, r).Ok());
    const std::vector<std::string> lines = exchange::RevalueLines(r, true);
    ASSERT_GE(lines.size(), 2u);
    // "$12.50" is not a price to the totals (they read numbers only), so the
    // difference is counted from 0; the text is shown as it stands.
    EXPECT_NE(lines[0].find(" $12.50 -> $15 (+$15.00)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("$7 -> $8 (+$1.00)"), std::string::npos) << lines[1];
}

TEST(Revalue, InvestorCatalogsGetTheDateOnly) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor, Collection());
    exchange::RevalueResult r;
    ASSERT_TRUE(exchange::Revalue(Load(dir.Path()), Prices(dir.Path(), "ENTRY,VALUE\n5,7\n"),
                                  {.dryRun = false, .date = "01/02/2027"}, r)
                    .Ok());
    // This level of catalog has no DA3 file in which the old and new value could be noted, and the
    // update must not create one. Entry 5 is record 4 here.
    const auto da2 = ReadBytes(dir / "CARDS.DA2");
    EXPECT_EQ(std::string(da2.begin() + 4 * InvestorPartSize + investorpart::Update.offset,
                          da2.begin() + 4 * InvestorPartSize + investorpart::Update.offset + 10),
              "01/02/2027");
    EXPECT_FALSE(std::filesystem::exists(dir / "CARDS.DA3"));
    // Entries 1, 2, 3 and 6 are active and no price line names them; deleted entry 4 is not
    // counted.
    EXPECT_EQ(r.unnamedEntries, 4u);
}

TEST(Revalue, AFailureWhileWritingLeavesTheCatalogAsItWas) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeDetail, Collection());
    const auto prices = Prices(dir.Path(), kPrices);
    const auto before = Snapshot(dir.Path());
    long failures = 0;
    // Makes the first write fail, then the second, and so on, until n lies beyond the last write
    // and the run succeeds. Each round loads the catalog that the failed one before it left
    // behind, so an incomplete restore would also show up in later rounds. The limit of 100
    // further down ends the loop if no run ever succeeds.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        FaultPlan faults;
        faults.FailWrite(n, err::DiskFull);
        exchange::RevalueResult r;
        const exchange::Result done =
            exchange::Revalue(Load(dir.Path()), prices, {.dryRun = false, .date = "12/25/2026"}, r, {}, &faults);
        if (done.Ok()) break;
        ++failures;
        EXPECT_EQ(done.outcome, exchange::Outcome::Failed);
        EXPECT_NE(done.message.find("nothing was changed"), std::string::npos) << done.message;
        EXPECT_EQ(Snapshot(dir.Path()), before);
        ASSERT_LT(n, 100);
    }
    EXPECT_GE(failures, 3);  // a write of each record file failed once
    // The run that ended the loop must have changed something; otherwise an update that does
    // nothing would pass.
    EXPECT_NE(Snapshot(dir.Path()), before);
}

// Ends the process at the n-th positioned write once armed: a kill in the
// middle of a price update.
struct KillAtWrite final : io::WriteGuard {
    // Counts from 1, since `seen` is raised before it is compared. Left at 0, it would let each
    // write through.
    long n = 0;
    long seen = 0;
    int BeforeWrite(int, int64_t, size_t) override {
        // _exit ends the process without running destructors or exit handlers, so no cleanup code
        // gets a chance to put the catalog right. Status 9 tells this end apart from the 0 and 1
        // of a run that came back from Revalue.
        if (++seen == n) ::_exit(9);
        return 0;
    }
};

TEST(Revalue, AKillAtAnyWriteLeavesTheOldValuesOrTheNewOnes) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeDetail, Collection());
    const auto prices = Prices(dir.Path(), kPrices);
    const auto before = Snapshot(dir.Path());
    {
        // A full update of a second copy shows that these prices do change the catalog. Without
        // that, finding the old contents after a kill would prove nothing. The price list is taken
        // out of both snapshots because it was written only into the first directory.
        TempDir done;
        WriteCatalog(done.Path(), LevelCodeDetail, Collection());
        exchange::RevalueResult r;
        ASSERT_TRUE(exchange::Revalue(Load(done.Path()), prices, {.dryRun = false, .date = "12/25/2026"}, r).Ok());
        auto after = Snapshot(done.Path());
        after.erase("prices.csv");
        auto drop = before;
        drop.erase("prices.csv");
        ASSERT_NE(after, drop);
    }
    bool finished = false;
    long killed = 0;
    // The child is killed one write later in each round, until a run gets through with status 0.
    // The limit of 200 is a stop in case that does not happen.
    for (long n = 1; !finished && n < 200; ++n) {
        SCOPED_TRACE(n);
        // The child has its own memory but works on the same files, so what it wrote before its
        // end is what the parent finds. It has to leave through _exit on each path; returning
        // would make it carry on with the rest of the tests as a second process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            KillAtWrite kill;
            kill.n = n;
            // Installed in the child only, so the loading and recovery done by the parent are not
            // interrupted.
            io::GuardWrites guard(kill);
            exchange::RevalueResult r;
            const bool ok =
                exchange::Revalue(Load(dir.Path()), prices, {.dryRun = false, .date = "12/25/2026"}, r).Ok();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An end by a signal, such as a crash, is not the planned kill and fails the test at once.
        ASSERT_TRUE(WIFEXITED(status));
        finished = WEXITSTATUS(status) == 0;
        // Status 1, a run that returned without success, counts neither as finished nor as killed.
        killed += WEXITSTATUS(status) == 9 ? 1 : 0;
        // The next start recovers; then the catalog is as before, or (when
        // the run finished) every change is there.
        CatalogFiles files;
        ASSERT_EQ(CatalogFilesOf(PathResolver(dir.Path()), Load(dir.Path()).names, files), 0);
        const CatalogRecovery rec = RecoverCatalog(files);
        ASSERT_EQ(rec.error, 0) << rec.message;
        // Recovery must leave no journal behind, whether the run was killed or came to its end.
        EXPECT_FALSE(std::filesystem::exists(files.journal));
        if (!finished) {
            // Compares the files by name and content, so a leftover file fails the test just as a
            // changed value would.
            EXPECT_EQ(Snapshot(dir.Path()), before);
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_GE(killed, 3);  // at least the write of each record file was a kill point
    EXPECT_NE(Snapshot(dir.Path()), before);
}

TEST(Revalue, APriceListWithABadLineChangesNothing) {
    TempDir dir;
    // The first case has a good line in front of the bad one, and still the whole list is refused.
    // 123456789 is one character too long for the field, and entry numbers start at 1, so 0 is not
    // one. The NAME,VALUE case has a value but no column that says which entry it belongs to.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"ENTRY,VALUE\n1,5\n2,ABC\n", "line 3: VALUE \"ABC\" is not a price"},
        {"ENTRY,VALUE\n1,123456789\n", "longer than the 8 characters"},
        {"ENTRY,VALUE\n0,5\n", "is not an entry number"},
        {"NAME,VALUE\nX,5\n", "needs a VALUE column"},
        {"ENTRY,VALUE\n1,1.2.3\n", "not a price"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        exchange::Result r;
        EXPECT_TRUE(Prices(dir.Path(), c.text, &r).empty());
        ExpectRefused(r, c.why);
    }
}

// A catalog large enough to be read in several parts side by side: every
// result must be what one pass in entry order gives, across the seams.
TEST(CollectorScan, ALargeCatalogReadInPartsGivesTheResultsOfOnePass) {
    TempDir dir;
    constexpr int kEntries = 400'000;  // three parts
    std::vector<TestEntry> entries;
    entries.reserve(kEntries);
    for (int i = 1; i <= kEntries; ++i) {
        // The fields follow from the entry number, so the expected results can be worked out
        // without reading the catalog. A run of 1000 entries shares a year and five runs make a
        // cycle: entry 266007 is number 7 of 1951 with the value 7.25.
        const int number = i % 1000;
        TestEntry e{{{Company, i % 3 ? "TOPPS" : " topps"},
                     {Year, std::to_string(1950 + (i / 1000) % 5)},
                     {Number, std::to_string(number)},
                     {Value, std::to_string(i % 50) + ".25"}}};
        if (i % 101 == 0) e.status = StatusDeleted;
        entries.push_back(std::move(e));
    }
    WriteCatalog(dir.Path(), LevelCodeCollector, entries);
    // Must stay in step with the rule above that marks each 101st entry deleted, since the
    // expected results below rest on it.
    auto active = [&](int i) { return i % 101 != 0; };

    // Checklist: numbers 0..19 of 1952 (held many times over, in every
    // part) and 1000..1004 (held by nobody).
    std::string checklist = "COMPANY,YEAR,NUMBER\r\n";
    for (int n = 0; n < 20; ++n) checklist += "TOPPS,1952," + std::to_string(n) + "\r\n";
    for (int n = 1000; n < 1005; ++n) checklist += "TOPPS,1952," + std::to_string(n) + "\r\n";
    Compared c = Compare(dir.Path(), checklist);
    ASSERT_EQ(c.list.cards.size(), 25u);
    for (int n = 0; n < 20; ++n) {
        // The reference is a plain pass over the entry numbers. For number 7 it starts with 2007
        // and 7007, as the year 1952 comes round again after 5000 entries. Comparing the whole
        // vector also checks the order in which the parts were joined.
        std::vector<int64_t> expected;
        for (int i = 1; i <= kEntries; ++i)
            if (i % 1000 == n && 1950 + (i / 1000) % 5 == 1952 && active(i)) expected.push_back(i);
        EXPECT_EQ(c.result.held.Of(static_cast<size_t>(n)), expected) << n;
    }
    EXPECT_EQ(c.result.have, 20u);
    EXPECT_EQ(c.result.want, 5u);
    // A card held by dozens of entries still counts as one double, so this equals the number of
    // cards held.
    EXPECT_EQ(c.result.doubles, 20u);

    // Price update: number 7 of every year by key, two entries near the
    // seams by number (one of them also named by key: ambiguous).
    std::string list = "COMPANY,YEAR,NUMBER,ENTRY,VALUE\r\n";
    for (int y = 1950; y < 1955; ++y) list += "TOPPS," + std::to_string(y) + ",7,,1.00\r\n";
    list += ",,,133334,2.00\r\n,,,266007,3.00\r\n";  // 266007 is number 7
    const auto prices = Prices(dir.Path(), list);
    ASSERT_EQ(prices.size(), 7u);
    exchange::RevalueResult r;
    ASSERT_TRUE(exchange::Revalue(Load(dir.Path()), prices, {.dryRun = true, .date = "12/25/2026"}, r).Ok());
    std::vector<int64_t> changed, unnamed;
    double before = 0, after = 0;
    uint64_t unnamedCount = 0;
    for (int i = 1; i <= kEntries; ++i) {
        if (!active(i)) continue;
        const double value = i % 50 + 0.25;
        before += value;
        // The year need not be checked here, because the price list names number 7 for each of the
        // five years.
        const bool byKey = i % 1000 == 7, byEntry = i == 133334 || i == 266007;
        if (byKey && byEntry) {
            after += value;
        } else if (byKey || byEntry) {
            changed.push_back(i);
            // Entry 133334 is number 334, so only its own line names it and it gets 2.00; the
            // entries found by key get 1.00. Entry 266007 is named both ways, keeps its value and
            // was dealt with in the branch before.
            after += i == 133334 ? 2.0 : 1.0;
        } else {
            after += value;
            ++unnamedCount;
            // Only the first MaxNotes unnamed entries are listed, while the count goes on. They
            // must be the lowest numbers overall and not the first ones of whichever part was done
            // soonest.
            if (unnamed.size() < exchange::MaxNotes) unnamed.push_back(i);
        }
    }
    std::vector<int64_t> got;
    for (const exchange::ValueChange& v : r.changes) got.push_back(v.entry);
    EXPECT_EQ(got, changed);
    ASSERT_EQ(r.ambiguous.size(), 1u);
    EXPECT_EQ(r.ambiguous[0].first, 266007);
    EXPECT_EQ(r.unnamedEntries, unnamedCount);
    EXPECT_EQ(r.firstUnnamed, unnamed);
    EXPECT_TRUE(r.unmatchedLines.empty());
    EXPECT_NEAR(r.totalBefore, before, 1e-6);
    EXPECT_NEAR(r.totalAfter, after, 1e-6);
}

// The lookup of stored entries (a block at a time, keys made from the raw
// fields) finds what the lookup of the same entry's key text finds, for
// every spelling the fields can hold.
TEST(CollectorScan, EntryLookupMatchesTheKeyOfTheEntry) {
    // Cards are numbered from 0 in the order they are added. A lookup gives that number, or -1
    // where no card has the key.
    exchange::CardIndex index;
    index.Add(exchange::KeyOfTexts("TOPPS", "1952", "1"));
    index.Add(exchange::KeyOfTexts("UPPER DECK", "1989", "1A"));
    // The literal is split after \x8E because D is a hexadecimal digit and would be taken into the
    // escape.
    index.Add(
        exchange::KeyOfTexts("\x8E"
                             "DLER",
                             "", "7"));  // a letter folded beyond ASCII
    index.Add(exchange::KeyOfTexts("", "", "99"));
    // Case and outer spaces must not matter, but the two spaces inside "UPPER  DECK" make it
    // another name. "TOPP" with "S1952" has the same letters in a row as the first card, so it
    // matches only if the border between the fields is lost. A record with all three fields blank
    // must find nothing.
    const std::vector<std::array<std::string, 3>> spellings = {
        {"TOPPS", "1952", "1"},
        {" topps", "1952 ", "  1"},
        {"Topps", "1952", "1 "},
        {"upper deck", "1989", "1a"},
        {"UPPER  DECK", "1989", "1A"},
        {"\x84"
         "dler",
         "", "7"},
        {"", "", "99"},
        {"TOPPS", "1953", "1"},
        {"TOPP", "S1952", "1"},
        {"", "", ""},
    };
    // Enough records for several groups of the block lookup, each spelling
    // in turn, some with zero bytes for spaces.
    std::vector<uint8_t> block;
    std::vector<int64_t> expected;
    std::string buffer;
    for (size_t i = 0; i < 100; ++i) {
        MainPart m;
        // Each third record is filled with zero bytes and the others with spaces. As there are ten
        // spellings and 3 does not divide 10, each spelling meets both fillings within the 100
        // records.
        m.fill(i % 3 ? ' ' : 0);
        const auto& [company, year, number] = spellings[i % spellings.size()];
        std::copy(company.begin(), company.end(), m.begin() + mainpart::Company.offset);
        std::copy(year.begin(), year.end(), m.begin() + mainpart::Year.offset);
        std::copy(number.begin(), number.end(), m.begin() + mainpart::Number.offset);
        block.insert(block.end(), m.begin(), m.end());
        expected.push_back(index.Find(exchange::KeyOfEntry(m.data(), buffer)));
    }
    std::vector<int64_t> found(100);
    index.FindEntries(block.data(), 100, found.data());
    EXPECT_EQ(found, expected);
    // The expected numbers above come from the same index, so they would not show an error shared
    // by the lookups. These ten are written out by hand, one for each spelling.
    const std::vector<int64_t> firstTen(expected.begin(), expected.begin() + 10);
    EXPECT_EQ(firstTen, (std::vector<int64_t>{0, 0, 0, 1, -1, 2, 3, -1, -1, -1}));
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(index.FindEntry(block.data() + i * MainPartSize), expected[i]) << i;
}

TEST(Publish, ThePageIsSelfContainedAndEscapesCatalogText) {
    TempDir dir;
    std::vector<TestEntry> entries = Collection();
    // Both texts hold characters that mean something in HTML: angle brackets and single quotes in
    // the name, an ampersand and double quotes in the company. The company column is not chosen
    // for the page, so its raw text must not turn up elsewhere in it either.
    entries.push_back({{{Name, "<script>alert('x')</script>"}, {Company, "A&B \"Q\""}, {Value, "1"}}});
    WriteCatalog(dir.Path(), LevelCodeInvestor, entries, {{2, "CLUB"}});
    const exchange::StoredCatalog cat = Load(dir.Path());
    exchange::PublishOptions options;
    options.fields = {exchange::FieldNamed(cat, "NAME"), exchange::FieldNamed(cat, "CLUB"),
                      exchange::FieldNamed(cat, "VALUE")};
    const exchange::Result r = exchange::PublishPage(cat, dir / "page.html", options);
    ASSERT_TRUE(r.Ok()) << r.message;
    // Five active entries of the collection and the one added here.
    EXPECT_EQ(r.entries, 6u);
    const std::string page = ReadString(dir / "page.html");
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("A&B"), std::string::npos);
    EXPECT_NE(page.find("<th>CLUB</th>"), std::string::npos);
    EXPECT_NE(page.find("<td>JOSÉ</td>"), std::string::npos);  // code page 437 shown as UTF-8
    // data-v carries the value as a plain number, while the cell shows the stored text with its
    // space and a dollar sign in front.
    EXPECT_NE(page.find("data-v=\"1250.00\">$1 250</td>"), std::string::npos);
    // One script, the page's own; nothing loaded from elsewhere.
    EXPECT_EQ(page.find("<script"), page.rfind("<script"));
    for (const char* outside : {"src=", "href=", "http:", "https:", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

// The rows of a catalog of many chunks, made side by side, come out whole
// and in entry order; a page stopped on the way leaves no file.
TEST(Publish, ALargeCatalogsRowsComeInEntryOrder) {
    TempDir dir;
    constexpr int kEntries = 30'000;
    std::vector<TestEntry> entries;
    for (int i = 1; i <= kEntries; ++i)
        entries.push_back({{{Name, "CARD " + std::to_string(i)}, {Value, std::to_string(i)}},
                           i % 7 == 0 ? StatusDeleted : StatusActive});
    WriteCatalog(dir.Path(), LevelCodeCollector, entries);
    const exchange::StoredCatalog cat = Load(dir.Path());
    exchange::PublishOptions options;
    options.fields = {exchange::FieldNamed(cat, "NAME")};
    const exchange::Result r = exchange::PublishPage(cat, dir / "page.html", options);
    ASSERT_TRUE(r.Ok()) << r.message;
    const std::string page = ReadString(dir / "page.html");
    // The rows are joined into one long string, so a single search proves that none is missing,
    // doubled or out of order and that nothing stands between them. Deleted entries leave gaps in
    // the numbers: 30000 less 4285 gives 25715 rows.
    std::string expected;
    for (int i = 1; i <= kEntries; ++i)
        if (i % 7 != 0)
            expected += "<tr><td class=\"n\" data-v=\"" + std::to_string(i) + "\">" + std::to_string(i) +
                        "</td><td>CARD " + std::to_string(i) + "</td></tr>\n";
    EXPECT_EQ(r.entries, static_cast<uint64_t>(kEntries - kEntries / 7));
    EXPECT_NE(page.find(expected), std::string::npos);

    uint64_t calls = 0;
    // The callback returns true twice and false on its third call, which asks for the stop while
    // the page is under way.
    const exchange::Result stopped =
        exchange::PublishPage(cat, dir / "stopped.html", options, [&](uint64_t, uint64_t) { return ++calls < 3; });
    EXPECT_EQ(stopped.outcome, exchange::Outcome::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "stopped.html"));
    // Looks at the whole directory, so a partly written page under a longer name that contains
    // "stopped" is found as well.
    for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(f.path().filename().string().find("stopped"), std::string::npos) << f.path();
}

TEST(Publish, TheWantPageListsTheCardsStillWanted) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, Collection());
    Compared c = Compare(dir.Path(), kChecklist);
    // With a checklist and its comparison set, the page shows the wanted cards and r.entries
    // counts those: 3, 4 and 11. The options hold only pointers, so `c` has to live until
    // PublishPage has returned.
    exchange::PublishOptions options;
    options.checklist = &c.list;
    options.compared = &c.result;
    const exchange::Result r = exchange::PublishPage(Load(dir.Path()), dir / "want.html", options);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.entries, 3u);
    const std::string page = ReadString(dir / "want.html");
    EXPECT_NE(page.find("<li>1952 TOPPS: 2 of 4, 50.0 %</li>"), std::string::npos);
    EXPECT_NE(page.find("<td>MANTLE</td>"), std::string::npos);
    EXPECT_EQ(page.find("<td>MAYS</td>"), std::string::npos);
}

// ---------------------------------------------------------------- commands

TEST(CollectorCommands, ExitStatusesAndOutput) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor, Collection(), {{2, "CLUB"}});
    WriteText(dir / "set.csv", kChecklist);
    WriteText(dir / "prices.csv", "ENTRY,VALUE\r\n6,3\r\n");
    const std::string u = std::string(CARDCAT_UTILITY);
    // Status 2 stands for a command that is wrong as typed, such as a missing argument or an
    // unknown option or field; 1 for a checklist file that is not there; 0 for success. The
    // commands run in this order in one directory, and the checks after the loop look at the files
    // they leave.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"checklist", 2},
        {"checklist set.csv --want", 2},
        {"checklist set.csv --bogus x", 2},
        {"checklist missing.csv", 1},
        {"checklist set.csv --want WANTS.DOC --doubles dups.csv", 0},
        {"stats --by nosuchfield", 2},
        {"stats --by club --report STATS.DOC", 0},
        {"revalue", 2},
        {"revalue prices.csv --dry-run", 0},
        {"publish", 2},
        {"publish page.html --fields NAME,NOPE", 2},
        {"publish page.html --want set.csv --fields NAME,VALUE", 0},
    };
    const auto before = ReadBytes(dir / "CARDS.DAT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Output is appended, so out.txt gathers what the commands print and can be searched once
        // at the end.
        EXPECT_EQ(RunIn(dir.Path(), u + " " + c.args + " >>out.txt 2>>err.txt"), c.status);
    }
    EXPECT_EQ(ReadBytes(dir / "CARDS.DAT"), before);  // nothing above writes the catalog
    EXPECT_TRUE(std::filesystem::exists(dir / "WANTS.DOC"));
    EXPECT_TRUE(std::filesystem::exists(dir / "dups.csv"));
    EXPECT_NE(ReadString(dir / "STATS.DOC").find("COLLECTION BY CLUB\r\n"), std::string::npos);
    const std::string out = ReadString(dir / "out.txt");
    EXPECT_NE(out.find("1952 TOPPS: 2 of 4, 50.0 %\n1956 BOWMAN: 1 of 2, 50.0 %\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 value would change"), std::string::npos) << out;

    // A checklist from standard input, the want list to standard output.
    ASSERT_EQ(RunIn(dir.Path(), u + " checklist - --want - <set.csv >wants.csv 2>msg.txt"), 0);
    EXPECT_EQ(ReadString(dir / "wants.csv").substr(0, 29), "CARDS WANTED\r\n \r\n1952 TOPPS: ");
    EXPECT_NE(ReadString(dir / "msg.txt").find("went to standard output"), std::string::npos);

    // revalue for real, then the value is what stats count.
    ASSERT_EQ(RunIn(dir.Path(), u + " revalue prices.csv --date 12/25/2026 >rev.txt 2>&1"), 0);
    EXPECT_NE(ReadString(dir / "rev.txt").find("#6        OTHER                    - -> $3 (+$3.00)"),
              std::string::npos)
        << ReadString(dir / "rev.txt");
}

}  // namespace
}  // namespace cardcat::test
