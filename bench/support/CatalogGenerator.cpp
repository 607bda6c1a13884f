/*
 * Builds synthetic card entries from word tables and a seeded Mersenne Twister, then streams each
 * one to record files and, on request, to a SQLite table. GenerateCatalog drives the work: for
 * each entry Next refills the same three part buffers, a Writer per file puts its part, and
 * SqliteTwin reads its columns back out of those buffers. Every Pick advances the one shared
 * generator, so adding, removing or moving a draw changes the data that follows. The writers and
 * the twin must be finished before the master and settings files are written.
 */
#include "CatalogGenerator.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "data/Bytes.h"
#include "data/Master.h"
#include "data/NumericValue.h"
#include "data/Settings.h"
#include "platform/Files.h"

namespace cardcat::bench {
namespace {

// TOPPS fills four of the fourteen slots, so a uniform Pick returns it in about 29 percent of the
// runs.
constexpr std::array<std::string_view, 14> kCompanies = {"TOPPS",   "TOPPS",      "TOPPS",   "TOPPS",       "FLEER",
                                                         "DONRUSS", "BOWMAN",     "SCORE",   "UPPER DECK",  "LEAF",
                                                         "GOUDEY",  "O-PEE-CHEE", "PLAYOFF", "STADIUM CLUB"};

// The declared size must match the list: a missing name would leave an empty entry at the end that
// Pick could still draw. Changing the length of any of these tables also changes what a given seed
// produces.
constexpr std::array<std::string_view, 64> kFirst = {
    "AARON", "ALAN",   "ALBERT", "ANDY",   "ARCHIE", "BEN",    "BILL",   "BOB",   "BRUCE",  "CARL",  "CHUCK",
    "CLAY",  "DALE",   "DAN",    "DAVE",   "DON",    "DUKE",   "EARL",   "ED",    "ERNIE",  "FRANK", "FRED",
    "GARY",  "GEORGE", "GIL",    "HANK",   "HARRY",  "HONUS",  "JACK",   "JIM",   "JOE",    "JOHN",  "KEN",
    "LARRY", "LEFTY",  "LOU",    "MEL",    "MICKEY", "MIKE",   "NAP",    "NOLAN", "OTIS",   "PETE",  "PHIL",
    "RALPH", "RAY",    "REGGIE", "ROD",    "ROGER",  "RUBE",   "SAM",    "STAN",  "TED",    "TOM",   "TONY",
    "TY",    "VIC",    "WALT",   "WILLIE", "YOGI",   "WARREN", "BROOKS", "JUAN",  "ORLANDO"};

// A surname is one head plus one tail, such as MAR and TON giving MARTON. That is up to 20 * 24 =
// 480 surnames, or 30,720 pairings with the 64 first names.
constexpr std::array<std::string_view, 20> kHead = {"AL",  "BAR", "CAR", "DEL", "ED",  "FAR", "GAR",
                                                    "HAL", "JOR", "KEL", "LAN", "MAR", "NOR", "OL",
                                                    "PAR", "RAM", "SAL", "TOR", "VAL", "WIL"};
constexpr std::array<std::string_view, 24> kTail = {"DEN", "TON", "SON", "LEY",  "FORD", "MAN",   "RICK", "WELL",
                                                    "BY",  "NER", "LOW", "KINS", "RY",   "STON",  "ER",   "LAND",
                                                    "TER", "GAN", "SEN", "DALE", "ETTI", "OWSKI", "EZ",   "INGER"};

constexpr std::array<std::string_view, 24> kTeams = {
    "BOSTON",     "NEW YORK", "CHICAGO",    "DETROIT",     "CLEVELAND", "ST. LOUIS",   "PHILADELPHIA",  "PITTSBURGH",
    "CINCINNATI", "BROOKLYN", "WASHINGTON", "MILWAUKEE",   "BALTIMORE", "LOS ANGELES", "SAN FRANCISCO", "MINNESOTA",
    "HOUSTON",    "ATLANTA",  "OAKLAND",    "KANSAS CITY", "MONTREAL",  "SAN DIEGO",   "SEATTLE",       "TORONTO"};

constexpr std::array<std::string_view, 8> kConditions = {"MINT", "NM-MT", "NM", "EX-MT", "EX", "VG", "GOOD", "FAIR"};
constexpr std::array<std::string_view, 8> kNotes = {"CREASE TOP LEFT", "MISCUT",      "OFF CENTER", "SIGNED",
                                                    "ROOKIE CARD",     "CORNER WEAR", "GRADED 8",   "TRADED"};

// Appends records of one fixed size to a file. Put trusts that the buffer holds at least record_
// bytes, and it must not be called after Finish, which leaves no open file.
class Writer {
public:
    Writer(const std::filesystem::path& path, size_t recordSize) : path_(path), record_(recordSize) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) throw std::runtime_error("cannot create " + path.string());
        // The one-megabyte buffer has to be set before the first write to the stream.
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    // Closes the file only when an exception skipped Finish; the result of that close is ignored.
    ~Writer() {
        if (f_) std::fclose(f_);
    }
    void Put(const uint8_t* data) {
        if (std::fwrite(data, 1, record_, f_) != record_) throw std::runtime_error("cannot write " + path_.string());
    }
    void Finish() {
        // Buffered bytes may reach the disk only at this close, so a full disk can show up here
        // rather than in Put. The pointer is cleared before the throw so that the destructor does
        // not close the file a second time.
        const bool ok = std::fclose(f_) == 0;
        f_ = nullptr;
        if (!ok) throw std::runtime_error("cannot write " + path_.string());
    }

private:
    std::filesystem::path path_;
    size_t record_;
    FILE* f_ = nullptr;
};

// Throws on the first file error: a generator has nobody to ask.
class ThrowingSink final : public ErrorSink {
public:
    void Report(int errorNumber) override { throw std::runtime_error("file error " + std::to_string(errorNumber)); }
};

std::string Trimmed(std::span<const uint8_t> rec, FieldPlace f) {
    std::string s = GetText(rec, f);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A place is an offset within its own part, so it means nothing without the part beside it. The
// name is pasted unquoted into the SQL and has to be a plain identifier.
struct Column {
    const char* name;
    RecordPart part;
    FieldPlace place;
};

// Record order of each part, the status word of the main part as an integer.
const std::vector<Column>& Columns() {
    // The table definition, the insert statement and the binding loop all follow this list, so a
    // new field needs only a new row here. The status words of the investor and detail parts have
    // no column.
    static const std::vector<Column> cols = {
        {"company", RecordPart::Main, mainpart::Company},
        {"number", RecordPart::Main, mainpart::Number},
        {"year", RecordPart::Main, mainpart::Year},
        {"note", RecordPart::Main, mainpart::Note},
        {"value", RecordPart::Main, mainpart::Value},
        {"name", RecordPart::Main, mainpart::Name},
        {"status", RecordPart::Main, mainpart::Status},
        {"team", RecordPart::Investor, investorpart::Team},
        {"set_name", RecordPart::Investor, investorpart::Set},
        {"other", RecordPart::Investor, investorpart::Other},
        {"condition", RecordPart::Investor, investorpart::Condition},
        {"update_date", RecordPart::Investor, investorpart::Update},
        {"error", RecordPart::Investor, investorpart::Error},
        {"short_printed", RecordPart::Investor, investorpart::ShortPrinted},
        {"wanted_avail", RecordPart::Investor, investorpart::WantedAvail},
        {"rookie", RecordPart::Investor, investorpart::Rookie},
        {"location", RecordPart::Detail, detailpart::Location},
        {"value_change", RecordPart::Detail, detailpart::ValueChange},
        {"hot", RecordPart::Detail, detailpart::Hot},
        {"cold", RecordPart::Detail, detailpart::Cold},
        {"note1", RecordPart::Detail, detailpart::Note1},
        {"note2", RecordPart::Detail, detailpart::Note2},
    };
    return cols;
}

// The constructor creates the table and opens one transaction, Add inserts one row per call, and
// Finish commits them all.
class SqliteTwin {
public:
    SqliteTwin(const std::filesystem::path& path, bool investor, bool detail) {
        // A table left from an earlier run would make CREATE TABLE fail. Removing a file that does
        // not exist is no error.
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
        // Without a rollback journal or disk syncs the load is fast, but a run that stops halfway
        // can leave an unusable database, which has to be generated again.
        Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        std::string create = std::string("CREATE TABLE ") + SqliteTable + " (entry INTEGER PRIMARY KEY";
        std::string insert = std::string("INSERT INTO ") + SqliteTable + " VALUES (?";
        for (const Column& c : Columns()) {
            if ((c.part == RecordPart::Investor && !investor) || (c.part == RecordPart::Detail && !detail)) continue;
            cols_.push_back(c);
            // The part is tested as well as the place, because a field of another part could sit
            // at the same place.
            create += std::string(", ") + c.name +
                      (c.place == mainpart::Status && c.part == RecordPart::Main ? " INTEGER" : " TEXT");
            insert += ", ?";
        }
        Exec(create + ")");
        Exec("BEGIN");
        // The statement can be compiled only once the table exists, so this comes after CREATE
        // TABLE.
        if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail("prepare");
    }
    ~SqliteTwin() {
        // The statement goes first, since sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    void Add(int64_t entry, const MainPart& m, const InvestorPart& inv, const DetailPart& det) {
        sqlite3_bind_int64(stmt_, 1, entry);
        // Parameter 1 is the entry number, so the columns start at 2 and follow the order of
        // cols_, the same order in which the constructor added the placeholders.
        int i = 2;
        for (const Column& c : cols_) {
            if (c.part == RecordPart::Main && c.place == mainpart::Status) {
                sqlite3_bind_int(stmt_, i++, GetWord(m, c.place.offset));
                continue;
            }
            std::span<const uint8_t> rec = c.part == RecordPart::Main       ? std::span<const uint8_t>(m)
                                           : c.part == RecordPart::Investor ? std::span<const uint8_t>(inv)
                                                                            : std::span<const uint8_t>(det);
            const std::string text = Trimmed(rec, c.place);
            // SQLITE_TRANSIENT makes SQLite take its own copy; text is destroyed at the end of
            // each pass, before the statement is stepped.
            sqlite3_bind_text(stmt_, i++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt_) != SQLITE_DONE) Fail("insert");
        // The statement must be reset before the next Add can bind to it again.
        sqlite3_reset(stmt_);
    }
    void Finish() { Exec("COMMIT"); }

private:
    void Exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
    }
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error("sqlite: " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "no database"));
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<Column> cols_;
};

}  // namespace

CatalogGenerator::CatalogGenerator(uint64_t seed, int64_t deletedEvery) : rng_(seed), deletedEvery_(deletedEvery) {}

// Picks a year from 1933 to 1995 and a length of 100 to 792 cards. The card number goes back to 0
// because Next raises it before use, so each run starts at card 1.
void CatalogGenerator::StartRun() {
    company_ = static_cast<int>(Pick(kCompanies.size()));
    year_ = 1933 + static_cast<int>(Pick(63));
    runLeft_ = 100 + static_cast<int>(Pick(693));
    cardNumber_ = 0;
    set_ = std::string(kCompanies[company_]) + (Pick(4) == 0 ? " TRADED" : " BASE");
}

void CatalogGenerator::Next(MainPart& main, InvestorPart& investor, DetailPart& detail) {
    // runLeft_ starts at 0, so the first call opens the first run here.
    if (runLeft_ <= 0) StartRun();
    --runLeft_;
    ++cardNumber_;
    ++number_;
    // The caller passes the same buffers each time; clearing them keeps bytes of the previous
    // entry out of this one.
    main.fill(0);
    investor.fill(0);
    detail.fill(0);

    std::string name = std::string(kFirst[Pick(kFirst.size())]) + " " + std::string(kHead[Pick(kHead.size())]) +
                       std::string(kTail[Pick(kTail.size())]);
    if (Pick(8) == 0) name += " JR.";
    std::string number = std::to_string(cardNumber_);
    if (Pick(40) == 0) number += Pick(2) ? "A" : "T";

    // Values in dollars: most cards cost cents or a few dollars, a few are
    // worth thousands.
    char value[48];
    const uint64_t tier = Pick(100);
    // The five tiers take 55, 30, 11, 3 and 1 percent of the cards, and each begins where the one
    // before ends. A tier of 90 with a second draw of 1234 gives 2000 + 1234 = 3234 cents, written
    // as 32.34.
    const uint64_t cents = tier < 55   ? 5 + Pick(195)
                           : tier < 85 ? 200 + Pick(1800)
                           : tier < 96 ? 2000 + Pick(18000)
                           : tier < 99 ? 20000 + Pick(180000)
                                       : 200000 + Pick(4800000);
    // Whole dollars are written without decimals, and about one in five of the other values loses
    // its cents, so 3234 can also become 32. The extra draw happens only when the cents are not
    // zero.
    if (cents % 100 == 0 || Pick(5) == 0)
        std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(cents / 100));
    else
        std::snprintf(value, sizeof value, "%llu.%02llu", static_cast<unsigned long long>(cents / 100),
                      static_cast<unsigned long long>(cents % 100));

    SetText(main, mainpart::Company, kCompanies[company_]);
    SetText(main, mainpart::Number, number);
    SetText(main, mainpart::Year, std::to_string(year_));
    SetText(main, mainpart::Note, Pick(6) == 0 ? kNotes[Pick(kNotes.size())] : "");
    SetText(main, mainpart::Value, value);
    SetText(main, mainpart::Name, name);
    // The test for a positive interval also guards the modulo against zero. At 97, entries 97, 194
    // and so on are deleted; no draw is involved, so another interval leaves the other fields
    // unchanged.
    const bool deleted = deletedEvery_ > 0 && number_ % deletedEvery_ == 0;
    SetWord(main, mainpart::Status.offset, deleted ? StatusDeleted : StatusActive);

    char update[48];
    std::snprintf(update, sizeof update, "%02d/%02d/%02d", 1 + static_cast<int>(Pick(12)),
                  1 + static_cast<int>(Pick(28)), 85 + static_cast<int>(Pick(10)));
    SetText(investor, investorpart::Team, kTeams[Pick(kTeams.size())]);
    SetText(investor, investorpart::Set, set_);
    SetText(investor, investorpart::Other, Pick(20) == 0 ? "SIGNED IN BLUE INK" : "");
    SetText(investor, investorpart::Condition, kConditions[Pick(kConditions.size())]);
    // About one entry in three keeps the date. The draws behind it are spent either way.
    SetText(investor, investorpart::Update, Pick(3) == 0 ? update : "");
    SetText(investor, investorpart::Error, Pick(100) == 0 ? "WRONG BACK" : "");
    SetText(investor, investorpart::ShortPrinted, Pick(50) == 0 ? "SP" : "");
    SetText(investor, investorpart::WantedAvail, Pick(4) == 0 ? (Pick(2) ? "WANTED" : "AVAIL") : "");
    // This word and the one in the detail part stay active even for a deleted entry; only the main
    // part carries the deletion.
    SetWord(investor, investorpart::Status.offset, StatusActive);
    SetText(investor, investorpart::Rookie, Pick(20) == 0 ? "RC" : "");

    char location[64];
    // A page step is 9 entries and a box is 100 pages, hence 900. Entry 899 lands in BOX 1 PAGE
    // 100 and entry 900 in BOX 2 PAGE 1.
    std::snprintf(location, sizeof location, "BOX %d PAGE %d", 1 + static_cast<int>(number_ / 900),
                  1 + static_cast<int>((number_ / 9) % 100));
    char change[32];
    // The draw is made signed before 20 is taken off, because Pick returns an unsigned number that
    // would wrap below zero. The result runs from -20% to +20%, and zero prints as +0%.
    std::snprintf(change, sizeof change, "%+d%%", static_cast<int>(Pick(41)) - 20);
    SetText(detail, detailpart::Location, location);
    SetText(detail, detailpart::ValueChange, Pick(3) == 0 ? change : "");
    SetText(detail, detailpart::Hot, Pick(30) == 0 ? "YES" : "");
    SetText(detail, detailpart::Cold, Pick(30) == 0 ? "YES" : "");
    SetText(detail, detailpart::Note1, Pick(10) == 0 ? "BOUGHT AT A SHOW" : "");
    SetText(detail, detailpart::Note2, "");
    SetWord(detail, detailpart::Status.offset, StatusActive);
}

GeneratedCatalog GenerateCatalog(const CatalogSpec& shape) {
    std::filesystem::create_directories(shape.dir);
    const LevelInfo level = ClassifyLevel(shape.levelCode);
    GeneratedCatalog out;
    out.catalogFile = shape.dir / (shape.baseName + ".DAT");

    Writer dat(out.catalogFile, MainPartSize);
    std::unique_ptr<Writer> da2, da3;
    // Next fills all three parts at every level, so the same seed gives the same main records
    // whether or not these two files are written.
    if (level.page2) da2 = std::make_unique<Writer>(shape.dir / (shape.baseName + ".DA2"), InvestorPartSize);
    if (level.page3) da3 = std::make_unique<Writer>(shape.dir / (shape.baseName + ".DA3"), DetailPartSize);
    std::unique_ptr<SqliteTwin> twin;
    if (!shape.sqlitePath.empty()) twin = std::make_unique<SqliteTwin>(shape.sqlitePath, level.page2, level.page3);

    CatalogGenerator gen(shape.seed, shape.deletedEvery);
    MainPart main{};
    InvestorPart investor{};
    DetailPart detail{};
    // k keeps step with the generator's own count, so row k in SQLite is record k of the files.
    // With zero entries the record files are created empty.
    for (int64_t k = 1; k <= shape.entries; ++k) {
        gen.Next(main, investor, detail);
        dat.Put(main.data());
        if (da2) da2->Put(investor.data());
        if (da3) da3->Put(detail.data());
        if (twin) twin->Add(k, main, investor, detail);
        if (GetWord(main, mainpart::Status.offset) == StatusActive) {
            ++out.active;
            // The sum is taken from the text as stored, after any cents were dropped, and not from
            // the drawn amount.
            out.activeValue += NumericValue(GetText(main, mainpart::Value));
        }
    }
    // A failed close throws here, before the master file gets the entry count.
    dat.Finish();
    if (da2) da2->Finish();
    if (da3) da3->Finish();
    if (twin) twin->Finish();
    out.entries = shape.entries;

    ThrowingSink sink;
    PathResolver paths(shape.dir);
    {
        RecordFile mdr(sink, paths);
        mdr.Open(shape.baseName + ".MDR", MasterRecordSize);
        StoreLevelCode(mdr, shape.levelCode);
        // The count includes deleted entries, which still occupy a record.
        StoreLastEntryNumber(mdr, static_cast<double>(shape.entries));
        StoreLastSavedEntry(mdr, static_cast<float>(shape.entries));
    }
    if (shape.writeSettings) {
        RecordFile bms(sink, paths);
        bms.Open("CARDCAT.BMS", SettingsRecordSize);
        StoreColours(bms, 7, 0);
        StoreCatalogName(bms, shape.baseName + ".DAT");
        StoreHandOffMarker(bms, 0);
    }
    return out;
}

}  // namespace cardcat::bench
