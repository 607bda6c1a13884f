// The five operations, run at the smallest page cache the engine works with
// and at its default size.
#include <algorithm>
#include <cmath>
#include <random>

#include "IndexTestSupport.h"

namespace cardcat::test {
namespace {

// Runs the index engine's open, find, add, delete and check calls against files in a temporary
// folder and compares the results with expected values. Some tests build the file byte by byte
// with BuildFile, others let the engine make it through Create and Add. Results are judged through
// the engine itself (Walk, Problems) and through ReadRawTree or plain byte reads of the file. Each
// test runs once per cache size, with an engine and a folder of its own. An Index object holds one
// open handle and closes it when destroyed, so the inner blocks decide when a file is released.
class EngineTest : public ::testing::TestWithParam<std::size_t> {
protected:
    // Declared before the engine, so it is destroyed after it: the engine is gone before the
    // folder that holds its files.
    TempDir dir;
    IndexEngine engine{GetParam()};

    // An index of key length 5 holding ADAMS 4, BAKER 2, BAKER 9, added in
    // that order.
    std::string MakeAdamsBaker(int type) {
        const std::string name = dir / "NAMES.NDX";
        EXPECT_EQ(Create(name, type, 5), 0);
        // Closed when the function returns, so a caller that opens the name gets a fresh position
        // before the first entry.
        Index ix(engine, name);
        EXPECT_EQ(ix.Add("ADAMS", 4), 0);
        EXPECT_EQ(ix.Add("BAKER", 2), 0);
        EXPECT_EQ(ix.Add("BAKER", 9), 0);
        return name;
    }

    // An index of key length 96 holding the 600 keys ShuffledKey(0..599),
    // record r under ShuffledKey(r), added in a scattered order: more pages
    // than either cache holds.
    static std::string ShuffledKey(int r) { return Pad(std::to_string(r * 7919 % 600), 96); }
    // ShuffledKey gives 600 different keys because 7919 and 600 share no factor: r = 0, 1, 2 give
    // 0, 119, 238. An ASSERT that fails here leaves just this helper, which is why callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    void MakeShuffled(const std::string& name) {
        ASSERT_EQ(Create(name, kNdxIndexType, 96), 0);
        Index ix(engine, name);
        for (int r = 0; r < 600; ++r) ASSERT_EQ(ix.Add(ShuffledKey(r), r), 0);
    }
};

INSTANTIATE_TEST_SUITE_P(Cache, EngineTest, kCacheSizes, CacheName);

using Entries = std::vector<std::pair<std::string, double>>;

// ---------------------------------------------------------------------------
// Opening

TEST_P(EngineTest, OpenFindsTheFileByTheNameRules) {
    ASSERT_EQ(Create(dir / "CARDSX01.NDX", kNdxIndexType, 25, false, "NAME"), 0);
    // All five spellings must reach CARDSX01.NDX: letters are raised to upper case, blanks dropped
    // wherever they stand, and .NDX is added when the name has no extension.
    for (const char* name : {"cardsx01", "cards x01", " CardsX01 ", "cardsx01.ndx", "CARDSX01.NDX"}) {
        Index ix(engine, dir / name);
        EXPECT_EQ(ix.openStatus, 0) << name;
        EXPECT_EQ(ix.type, kNdxIndexType) << name;
        EXPECT_EQ(ix.expression, "NAME") << name;
    }
    // Creation follows the same rules, and a name with a "." keeps its extension.
    ASSERT_EQ(Create(dir / "cards x02", kNdxIndexType, 15), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "CARDSX02.NDX"));
    // The extension given is kept, so this looks for CARDSX01.IDX and does not fall back to the
    // .NDX file that exists.
    EXPECT_EQ(Index(engine, dir / "cardsx01.idx").openStatus, KeyStatusCode::FileNotFound);
}

// The length cases sit on both sides of two limits. With its own extension a file name of 127
// characters (125 + 2) is looked up and one of 128 is refused; without one, 122 characters are
// looked up and 123 refused. The name with a zero byte is built with an explicit length, since a
// plain literal would end at that byte. In the last case the file is missing as well, so
// InvalidMode shows that the mode is judged before the file is looked for.
TEST_P(EngineTest, FailedOpenLeavesHandleZeroAndTellsWhy) {
    std::filesystem::create_directory(dir / "FOLDER.NDX");
    struct Case {
        std::string name;
        int mode;
        int status;
    } cases[] = {
        {dir / "nothere", 0, KeyStatusCode::FileNotFound},
        {dir / "nofolder/cardsx01", 0, KeyStatusCode::PathNotFound},
        {"", 0, KeyStatusCode::InvalidFileName},
        {dir / "   ", 0, KeyStatusCode::InvalidFileName},
        {dir / (std::string(126, 'A') + ".X"), 0, KeyStatusCode::InvalidFileName},
        {dir / (std::string(125, 'A') + ".X"), 0, KeyStatusCode::FileNotFound},
        {dir / std::string(123, 'A'), 0, KeyStatusCode::InvalidFileName},
        {dir / std::string(122, 'A'), 0, KeyStatusCode::FileNotFound},
        {(dir / "CARDS").string() + std::string("\0X01", 4), 0, KeyStatusCode::InvalidFileName},
        {dir / "folder", 0, KeyStatusCode::AccessDenied},
        {dir / "nothere", 1, KeyStatusCode::InvalidMode},
    };
    for (const Case& c : cases) {
        // None of these starting values is a result the cases expect, so a handle of 0 proves that
        // the engine wrote it and the unchanged text proves that it left the expression alone.
        int handle = 99, status = -1, type = -1, keyLength = -1, keyType = -1;
        std::string expression = "unchanged";
        engine.OpenIndex(handle, status, c.name, type, 0, expression, keyLength, keyType, c.mode);
        EXPECT_EQ(status, c.status) << c.name.substr(0, 60);
        EXPECT_EQ(handle, 0) << c.name.substr(0, 60);
        EXPECT_EQ(expression, "unchanged");
    }
}

// The layout is told from the header numbers alone, since both kinds use the same extension. An
// NDX entry is the key plus 8 bytes, rounded up to a multiple of 4 or not: key length 25 gives 36
// or 33, and 37 is refused. A compact entry is the key plus 4 or 5 bytes: 12 or 13 for key length
// 8, and 14 is refused. The keys a page must agree with the entry size: 14 entries of 36 bytes,
// the key count and the last child fill 512 bytes exactly, so 15 cannot be true.
TEST_P(EngineTest, HeaderTestsTellTheLayoutApart) {
    struct Case {
        const char* what;
        RawLayout layout;
        int patchAt;  // -1: no patch
        std::uint8_t patch;
        int status, type, keyLength;
    } cases[] = {
        {"NDX 25/36, 14 keys a page", RawLayout::Ndx(25), -1, 0, 0, 3, 25},
        {"NDX 25/36 with 15 keys a page", RawLayout::Ndx(25), 14, 15, 120, 0, 0},
        {"NDX entry size key + 8", {false, 25, 33}, -1, 0, 0, 3, 25},
        {"NDX entry size key + 12", {false, 25, 37}, -1, 0, 120, 0, 0},
        {"NDX key length 1", {false, 1, 12}, -1, 0, 120, 0, 0},
        {"NDX root not below the page count", RawLayout::Ndx(25), 0, 2, 120, 0, 0},
        {"compact 8/12", RawLayout::Compact(8), -1, 0, 0, 2, 8},
        {"compact entry size key + 5", {true, 8, 13}, -1, 0, 0, 2, 8},
        {"compact wrong keys a page", RawLayout::Compact(8), 8, 41, 120, 0, 0},
        {"compact entry size key + 6", {true, 8, 14}, -1, 0, 120, 0, 0},
    };
    for (const Case& c : cases) {
        // The file is the header and one empty leaf, so its page count is 2. That is why the patch
        // that sets the root to 2 makes it invalid: page numbers run from 0 to 1.
        Bytes file = BuildFile(c.layout, 1, {RawNode{}}, "LAST+FIRST");
        if (c.patchAt >= 0) file[static_cast<std::size_t>(c.patchAt)] = c.patch;
        WriteBytes(dir / "T.NDX", file);
        Index ix(engine, dir / "T");
        EXPECT_EQ(ix.openStatus, c.status) << c.what;
        // After a refused open there is no type, key length or expression to compare.
        if (c.status != 0) continue;
        EXPECT_EQ(ix.type, c.type) << c.what;
        EXPECT_EQ(ix.keyLength, c.keyLength) << c.what;
        EXPECT_EQ(ix.expression, "LAST+FIRST") << c.what;
        EXPECT_EQ(ix.keyType, 0) << c.what;
    }
}

TEST_P(EngineTest, KeyExpressionMustEndWithinItsField) {
    for (bool compact : {false, true}) {
        const RawLayout l = compact ? RawLayout::Compact(8) : RawLayout::Ndx(8);
        // Where the expression starts: byte 10 in the compact header, byte 24 in the NDX header.
        // In both layouts the field is 101 bytes long, counting the zero byte that ends it.
        const std::size_t at = compact ? 10 : 24;
        Bytes file = BuildFile(l, 1, {RawNode{}}, "");
        std::fill(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 100), 'X');
        WriteBytes(dir / "E.NDX", file);
        {
            Index ix(engine, dir / "E");  // zero byte is the 101st: still inside
            EXPECT_EQ(ix.openStatus, 0);
            EXPECT_EQ(ix.expression, std::string(100, 'X'));
        }
        // Overwrites the last byte that could end the expression. The open must fail here and not
        // read on into whatever follows the field.
        file[at + 100] = 'X';
        WriteBytes(dir / "E.NDX", file);
        EXPECT_EQ(Index(engine, dir / "E").openStatus, KeyStatusCode::NotAnIndex);
    }
    // All three sizes are short of one 512-byte page, 511 by a single byte, so there is no whole
    // header to judge.
    for (std::size_t size : {0, 100, 511}) {
        WriteBytes(dir / "SHORT.NDX", Bytes(size, 0));
        EXPECT_EQ(Index(engine, dir / "SHORT").openStatus, KeyStatusCode::NotAnIndex) << size;
    }
}

// Handles run from 1 to 25. One file more than that is created, so that the 26th open fails for
// want of a handle and not for want of a file.
TEST_P(EngineTest, TwentyFiveHandlesAndTheirReuse) {
    std::vector<std::unique_ptr<Index>> open;
    for (int i = 0; i < 26; ++i) {
        const std::string name = dir / ("I" + std::to_string(i));
        ASSERT_EQ(Create(name, kNdxIndexType, 8), 0);
    }
    for (int i = 0; i < 25; ++i) {
        open.push_back(std::make_unique<Index>(engine, dir / ("I" + std::to_string(i))));
        EXPECT_EQ(open.back()->openStatus, 0);
        EXPECT_EQ(open.back()->handle, i + 1);
    }
    Index extra(engine, dir / "I25");
    EXPECT_EQ(extra.openStatus, KeyStatusCode::TooManyOpenFiles);
    EXPECT_EQ(extra.handle, 0);

    int handle = 7, status = -1;
    // Closes handle 7 directly through the engine, without the Index object open[6] that owns it.
    // The engine sets the caller's variable to 0.
    engine.CloseIndex(handle, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(handle, 0);
    // open[6] still holds the number 7, which the next open is about to receive. Clearing it keeps
    // the old object from referring to another index's handle.
    open[6]->handle = 0;
    Index again(engine, dir / "I25");
    EXPECT_EQ(again.handle, 7);

    // 0 and 26 lie just outside the range on either side. CloseIndex changes the handle it is
    // given, hence the copy in a variable.
    for (int bad : {0, 26, -1}) {
        int h = bad;
        engine.CloseIndex(h, status);
        EXPECT_EQ(status, KeyStatusCode::NotOpen) << bad;
    }
    open[3].reset();  // closes handle 4
    std::string key = "X";
    double record = 1;
    // Handle 4 is within the range but closed; 0 and 26 are outside it. Find, add, delete and
    // check must treat both kinds alike.
    for (int h : {4, 0, 26}) {
        engine.FindKey(h, status, key, record, FindMode::Top);
        EXPECT_EQ(status, KeyStatusCode::NotOpen);
        engine.AddKey(h, status, "ABCDEFGH", 1);
        EXPECT_EQ(status, KeyStatusCode::NotOpen);
        engine.DeleteKey(h, status, "ABCDEFGH", 1);
        EXPECT_EQ(status, KeyStatusCode::NotOpen);
        IndexCheckReport report;
        engine.CheckIndex(h, status, report);
        EXPECT_EQ(status, KeyStatusCode::NotOpen);
    }
}

// ---------------------------------------------------------------------------
// Finding and stepping

TEST_P(EngineTest, FindModesWalkEqualKeysInTheOrderAdded) {
    struct Step {
        int mode;
        std::string text;
        int status;
        std::string key;  // what the key text holds afterwards
        double record;    // what the record number holds afterwards (-7 going in)
    };
    // The steps form one sequence, each starting from the position the step before left. Running
    // off an end gives 123, empties the key, keeps the record, and leaves the position just
    // outside, so a step back returns the entry last seen. A search that fails does not move the
    // position: after ADAMS 4 the search for BZ gives 122, and the next step still gives BAKER 2.
    // An empty search text finds the first entry, a text longer than the key gives 125, and an
    // unknown mode gives 117 with the key untouched.
    const std::vector<Step> steps = {
        {0, "BA", 0, "BAKER", 2},
        {1, "", 0, "BAKER", 9},
        {1, "", 123, "", -7},
        {-1, "", 0, "BAKER", 9},
        {-1, "", 0, "BAKER", 2},
        {-1, "", 0, "ADAMS", 4},
        {-1, "", 123, "", -7},
        {1, "", 0, "ADAMS", 4},
        {0, "BZ", 122, "BZ", -7},
        {1, "", 0, "BAKER", 2},
        {0, "ADAMSX", 125, "ADAMSX", -7},
        {0, "", 0, "ADAMS", 4},
        {0, "B", 0, "BAKER", 2},
        {0, "BAKER", 0, "BAKER", 2},
        {0, "AB", 122, "AB", -7},
        {0, "C", 122, "C", -7},
        {2, "", 0, "BAKER", 9},
        {-2, "", 0, "ADAMS", 4},
        {3, "A", 117, "A", -7},
        {-3, "", 117, "", -7},
    };
    for (int type : {kNdxIndexType, kCompactIndexType}) {
        const std::string name = MakeAdamsBaker(type);
        Index ix(engine, name);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const Found f = ix.Find(s.mode, s.text);
            EXPECT_EQ(f.status, s.status) << "type " << type << " step " << i;
            EXPECT_EQ(f.key, s.key) << "type " << type << " step " << i;
            EXPECT_EQ(f.record, s.record) << "type " << type << " step " << i;
        }
    }
}

TEST_P(EngineTest, PositionAfterOpenIsBeforeTheFirstEntry) {
    const std::string name = MakeAdamsBaker(kNdxIndexType);
    {
        Index ix(engine, name);
        const Found f = ix.Find(FindMode::Next);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.key, "ADAMS");
    }
    {
        Index ix(engine, name);
        // Stepping back from the starting position fails without moving it, so the step forward
        // after it still gives the first entry.
        EXPECT_EQ(ix.Find(FindMode::Previous).status, KeyStatusCode::NoMoreEntries);
        EXPECT_EQ(ix.Find(FindMode::Next).key, "ADAMS");
    }
    ASSERT_EQ(Create(dir / "EMPTY", kCompactIndexType, 5), 0);
    Index empty(engine, dir / "EMPTY");
    // The steps alternate in direction so that a position pushed off one end of an empty index is
    // also tried towards the other.
    for (int mode : {-2, 2, 1, -1, 1, -1}) {
        EXPECT_EQ(empty.Find(mode).status, KeyStatusCode::NoMoreEntries) << mode;
    }
    EXPECT_EQ(empty.Find(FindMode::Search, "A").status, KeyStatusCode::KeyNotFound);
    // An empty text asks for the first entry, so an empty index answers as it does for Top, and
    // not with KeyNotFound as for a text that matches nothing.
    EXPECT_EQ(empty.Find(FindMode::Search, "").status, KeyStatusCode::NoMoreEntries);
}

TEST_P(EngineTest, KeysCompareAsUnsignedBytesOverTheSearchTextsLength) {
    ASSERT_EQ(Create(dir / "BYTES", kNdxIndexType, 4), 0);
    Index ix(engine, dir / "BYTES");
    // Bytes 0x80 and 0xff must sort after the letters, which a comparison of signed chars would
    // get wrong. The literals are split because a hex escape takes in every hex digit that
    // follows, and B, C, D and A are hex digits.
    const std::vector<std::string> keys = {"abcd",
                                           "ABCD",
                                           "\x80"
                                           "BCD",
                                           "\xff"
                                           "AAA",
                                           "A BC",
                                           "AB\x01\x02",
                                           std::string("AB\0\0", 4),
                                           "ABC "};
    for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(ix.Add(keys[i], static_cast<double>(i)), 0);
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return std::memcmp(a.data(), b.data(), 4) < 0; });
    std::vector<std::string> walked;
    for (const auto& e : ix.Walk()) walked.push_back(e.first);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(ix.Find(FindMode::Search, "\x80").key,
              "\x80"
              "BCD");
    // Four keys begin with AB; the search gives the lowest, the one with zero bytes. In the same
    // way ABC finds the key ending in a blank (0x20) before ABCD (0x44).
    EXPECT_EQ(ix.Find(FindMode::Search, "AB").key, std::string("AB\0\0", 4));
    EXPECT_EQ(ix.Find(FindMode::Search, "ABC").key, "ABC ");
    EXPECT_EQ(ix.Find(FindMode::Search, "a").key, "abcd");
    EXPECT_EQ(ix.Find(FindMode::Search, "b").status, KeyStatusCode::KeyNotFound);

    // Longer keys that differ only past their first eight bytes, high bytes
    // against low ones, in the middle and in the last bytes.
    ASSERT_EQ(Create(dir / "LONG", kNdxIndexType, 19), 0);
    Index longer(engine, dir / "LONG");
    const std::string head = "SMITH, JO";  // nine bytes
    // Each key is 9 + 1 + 9 = 19 bytes. The first difference falls on the tenth byte, or on the
    // last byte for the three keys that share 0x80, so comparing the first eight bytes decides
    // nothing.
    const std::vector<std::string> longKeys = {head + "\x80" + "AAAAAAAAA", head + "\x7f" + "ZZZZZZZZZ",
                                               head + "\x80" + "AAAAAAAA\xff", head + "\x80" + "AAAAAAAA\x01",
                                               head + "N" + "AAAAAAAAA"};
    for (std::size_t i = 0; i < longKeys.size(); ++i) ASSERT_EQ(longer.Add(longKeys[i], static_cast<double>(i)), 0);
    expected = longKeys;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return std::memcmp(a.data(), b.data(), 19) < 0; });
    walked.clear();
    for (const auto& e : longer.Walk()) walked.push_back(e.first);
    EXPECT_EQ(walked, expected);
    // A ten-byte text matches three keys; the one ending in 0x01 sorts first. The full 19-byte
    // text below must tell that key from the one ending in 0xff, which was added as record 2.
    EXPECT_EQ(longer.Find(FindMode::Search, head + "\x80").key, head + "\x80" + "AAAAAAAA\x01");
    EXPECT_EQ(longer.Find(FindMode::Search, head + "\x80" + "AAAAAAAA\xff").record, 2.0);
    EXPECT_EQ(longer.Delete(head + "\x80" + "AAAAAAAA\xff", 2), 0);
    EXPECT_EQ(longer.Find(FindMode::Search, head + "\x80" + "AAAAAAAA\xff").status, KeyStatusCode::KeyNotFound);
}

// ---------------------------------------------------------------------------
// Adding and deleting

TEST_P(EngineTest, DeleteRemovesOnlyTheEntryWithThatRecord) {
    const std::string name = MakeAdamsBaker(kNdxIndexType);
    Index ix(engine, name);
    // The key exists but not with this record. BAKEQ then falls between two stored keys and ZZZZZ
    // after the last one, so a missing entry is tried within and past the end of the index.
    EXPECT_EQ(ix.Delete("BAKER", 5), KeyStatusCode::KeyNotFound);
    EXPECT_EQ(ix.Delete("BAKER", 9), 0);
    EXPECT_EQ(ix.Walk(), (Entries{{"ADAMS", 4}, {"BAKER", 2}}));
    EXPECT_EQ(ix.Delete("BAKER", 9), KeyStatusCode::KeyNotFound);
    EXPECT_EQ(ix.Delete("BAKEQ", 2), KeyStatusCode::KeyNotFound);
    EXPECT_EQ(ix.Delete("ZZZZZ", 2), KeyStatusCode::KeyNotFound);
    EXPECT_EQ(ix.Delete("BAKE", 2), KeyStatusCode::KeyLengthWrong);
    EXPECT_EQ(ix.Delete("BAKER", -2), KeyStatusCode::BadRecordNumber);
    EXPECT_EQ(ix.Walk(), (Entries{{"ADAMS", 4}, {"BAKER", 2}}));
}

// The record number is checked before its fraction is dropped: -0.5 is refused although it would
// become 0, while 7.9 is stored as 7. The upper limits are what the layouts can store, four bytes
// in NDX (4294967295) and two in compact (65535). NaN needs its own case because every ordered
// comparison with it is false.
TEST_P(EngineTest, AddChecksKeyLengthAndRecordNumber) {
    struct Case {
        int type;
        std::string key;
        double record;
        int status;
        double stored;
    } cases[] = {
        {kNdxIndexType, "ABCD", 1, 125, 0},
        {kNdxIndexType, "ABCDEF", 1, 125, 0},
        {kNdxIndexType, "ABCDE", -1, 113, 0},
        {kNdxIndexType, "ABCDE", -0.5, 113, 0},
        {kNdxIndexType, "ABCDE", std::nan(""), 113, 0},
        {kNdxIndexType, "ABCDE", 4294967296.0, 113, 0},
        {kNdxIndexType, "ABCDE", 4294967295.0, 0, 4294967295.0},
        {kNdxIndexType, "ABCDE", 7.9, 0, 7},
        {kNdxIndexType, "ABCDE", 0, 0, 0},
        {kCompactIndexType, "ABCDE", 65535, 0, 65535},
        {kCompactIndexType, "ABCDE", 65536, 113, 0},
        {kCompactIndexType, "ABCDE", 100000, 113, 0},
        {kCompactIndexType, "ABCD", 1, 125, 0},
    };
    for (const Case& c : cases) {
        const std::string name = dir / "ADD";
        // Each case starts again from an empty index under the same name, so the walk below shows
        // what this one Add did and nothing else.
        ASSERT_EQ(Create(name, c.type, 5), 0);
        Index ix(engine, name);
        EXPECT_EQ(ix.Add(c.key, c.record), c.status) << c.key << " " << c.record;
        const Entries expected = c.status == 0 ? Entries{{c.key, c.stored}} : Entries{};
        EXPECT_EQ(ix.Walk(), expected) << c.key << " " << c.record;
    }
}

TEST_P(EngineTest, CompactIndexOutOfPageNumbersRefusesTheSplitAndKeepsItsEntries) {
    // Page count 65,534: the first split needs pages 65,534 and 65,535, and
    // the compact layout stores page numbers up to 65,535 only as a count.
    Bytes file = BuildFile(RawLayout::Compact(101), 1, {RawNode{}});
    PutLe(file, 4, 2, 65534);
    WriteBytes(dir / "FULL.NDX", file);
    // Lengthens the file to match the page count just written in the header; otherwise the header
    // would count pages that the file does not hold.
    std::filesystem::resize_file(dir / "FULL.NDX", 65534u * 512);
    Index ix(engine, dir / "FULL");
    ASSERT_EQ(ix.openStatus, 0);
    // A compact page holds four keys of length 101, so these fill the one leaf without a split and
    // the fifth key is the first to need new pages.
    for (int r = 1; r <= 4; ++r) ASSERT_EQ(ix.Add(Pad("K" + std::to_string(r), 101), r), 0);
    EXPECT_EQ(ix.Add(Pad("K5", 101), 5), KeyStatusCode::IndexFull);
    EXPECT_EQ(ix.Walk().size(), 4u);
    // The page count in the header is unchanged, so the refused split took no page before it gave
    // up.
    EXPECT_EQ(Le(ReadBytes(dir / "FULL.NDX"), 4, 2), 65534u);
}

TEST_P(EngineTest, UniqueIndexRefusesAnEqualKeyAnywhereInTheTree) {
    // Key length 96: four keys a page, so the equal key is often the last of
    // the leaf before the insertion point.
    ASSERT_EQ(Create(dir / "UNIQUE", kNdxIndexType, 96, true), 0);
    Index ix(engine, dir / "UNIQUE");
    std::vector<std::string> keys;
    // 7 and 60 share no factor, so i * 7 % 60 gives each number from 0 to 59 once and no key here
    // is a duplicate by accident.
    for (int i = 0; i < 60; ++i) keys.push_back(Pad("K" + std::to_string(i * 7 % 60), 96));
    for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(ix.Add(keys[i], static_cast<double>(i)), 0);
    // The record number differs from the stored one, so the refusal rests on the key alone.
    for (const std::string& k : keys) EXPECT_EQ(ix.Add(k, 999), KeyStatusCode::DuplicateKey) << k.substr(0, 4);
    EXPECT_EQ(ix.Walk().size(), keys.size());
    EXPECT_EQ(ix.Problems(), std::vector<std::string>{});

    // The compact layout is unique only when the caller says so.
    ASSERT_EQ(Create(dir / "SMALL", kCompactIndexType, 5), 0);
    {
        Index u(engine, dir / "SMALL", 1);
        EXPECT_EQ(u.Add("ABCDE", 1), 0);
        EXPECT_EQ(u.Add("ABCDE", 2), KeyStatusCode::DuplicateKey);
    }
    // The same file opened without the unique setting accepts the key it refused a moment ago: for
    // this layout the rule belongs to the open, not to the file. The new entry goes after the
    // equal one already there.
    Index d(engine, dir / "SMALL", 0);
    EXPECT_EQ(d.Add("ABCDE", 3), 0);
    EXPECT_EQ(d.Walk(), (Entries{{"ABCDE", 1}, {"ABCDE", 3}}));
}

// Keys of length 96 (NDX) or 101 (compact) give pages of four keys, so a
// few hundred entries make a tree of several levels.
struct SmallPages {
    int type;
    int keyLength;
};
const SmallPages kSmallPages[] = {{kNdxIndexType, 96}, {kCompactIndexType, 101}};

// Random keys with many duplicates: a letter or two and padding.
std::string RandomKey(std::mt19937& rng, int length) {
    // Gives at most 12 * (1 + 4) = 60 different keys. A test that adds a few hundred therefore
    // gets runs of equal keys longer than a page of four, which have to continue across leaves.
    std::string k(1, static_cast<char>('A' + rng() % 12));
    if (rng() % 2) k += static_cast<char>('A' + rng() % 4);
    return Pad(k, static_cast<std::size_t>(length));
}

TEST_P(EngineTest, SplitsGrowTheTreeAndEveryPageIsOnDiskAtOnce) {
    for (const SmallPages& sp : kSmallPages) {
        const std::string name = dir / "SPLIT";
        ASSERT_EQ(Create(name, sp.type, sp.keyLength), 0);
        Index ix(engine, name);
        std::mt19937 rng(11);
        std::vector<std::pair<std::string, std::uint32_t>> model;
        for (std::uint32_t r = 1; r <= 300; ++r) {
            const std::string k = RandomKey(rng, sp.keyLength);
            ASSERT_EQ(ix.Add(k, r), 0);
            // upper_bound places a new entry after those with an equal key, so the model keeps
            // equal keys in the order added, which is the order the tree must show.
            auto at = std::upper_bound(model.begin(), model.end(), k,
                                       [](const std::string& key, const auto& e) { return key < e.first; });
            model.insert(at, {k, r});
            // Read by an independent reader while the index is still open.
            const RawTree t = ReadRawTree(ReadBytes(name + ".NDX"));
            ASSERT_EQ(t.entries, model) << "after add " << r;
        }
        const RawTree t = ReadRawTree(ReadBytes(name + ".NDX"));
        // The first root was page 1. When a root splits, the new root is a new page, so any other
        // number shows that the tree grew a level.
        EXPECT_NE(t.root, 1u);
        // The header's page count and the file length must agree exactly, with no page missing at
        // the end and none left over.
        EXPECT_EQ(ReadBytes(name + ".NDX").size(), t.pageCount * 512u);
        EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
    }
}

TEST_P(EngineTest, AProgramStoppedBetweenCallsLeavesAnIndexThatOpensAndWalks) {
    for (const SmallPages& sp : kSmallPages) {
        const std::string name = dir / "LIVE";
        ASSERT_EQ(Create(name, sp.type, sp.keyLength), 0);
        Index ix(engine, name);
        std::mt19937 rng(5);
        std::vector<std::pair<std::string, std::uint32_t>> live;
        for (int op = 0; op < 400; ++op) {
            // The first 150 rounds add, the next 150 add about two times in three, and from round
            // 300 on each round deletes, whatever this flag says, as long as entries are left. The
            // index is thus checked while it grows, while it changes and while it shrinks.
            const bool add = live.empty() || op < 150 || rng() % 3 != 0;
            if (add && op < 300) {
                const std::string k = RandomKey(rng, sp.keyLength);
                // The round number serves as the record number, so equal keys still have different
                // records and a later delete names exactly one entry.
                ASSERT_EQ(ix.Add(k, op), 0);
                live.emplace_back(k, op);
            } else if (!live.empty()) {
                const std::size_t i = rng() % live.size();
                ASSERT_EQ(ix.Delete(live[i].first, live[i].second), 0);
                live.erase(live.begin() + static_cast<long>(i));
            }
            // What a second program sees if this one were killed now.
            WriteBytes(dir / "COPY.NDX", ReadBytes(name + ".NDX"));
            // A separate engine working on a copy of the bytes shares no cache with the first, so
            // it sees just what had reached the file by then.
            IndexEngine other(kMinIndexCacheBytes);
            Index copy(other, dir / "COPY");
            ASSERT_EQ(copy.openStatus, 0) << "op " << op;
            ASSERT_EQ(copy.Walk().size(), live.size()) << "op " << op;
            ASSERT_EQ(copy.Problems(), std::vector<std::string>{}) << "op " << op;
        }
    }
}

TEST_P(EngineTest, FreedPagesAreNeverReused) {
    const std::string name = dir / "FREED";
    ASSERT_EQ(Create(name, kNdxIndexType, 96), 0);
    Index ix(engine, name);
    for (int r = 0; r < 200; ++r) ASSERT_EQ(ix.Add(Pad(std::to_string(r * 37 % 200), 96), r), 0);
    // Deletes three of every four entries, leaving 50 of 200. With four keys a page that empties
    // some leaves and unlinks them from the tree.
    for (int r = 0; r < 200; r += 4) {
        for (int d = r; d < r + 3; ++d) ASSERT_EQ(ix.Delete(Pad(std::to_string(d * 37 % 200), 96), d), 0);
    }
    const Bytes before = ReadBytes(name + ".NDX");
    const RawTree t = ReadRawTree(before);
    std::vector<std::uint32_t> freed;
    // A freed page is one that the header still counts but that a walk down from the root does not
    // reach. Page 0 is the header and is left out.
    for (std::uint32_t p = 1; p < t.pageCount; ++p) {
        if (!t.pages.count(p)) freed.push_back(p);
    }
    ASSERT_FALSE(freed.empty());
    // From 200 on, r * 37 % 200 repeats the keys of the first round, so these entries land where
    // pages were emptied. That is where reuse of a freed page would be most likely to show.
    for (int r = 200; r < 400; ++r) ASSERT_EQ(ix.Add(Pad(std::to_string(r * 37 % 200), 96), r), 0);
    const Bytes after = ReadBytes(name + ".NDX");
    EXPECT_GT(ReadRawTree(after).pageCount, t.pageCount);
    for (std::uint32_t p : freed) {
        // Compares all 512 bytes of the page, so even a partial write to a freed page is noticed.
        EXPECT_TRUE(std::equal(before.begin() + p * 512, before.begin() + (p + 1) * 512, after.begin() + p * 512))
            << "page " << p;
    }
    EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
}

TEST_P(EngineTest, DeletesReplaceTheSeparatorAndUnlinkEmptyPages) {
    // Root [B D] over the leaves [A B] [C D] [E], built by hand.
    const RawLayout l = RawLayout::Ndx(5);
    const std::vector<RawNode> nodes = {
        {{"A", "B"}, {1, 2}, {}},
        {{"C", "D"}, {3, 4}, {}},
        {{"E"}, {5}, {}},
        {{"B", "D"}, {}, {1, 2, 3}},
    };
    const std::string name = dir / "SEP.NDX";
    WriteBytes(name, BuildFile(l, 4, nodes));
    Index ix(engine, name);
    // Reads the file anew on each call and follows the root number in the header, so it shows what
    // is stored at that moment and not a cached page.
    auto rootPage = [&] {
        const Bytes b = ReadBytes(name);
        const std::uint32_t root = Le(b, 0, 4);
        return Bytes(b.begin() + root * 512, b.begin() + root * 512 + 512);
    };
    auto key = [&](const Bytes& page, unsigned i) {
        // In this layout an entry is 16 bytes, starting at byte 4 of the page: child, record, then
        // the key 8 bytes in. The key of entry 0 is therefore at bytes 12 to 16.
        return std::string(page.begin() + 12 + i * 16, page.begin() + 17 + i * 16);
    };

    // The last key of the first leaf goes: the separator above becomes A.
    ASSERT_EQ(ix.Delete(Pad("B", 5), 2), 0);
    EXPECT_EQ(key(rootPage(), 0), Pad("A", 5));
    // The right-most leaf empties: leaf [C D] takes its place, D leaves the root.
    ASSERT_EQ(ix.Delete(Pad("E", 5), 5), 0);
    Bytes root = rootPage();
    // One separator and two children remain. The children are at byte 4 (entry 0) and byte 20
    // (entry 1, 4 + 16), now pages 1 and 2; page 3 is no longer linked.
    EXPECT_EQ(root[0], 1);
    EXPECT_EQ(Le(root, 4, 4), 1u);
    EXPECT_EQ(Le(root, 20, 4), 2u);
    EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
    // The first leaf empties: the root is left with one child, which becomes the root.
    ASSERT_EQ(ix.Delete(Pad("A", 5), 1), 0);
    // The header's root number moves from page 4 down to leaf page 2, so the tree loses a level.
    EXPECT_EQ(Le(ReadBytes(name), 0, 4), 2u);
    EXPECT_EQ(ix.Walk(), (Entries{{Pad("C", 5), 3}, {Pad("D", 5), 4}}));
    // Empties the last leaf, which is also the root. It has to stay as an empty root, because the
    // Add further down must still find a page to put its key in.
    ASSERT_EQ(ix.Delete(Pad("D", 5), 4), 0);
    ASSERT_EQ(ix.Delete(Pad("C", 5), 3), 0);
    EXPECT_EQ(ix.Find(FindMode::Top).status, KeyStatusCode::NoMoreEntries);
    EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
    EXPECT_EQ(ix.Add(Pad("F", 5), 6), 0);
    EXPECT_EQ(ix.Walk(), (Entries{{Pad("F", 5), 6}}));
}

// ---------------------------------------------------------------------------
// The page cache

// Without a mapping of the file every page goes through the cache.
TEST_P(EngineTest, ACachedPageIsNotReadAgainAndTheCacheIsBounded) {
    const std::string name = dir / "CACHE";
    ASSERT_NO_FATAL_FAILURE(MakeShuffled(name));
    IndexEngine unmapped(GetParam(), false);
    Index ix(unmapped, name);
    // Counted after the open, so reads made for opening the file do not enter into the comparison.
    const std::uint64_t start = unmapped.PageReads();
    ASSERT_EQ(ix.Find(FindMode::Search, "123").status, 0);
    const std::uint64_t once = unmapped.PageReads();
    EXPECT_GT(once, start);
    ASSERT_EQ(ix.Find(FindMode::Search, "123").status, 0);
    ASSERT_EQ(ix.Find(FindMode::Next).status, 0);
    // Neither the repeated search nor the step after it may read a page. The step depends on the
    // entry after 123 being on a page already cached, so changing the keys of MakeShuffled can
    // upset this check.
    EXPECT_EQ(unmapped.PageReads(), once);

    // A walk reads every leaf once; the tree has more pages than either
    // cache holds, so a second walk has to read again.
    const std::size_t pages = ReadRawTree(ReadBytes(name + ".NDX")).pages.size();
    // A precondition, not a result: if the whole tree fitted into the cache, the second walk would
    // rightly read nothing and the last check would fail.
    ASSERT_GT(pages, GetParam() / 512);
    const Entries all = ix.Walk();
    const std::uint64_t walked = unmapped.PageReads();
    EXPECT_EQ(ix.Walk(), all);
    // Asks for half the pages and not all of them, since some pages may still be in the cache when
    // the second walk reaches them.
    EXPECT_GE(unmapped.PageReads() - walked, pages / 2);
}

// With a mapping, the pages are read and written in it: no page is read by a
// system call, and a change is in the file at once, for the cache of another
// engine (the same file without a mapping) and for a plain read of the file.
TEST_P(EngineTest, AMappedIndexIsReadAndChangedInItsMapping) {
    const std::string name = dir / "MAPPED";
    ASSERT_NO_FATAL_FAILURE(MakeShuffled(name));
    Index ix(engine, name);
    const std::uint64_t start = engine.PageReads();
    EXPECT_EQ(ix.Walk().size(), 600u);
    // The walk visits the whole tree, yet the count of page reads stays where it was after the
    // open.
    EXPECT_EQ(engine.PageReads(), start);

    // Removes the 300 even records; with the one key added next, 301 entries remain.
    for (int r = 0; r < 600; r += 2) ASSERT_EQ(ix.Delete(ShuffledKey(r), r), 0);
    ASSERT_EQ(ix.Add(Pad("NEW", 96), 600), 0);
    EXPECT_EQ(engine.PageReads(), start);
    const Entries now = ix.Walk();
    ASSERT_EQ(now.size(), 301u);
    // Opens the file while the first engine still has it open, so the changes must be visible
    // without a close or a flush in between.
    IndexEngine unmapped(GetParam(), false);
    Index other(unmapped, name);
    EXPECT_EQ(other.Walk(), now);
    const RawTree raw = ReadRawTree(ReadBytes(name + ".NDX"));
    ASSERT_EQ(raw.entries.size(), now.size());
    // Compared one by one because the raw reader's entries hold the record as an integer and the
    // walk's hold it as a double.
    for (std::size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(raw.entries[i].first, now[i].first);
        EXPECT_EQ(raw.entries[i].second, now[i].second);
    }
    EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
}

}  // namespace
}  // namespace cardcat::test
