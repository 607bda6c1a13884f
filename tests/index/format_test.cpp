// The bytes of the two layouts: files this engine creates and writes, and
// files another program wrote.
#include "IndexTestSupport.h"

namespace cardcat::test {
namespace {

// Pins the index layouts at byte level from two directions: files made through Create and Add are
// compared with hand-computed offsets, and a hand-built tree is opened, searched, changed and then
// parsed again from its raw bytes. Each test gets a fresh folder and an engine whose cache size is
// the test parameter, so the expected bytes must hold for each size in kCacheSizes. Tests reread
// the file while an Index is still open on it, so a change has to be visible in the file as soon
// as the call returns.
class FormatTest : public ::testing::TestWithParam<std::size_t> {
protected:
    TempDir dir;
    // Declared after dir because members are destroyed in reverse order: the engine goes away
    // before the folder that holds its files.
    IndexEngine engine{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Cache, FormatTest, kCacheSizes, CacheName);

TEST_P(FormatTest, CreateWritesTheHeaderAndAnEmptyRootLeaf) {
    // One little-endian number in the header: {18, 2, 36} means the two bytes at offset 18 must
    // read 36.
    struct Field {
        std::size_t at;
        unsigned width;
        std::uint32_t value;
    };
    // Offsets missing from a case's list are not compared. The NDX entry size is key length plus
    // 8, rounded up to a multiple of four: 25 + 8 = 33 gives 36, and (512 - 4) / 36 gives 14 keys
    // a page. The compact size is key length plus 4 with no rounding: 8 + 4 = 12, and 42 such
    // entries fit.
    struct Case {
        int type;
        int keyLength;
        bool unique;
        std::vector<Field> fields;
        std::size_t expressionAt;
    } cases[] = {
        // root, page count, reserved, key length, keys a page, key type, entry size, byte 22, unique
        {kNdxIndexType,
         25,
         true,
         {{0, 4, 1}, {4, 4, 2}, {8, 4, 0}, {12, 2, 25}, {14, 2, 14}, {16, 2, 0}, {18, 2, 36}, {22, 1, 0}, {23, 1, 255}},
         24},
        {kNdxIndexType, 8, false, {{0, 4, 1}, {4, 4, 2}, {12, 2, 8}, {14, 2, 31}, {18, 2, 16}, {23, 1, 0}}, 24},
        {kNdxIndexType, 96, false, {{12, 2, 96}, {14, 2, 4}, {18, 2, 104}}, 24},
        // 0, root, page count, key length + 2, entry size, keys a page, key type
        {kCompactIndexType,
         8,
         false,
         {{0, 2, 0}, {2, 2, 1}, {4, 2, 2}, {6, 1, 10}, {7, 1, 12}, {8, 1, 42}, {9, 1, 0}},
         10},
        {kCompactIndexType, 102, false, {{6, 1, 104}, {7, 1, 106}, {8, 1, 4}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " key length " + std::to_string(c.keyLength));
        // The name has no extension, yet the file appears as NEW.NDX. From the second case on that
        // file already exists, so Create must also replace an earlier index.
        ASSERT_EQ(Create(dir / "NEW", c.type, c.keyLength, c.unique, "UPPER(NAME)"), 0);
        const Bytes file = ReadBytes(dir / "NEW.NDX");
        ASSERT_EQ(file.size(), 1024u);
        for (const Field& f : c.fields) EXPECT_EQ(Le(file, f.at, f.width), f.value) << "offset " << f.at;
        // The explicit length 12 keeps the terminating zero in the comparison; without it the
        // string would end after 11 characters.
        EXPECT_EQ(std::string(file.begin() + static_cast<long>(c.expressionAt),
                              file.begin() + static_cast<long>(c.expressionAt) + 12),
                  std::string("UPPER(NAME)\0", 12));
        // This range runs through the second page too, so it also proves that the root leaf has a
        // zero count and no stray bytes.
        EXPECT_TRUE(std::all_of(file.begin() + static_cast<long>(c.expressionAt) + 11, file.end(),
                                [](std::uint8_t b) { return b == 0; }));
        Index ix(engine, dir / "NEW");
        EXPECT_EQ(ix.openStatus, 0);
        EXPECT_EQ(ix.type, c.type);
        EXPECT_EQ(ix.keyLength, c.keyLength);
        EXPECT_EQ(ix.expression, "UPPER(NAME)");
    }
}

TEST_P(FormatTest, CreateRefusesWhatTheLayoutCannotHold) {
    // Key lengths are tried at or just past the limits: 1 fails and 2 passes for NDX, while
    // compact accepts 1 and refuses 0 and 103. The explicit length in the last expression carries
    // its embedded zero into Create.
    struct Case {
        int type;
        int keyLength;
        bool unique;
        std::string expression;
        int status;
    } cases[] = {
        {kNdxIndexType, 1, false, "", KeyStatusCode::KeyLengthWrong},
        {kNdxIndexType, 2, false, "", 0},
        {kNdxIndexType, 97, false, "", KeyStatusCode::KeyLengthWrong},
        {kCompactIndexType, 0, false, "", KeyStatusCode::KeyLengthWrong},
        {kCompactIndexType, 1, false, "", 0},
        {kCompactIndexType, 103, false, "", KeyStatusCode::KeyLengthWrong},
        {kCompactIndexType, 8, true, "", KeyStatusCode::InvalidMode},
        {4, 8, false, "", KeyStatusCode::InvalidMode},
        {kNdxIndexType, 8, false, std::string(100, 'E'), 0},
        {kNdxIndexType, 8, false, std::string(101, 'E'), KeyStatusCode::InvalidMode},
        {kNdxIndexType, 8, false, std::string("A\0B", 3), KeyStatusCode::InvalidMode},
    };
    for (const Case& c : cases) {
        // An accepted case leaves its file behind, which would make the existence check below fail
        // for the next refused case.
        std::filesystem::remove(dir / "NEW.NDX");
        EXPECT_EQ(Create(dir / "NEW", c.type, c.keyLength, c.unique, c.expression), c.status)
            << c.type << " " << c.keyLength;
        EXPECT_EQ(std::filesystem::exists(dir / "NEW.NDX"), c.status == 0);
    }
    EXPECT_EQ(Create("", kNdxIndexType, 8), KeyStatusCode::InvalidFileName);
    EXPECT_EQ(Create(dir / "nofolder/NEW", kNdxIndexType, 8), KeyStatusCode::PathNotFound);
}

// BAKER is added first but must be stored second, since entries lie in key order. Record 65535 is
// the largest that the compact layout's two-byte field can hold.
TEST_P(FormatTest, AddWritesEntriesInThePageLayout) {
    for (int type : {kNdxIndexType, kCompactIndexType}) {
        ASSERT_EQ(Create(dir / "ROW", type, 5), 0);
        Index ix(engine, dir / "ROW");
        ASSERT_EQ(ix.Add("BAKER", 2), 0);
        ASSERT_EQ(ix.Add("ADAMS", 65535), 0);
        const Bytes file = ReadBytes(dir / "ROW.NDX");
        Bytes expected(512, 0);
        if (type == kNdxIndexType) {  // count, then child, record, key, padding: 16 bytes an entry
            // The first entry starts at 4, so its child is at 4, its record at 8 and its key at
            // 12; the second starts 16 bytes later, at 20. Child fields stay zero in a leaf.
            PutLe(expected, 0, 4, 2);
            PutLe(expected, 8, 4, 65535);
            std::memcpy(&expected[12], "ADAMS", 5);
            PutLe(expected, 24, 4, 2);
            std::memcpy(&expected[28], "BAKER", 5);
        } else {  // count byte, then child, record, key: 9 bytes an entry
            expected[0] = 2;
            PutLe(expected, 3, 2, 65535);
            std::memcpy(&expected[5], "ADAMS", 5);
            PutLe(expected, 12, 2, 2);
            std::memcpy(&expected[14], "BAKER", 5);
        }
        // Comparing up to the end of the file also requires that two adds leave it at two pages,
        // with the unused tail still zero.
        EXPECT_EQ(Bytes(file.begin() + 512, file.end()), expected) << "type " << type;
    }
}

TEST_P(FormatTest, ReadsAndExtendsATreeAnotherProgramWrote) {
    // Entry sizes that are not a multiple of four (key + 9 and key + 5), a
    // three-level tree, and header bytes this engine does not use.
    for (const RawLayout& l : {RawLayout{false, 10, 19}, RawLayout{true, 10, 15}}) {
        // For key length 10, Create's own arithmetic would give entries of 20 and 14 bytes, not 19
        // and 15. A reader that recomputed the size from the key length would misplace every entry
        // after the first.
        SCOPED_TRACE(l.compact ? "compact" : "NDX");
        // Each node lists keys, records and child pages; leaves have no children, and branches
        // have one more child than keys. A branch key equals the last key of the child to its
        // left, and BAKER continues from page 1 into page 2, so a search must not skip the left
        // leaf.
        const std::vector<RawNode> nodes = {
            {{"ADAMS", "BAKER"}, {1, 2}, {}},            // page 1
            {{"BAKER", "CLARK"}, {3, 4}, {}},            // page 2
            {{"DAVIS"}, {5}, {}},                        // page 3
            {{"EVANS", "EVANS", "FOX"}, {6, 7, 8}, {}},  // page 4
            {{"BAKER", "CLARK"}, {}, {1, 2, 3}},         // page 5
            {{}, {}, {4}},                               // page 6: no key, one child
            {{"DAVIS"}, {}, {5, 6}},                     // page 7, the root
        };
        Bytes file = BuildFile(l, 7, nodes);
        if (!l.compact) {
            file[20] = 0x5A;
            file[22] = 1;
        }
        WriteBytes(dir / "OTHER.NDX", file);
        Index ix(engine, dir / "OTHER");
        ASSERT_EQ(ix.openStatus, 0);
        EXPECT_EQ(ix.keyLength, 10);
        const auto walked = ix.Walk();
        ASSERT_EQ(walked.size(), 8u);
        // Records were numbered 1 to 8 in index order, so position alone predicts each one.
        for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i].second, i + 1);
        // A partial key lands on the first entry that begins with it, here the first of two equal
        // EVANS entries. Next and Previous continue from wherever the preceding Find stopped, so
        // the order of these calls matters.
        EXPECT_EQ(ix.Find(FindMode::Search, "EV").record, 6);
        EXPECT_EQ(ix.Find(FindMode::Next).record, 7);
        EXPECT_EQ(ix.Find(FindMode::Search, "C").record, 4);
        EXPECT_EQ(ix.Find(FindMode::Previous).record, 3);
        EXPECT_EQ(ix.Find(FindMode::Bottom).key, Pad("FOX", 10));
        EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
        // The record number picks which of the two EVANS entries goes; record 6 stays.
        EXPECT_EQ(ix.Delete(Pad("EVANS", 10), 7), 0);

        // Adds that split leaves and the pages above them; the rewritten header
        // keeps the bytes this engine does not use.
        for (int r = 10; r < 400; ++r) ASSERT_EQ(ix.Add(Pad("K" + std::to_string(r * 7 % 400), 10), r), 0);
        EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
        const Bytes after = ReadBytes(dir / "OTHER.NDX");
        const RawTree t = ReadRawTree(after);
        // Eight entries less one deleted plus 390 added make 397. As 7 and 400 share no factor, r
        // * 7 % 400 gives each new key a different number, in scattered order.
        EXPECT_EQ(t.entries.size(), 397u);
        EXPECT_GT(t.pageCount, 20u);
        if (!l.compact) {
            // Byte 20 survives the header rewrite, while byte 22 comes back as 0, the value Create
            // also writes there.
            EXPECT_EQ(after[20], 0x5A);
            EXPECT_EQ(after[22], 0);
        }
    }
}

}  // namespace
}  // namespace cardcat::test
