// Damaged index files: every operation ends with a status (120 where the
// damage is reached), never a crash or a hang, and the checker names the
// damage.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "IndexTestSupport.h"

namespace cardcat::test {
namespace {

class DamagedTest : public ::testing::TestWithParam<std::size_t> {
protected:
    TempDir dir;
    IndexEngine engine{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Cache, DamagedTest, kCacheSizes, CacheName);

const RawLayout kLayout = RawLayout::Ndx(5);  // entry size 16, 31 keys a page

// Leaves [A B] (page 1) and [C D] (page 2) under the root [B] (page 3).
std::vector<RawNode> SoundNodes() {
    return {
        {{"A", "B"}, {1, 2}, {}},
        {{"C", "D"}, {3, 4}, {}},
        {{"B"}, {}, {1, 2}},
    };
}
Bytes SoundFile() { return BuildFile(kLayout, 3, SoundNodes()); }

std::size_t At(std::uint32_t page, unsigned entry = 0) { return page * 512 + 4 + entry * 16; }

// A chain of `levels` non-leaf pages whose every child is the next page,
// ending in one empty leaf: 32^levels paths to the same leaf.
Bytes SharedFanOut(unsigned levels) {
    std::vector<RawNode> nodes;
    for (unsigned i = 0; i < levels; ++i) {
        RawNode n;
        n.keys.assign(31, "A");
        n.children.assign(32, i + 2);
        nodes.push_back(n);
    }
    nodes.push_back(RawNode{});
    return BuildFile(kLayout, 1, nodes);
}

struct Damage {
    const char* what;
    std::function<Bytes()> file;
    int openStatus;
    int walkEnd;          // the status that ends a walk from Top with Next
    const char* problem;  // part of a problem the checker reports
};

const Damage kDamages[] = {
    {"key count beyond the page",
     [] {
         Bytes b = SoundFile();
         b[512] = 32;
         return b;
     },
     0, 120, "page 1: key count 32 is more than the 31 a page holds"},
    {"key count 255 in the root",
     [] {
         Bytes b = SoundFile();
         b[3 * 512] = 255;
         return b;
     },
     0, 120, "page 3: key count 255"},
    {"child beyond the page count",
     [] {
         Bytes b = SoundFile();
         PutLe(b, At(3), 4, 9);
         return b;
     },
     0, 120, "page 9: outside the page count 4"},
    {"child 0 in a non-leaf page",
     [] {
         Bytes b = SoundFile();
         PutLe(b, At(3, 1), 4, 0);
         return b;
     },
     0, 120, "page 3 entry 1: a non-leaf page has child 0"},
    {"page count beyond the end of the file",
     [] {
         Bytes b = SoundFile();
         PutLe(b, 4, 4, 9);
         return b;
     },
     0, 123, "the header counts 9 pages, the file holds 4"},
    {"root beyond the page count",
     [] {
         Bytes b = SoundFile();
         PutLe(b, 0, 4, 4);
         return b;
     },
     120, 0, ""},
    {"root is the header page",
     [] {
         Bytes b = SoundFile();
         PutLe(b, 0, 4, 0);
         return b;
     },
     0, 120, "page 0: outside the page count"},
    {"a page that is its own child",
     [] {
         Bytes b = SoundFile();
         PutLe(b, At(3), 4, 3);
         return b;
     },
     0, 120, "page 3: reached a second time"},
    {"a cycle through two pages",
     [] {
         std::vector<RawNode> nodes = SoundNodes();
         nodes[2].children = {4, 2};
         nodes.push_back({{"A"}, {}, {3, 1}});
         return BuildFile(kLayout, 3, nodes);
     },
     0, 120, "page 3: reached a second time"},
    {"file cut off mid-page",
     [] {
         Bytes b = SoundFile();
         b.resize(2 * 512 + 100);
         return b;
     },
     0, 120, "the file is cut off 100 bytes into page 2"},
    {"a chain deeper than any sound tree",
     [] {
         std::vector<RawNode> nodes;
         for (std::uint32_t i = 1; i <= 70; ++i) nodes.push_back({{}, {}, {i + 1}});
         nodes.push_back({{"A"}, {1}, {}});
         return BuildFile(kLayout, 1, nodes);
     },
     0, 120, "the tree is deeper than 64 levels"},
    {"pages shared by every child, twelve levels deep", [] { return SharedFanOut(12); }, 0, 120,
     "page 3: reached a second time"},
    {"leaves at different depths",
     [] {
         std::vector<RawNode> nodes = SoundNodes();
         nodes[2].children = {1, 4};
         nodes.push_back({{}, {}, {2}});
         return BuildFile(kLayout, 3, nodes);
     },
     0, 123, "page 2: leaf at level 3, the first leaf is at level 2"},
    {"keys out of order in a leaf",
     [] {
         std::vector<RawNode> nodes = SoundNodes();
         nodes[1].keys = {"D", "C"};
         return BuildFile(kLayout, 3, nodes);
     },
     0, 120, "page 2 entry 1: key is less than the key before it"},
    {"separator greater than the last key below it",
     [] {
         std::vector<RawNode> nodes = SoundNodes();
         nodes[2].keys = {"BB"};
         return BuildFile(kLayout, 3, nodes);
     },
     0, 123, "page 3 entry 0: separator is not the last key below it"},
    {"equal keys in a unique index",
     [] {
         std::vector<RawNode> nodes = SoundNodes();
         nodes[1].keys = {"B", "D"};
         return BuildFile(kLayout, 3, nodes, "NAME", true);
     },
     0, 120, "page 2 entry 0: equal keys in a unique index"},
};

// The end status of a walk with `first` and then `then`.
int WalkEnd(Index& ix, int first, int then) {
    int status = ix.Find(first).status;
    for (int steps = 0; status == 0 && steps < 1000; ++steps) status = ix.Find(then).status;
    return status;
}

TEST_P(DamagedTest, EveryOperationEndsWithAStatusAndCheckNamesTheDamage) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        WriteBytes(dir / "BAD.NDX", d.file());
        Index ix(engine, dir / "BAD");
        ASSERT_EQ(ix.openStatus, d.openStatus);
        if (d.openStatus != 0) {
            EXPECT_EQ(ix.handle, 0);
            continue;
        }
        EXPECT_EQ(WalkEnd(ix, FindMode::Top, FindMode::Next), d.walkEnd);
        const std::vector<std::string> problems = ix.Problems();
        bool named = false;
        for (const std::string& p : problems) named = named || p.find(d.problem) != std::string::npos;
        EXPECT_TRUE(named) << "problems: " << ::testing::PrintToString(problems);

        // Whatever else is asked of the file ends with one of these statuses.
        const std::set<int> allowed = {0, 120, 122, 123};
        const std::string five = "AAAAA";
        EXPECT_TRUE(allowed.count(WalkEnd(ix, FindMode::Bottom, FindMode::Previous)));
        for (const char* text : {"A", "C", "D", "Z"}) {
            EXPECT_TRUE(allowed.count(ix.Find(FindMode::Search, text).status)) << text;
        }
        EXPECT_TRUE(allowed.count(ix.Add(five, 9)));
        EXPECT_TRUE(allowed.count(ix.Delete(Pad("A", 5), 1)));
        EXPECT_TRUE(allowed.count(ix.Delete(Pad("D", 5), 4)));
        EXPECT_TRUE(allowed.count(ix.Delete(five, 9)));
        ix.Problems();
    }
}

TEST_P(DamagedTest, DamageOnTheWayGivesTheDamagedStatusToEveryOperation) {
    // Page 1 claims 32 keys: every operation that reaches it reports 120 and
    // changes nothing.
    Bytes file = SoundFile();
    file[512] = 32;
    WriteBytes(dir / "BAD.NDX", file);
    Index ix(engine, dir / "BAD");
    EXPECT_EQ(ix.Find(FindMode::Top).status, 120);
    Found f = ix.Find(FindMode::Search, "A", 5);
    EXPECT_EQ(f.status, 120);
    EXPECT_EQ(f.key, "A");
    EXPECT_EQ(f.record, 5);
    EXPECT_EQ(ix.Add("AAAAA", 1), 120);
    EXPECT_EQ(ix.Delete(Pad("B", 5), 2), 120);
    // The sound leaf stays reachable from the other side, and after a
    // damaged step the position starts over before the first entry.
    EXPECT_EQ(ix.Find(FindMode::Bottom).key, Pad("D", 5));
    EXPECT_EQ(ix.Find(FindMode::Previous).key, Pad("C", 5));
    EXPECT_EQ(ix.Find(FindMode::Previous).status, 120);
    EXPECT_EQ(ix.Find(FindMode::Previous).status, 123);
    EXPECT_EQ(ReadBytes(dir / "BAD.NDX"), file);
}

TEST_P(DamagedTest, ADeleteThatMeetsDamageChangesNothing) {
    // Root [B] over the damaged leaf page 1 (32 keys claimed) and [C]. Deleting
    // C empties its leaf and leaves the root one child, page 1, which would
    // become the root: the damage is found before anything is written.
    std::vector<RawNode> nodes = SoundNodes();
    nodes[1] = {{"C"}, {3}, {}};
    Bytes file = BuildFile(kLayout, 3, nodes);
    file[512] = 32;
    WriteBytes(dir / "BAD.NDX", file);
    {
        Index ix(engine, dir / "BAD");
        EXPECT_EQ(ix.Delete(Pad("C", 5), 3), 120);
        EXPECT_EQ(ix.Find(FindMode::Search, "C").record, 3);
    }
    EXPECT_EQ(ReadBytes(dir / "BAD.NDX"), file);
}

TEST_P(DamagedTest, SearchStillFindsKeysPastALooseSeparator) {
    // Separators that only bound their subtree from above (another tool may
    // leave them so) must not hide the keys of the next subtree.
    // Root [BD] over [A B] and [BC D]: a search for BC is sent to the first leaf.
    const std::vector<RawNode> nodes = {
        {{"A", "B"}, {1, 2}, {}},
        {{"BC", "D"}, {3, 4}, {}},
        {{"BD"}, {}, {1, 2}},
    };
    WriteBytes(dir / "LOOSE.NDX", BuildFile(kLayout, 3, nodes));
    Index ix(engine, dir / "LOOSE");
    const Found f = ix.Find(FindMode::Search, "BC");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.key, Pad("BC", 5));
    EXPECT_EQ(f.record, 3);
    EXPECT_EQ(ix.Find(FindMode::Search, "BA").status, 122);
    EXPECT_EQ(ix.Delete(Pad("BC", 5), 3), 0);
    EXPECT_EQ(ix.Find(FindMode::Search, "BC").status, 122);
    EXPECT_EQ(ix.Find(FindMode::Search, "D").record, 4);
}

// ---------------------------------------------------------------------------
// What a walk checks on its way: a damaged file gives an error or entries in
// the right order, never a wrong order.

constexpr int kWalkKeys = 2000;
constexpr unsigned kWalkKeyLength = 8;  // 31 keys a page: a tree of three levels

std::string WalkKey(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%07d", i);
    return text;
}

// An index of kWalkKeys keys made by the engine: distinct keys K0000001..
// added in a shuffled order with record numbers 1.., or (`same`) one key for
// every entry.
Bytes MadeIndex(IndexEngine& engine, const TempDir& dir, bool same) {
    const std::string name = dir / "MADE";
    EXPECT_EQ(Create(name, kNdxIndexType, kWalkKeyLength), 0);
    std::vector<int> order(kWalkKeys);
    for (int i = 0; i < kWalkKeys; ++i) order[static_cast<std::size_t>(i)] = i + 1;
    std::mt19937 rng(7);
    if (!same) std::shuffle(order.begin(), order.end(), rng);
    {
        Index ix(engine, name);
        for (int i : order) EXPECT_EQ(ix.Add(same ? std::string("SAMESAME") : WalkKey(i), i), 0);
    }
    return ReadBytes(dir / "MADE.NDX");
}

// The leaf pages in key order, and for each the page above it and the slot
// that leads to it.
struct LeafAt {
    std::uint32_t page, parent;
    unsigned slot;
};
std::vector<LeafAt> Leaves(const Bytes& file) {
    const RawLayout l = RawLayout::Ndx(kWalkKeyLength);
    std::vector<LeafAt> leaves;
    std::function<void(std::uint32_t, std::uint32_t, unsigned)> visit = [&](std::uint32_t page, std::uint32_t parent,
                                                                            unsigned slot) {
        const std::size_t base = std::size_t{page} * 512;
        if (Le(file, base + 4, 4) == 0) {
            leaves.push_back({page, parent, slot});
            return;
        }
        for (unsigned i = 0; i <= file.at(base); ++i) visit(Le(file, base + 4 + i * l.entrySize, 4), page, i);
    };
    visit(Le(file, 0, 4), 0, 0);
    return leaves;
}

std::size_t EntryAt(std::uint32_t page, unsigned i) { return std::size_t{page} * 512 + 4 + i * 16; }
std::size_t KeyAt(std::uint32_t page, unsigned i) { return EntryAt(page, i) + 8; }

void SwapKeys(Bytes& b, std::size_t a, std::size_t c) {
    for (unsigned i = 0; i < kWalkKeyLength; ++i) std::swap(b[a + i], b[c + i]);
}

// A walk with `first` then `then` until a status other than 0: the entries
// it gave and that status.
struct WalkResult {
    std::vector<std::pair<std::string, double>> entries;
    int end = 0;
};
WalkResult WalkFrom(Index& ix, int first, int then) {
    WalkResult w;
    Found f = ix.Find(first);
    for (int steps = 0; f.status == 0 && steps < 3 * kWalkKeys; ++steps) {
        w.entries.emplace_back(f.key, f.record);
        f = ix.Find(then);
    }
    w.end = f.status;
    return w;
}

// What a walk may give, damaged file or not: keys in order in the walk's
// direction, no entry twice, no record number beyond the catalog's records.
void ExpectRightOrder(const WalkResult& w, bool forward, double records) {
    std::set<std::pair<std::string, double>> seen;
    for (std::size_t i = 0; i < w.entries.size(); ++i) {
        const auto& e = w.entries[i];
        EXPECT_TRUE(seen.insert(e).second) << "given twice: " << e.first << " " << e.second;
        EXPECT_GE(e.second, 0);
        EXPECT_LE(e.second, records) << e.first;
        if (i > 0) {
            const std::string& before = w.entries[i - 1].first;
            EXPECT_TRUE(forward ? before <= e.first : before >= e.first) << before << " then " << e.first;
        }
    }
}

// The parent of leaf 12 leads to leaf 11 (its neighbour under the same
// parent) in its place: a walk meets leaf 11 twice.
void PointBackToTheLeafBefore(Bytes& b, const std::vector<LeafAt>& leaves) {
    const LeafAt& at = leaves[12];
    ASSERT_EQ(leaves[11].parent, at.parent);
    PutLe(b, EntryAt(at.parent, at.slot), 4, leaves[11].page);
}

struct WalkDamage {
    const char* what;
    bool sameKeys;  // made with one key for every entry
    std::function<void(Bytes&, const std::vector<LeafAt>&)> damage;
    double records;  // the catalog's records, given to LimitRecords
};

const WalkDamage kWalkDamages[] = {
    {"two keys of a leaf swapped", false,
     [](Bytes& b, const std::vector<LeafAt>& leaves) {
         SwapKeys(b, KeyAt(leaves[5].page, 1), KeyAt(leaves[5].page, 4));
     },
     kWalkKeys},
    {"the first key of a leaf swapped with the last of the leaf before it", false,
     [](Bytes& b, const std::vector<LeafAt>& leaves) {
         const std::uint32_t before = leaves[8].page;
         SwapKeys(b, KeyAt(leaves[9].page, 0), KeyAt(before, b[std::size_t{before} * 512] - 1u));
     },
     kWalkKeys},
    {"a child pointer leading back to the leaf before it", false, PointBackToTheLeafBefore, kWalkKeys},
    {"a child pointer leading back, in a run of equal keys", true, PointBackToTheLeafBefore, kWalkKeys},
    {"a root pointer leading back to the first subtree, in a run of equal keys", true,
     [](Bytes& b, const std::vector<LeafAt>&) {
         const std::uint32_t root = Le(b, 0, 4);
         ASSERT_GE(b[std::size_t{root} * 512], 1u);
         PutLe(b, EntryAt(root, 1), 4, Le(b, EntryAt(root, 0), 4));
     },
     kWalkKeys},
    {"a leaf copied over the leaf after it", false,
     [](Bytes& b, const std::vector<LeafAt>& leaves) {
         std::copy_n(b.begin() + std::size_t{leaves[3].page} * 512, 512, b.begin() + std::size_t{leaves[4].page} * 512);
     },
     kWalkKeys},
    {"a record number past the end of the catalog", false,
     [](Bytes& b, const std::vector<LeafAt>& leaves) { PutLe(b, EntryAt(leaves[7].page, 2) + 4, 4, kWalkKeys + 1); },
     kWalkKeys},
    {"an index of more entries than the catalog holds", false, [](Bytes&, const std::vector<LeafAt>&) {},
     kWalkKeys - 100},
};

TEST_P(DamagedTest, WalksOverDamagedFilesStopWithTheDamagedStatus) {
    for (const WalkDamage& d : kWalkDamages) {
        SCOPED_TRACE(d.what);
        Bytes file = MadeIndex(engine, dir, d.sameKeys);
        const std::vector<LeafAt> leaves = Leaves(file);
        ASSERT_GT(leaves.size(), 20u);
        d.damage(file, leaves);
        WriteBytes(dir / "BAD.NDX", file);
        Index ix(engine, dir / "BAD");
        ASSERT_EQ(ix.openStatus, 0);
        int status = -1;
        engine.LimitRecords(ix.handle, status, d.records);
        ASSERT_EQ(status, 0);
        for (const bool forward : {true, false}) {
            const WalkResult w = forward ? WalkFrom(ix, FindMode::Top, FindMode::Next)
                                         : WalkFrom(ix, FindMode::Bottom, FindMode::Previous);
            EXPECT_EQ(w.end, 120) << (forward ? "forward" : "back") << " after " << w.entries.size() << " entries";
            ExpectRightOrder(w, forward, d.records);
        }
        // The damage is the file's, not the position's: after it a walk
        // starts again from the top, and a search finds what it can reach.
        EXPECT_EQ(ix.Find(FindMode::Search, d.sameKeys ? "SAME" : "K0000001").status, 0);
    }
}

TEST_P(DamagedTest, EveryBitFlipGivesAnErrorOrEntriesInTheRightOrder) {
    // One bit flipped anywhere in the tree's pages, seed by seed: a walk in
    // either direction ends with 120 or gives entries in key order, each once,
    // all within the catalog. (A flip that leaves a tree that is sound in
    // itself, such as a smaller key count, loses entries without a trace a
    // walk can see: `index check` finds those.)
    const Bytes sound = MadeIndex(engine, dir, false);
    std::mt19937 rng(20261225);
    int errors = 0;
    constexpr int kFlips = 300;
    for (int n = 0; n < kFlips; ++n) {
        Bytes file = sound;
        const std::size_t at = 512 + rng() % (file.size() - 512);
        file[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        WriteBytes(dir / "FLIP.NDX", file);
        Index ix(engine, dir / "FLIP");
        ASSERT_EQ(ix.openStatus, 0);
        int status = -1;
        engine.LimitRecords(ix.handle, status, kWalkKeys);
        for (const bool forward : {true, false}) {
            SCOPED_TRACE("byte " + std::to_string(at) + (forward ? " forward" : " back"));
            const WalkResult w = forward ? WalkFrom(ix, FindMode::Top, FindMode::Next)
                                         : WalkFrom(ix, FindMode::Bottom, FindMode::Previous);
            EXPECT_TRUE(w.end == 120 || w.end == 123) << w.end;
            ExpectRightOrder(w, forward, kWalkKeys);
            errors += w.end == 120;
        }
    }
    // Most flips land in keys and record numbers: those the walks see are a
    // good share, not none.
    EXPECT_GT(errors, kFlips / 10);
    std::printf("%d of %d walks over a flipped bit ended with 120\n", errors, 2 * kFlips);
}

TEST_P(DamagedTest, TheRecordLimitFollowsTheKeysAdded) {
    const Bytes sound = MadeIndex(engine, dir, false);
    WriteBytes(dir / "LIMIT.NDX", sound);
    Index ix(engine, dir / "LIMIT");
    int status = -1;
    engine.LimitRecords(0, status, 10);
    EXPECT_EQ(status, 104);
    engine.LimitRecords(ix.handle, status, -1);
    EXPECT_EQ(status, 113);
    engine.LimitRecords(ix.handle, status, kWalkKeys);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(WalkFrom(ix, FindMode::Top, FindMode::Next).end, 123);
    // A new entry of the catalog: its key raises the limit.
    EXPECT_EQ(ix.Add("K9999999", kWalkKeys + 1), 0);
    EXPECT_EQ(ix.Find(FindMode::Bottom).record, kWalkKeys + 1);
    const WalkResult w = WalkFrom(ix, FindMode::Top, FindMode::Next);
    EXPECT_EQ(w.end, 123);
    EXPECT_EQ(w.entries.size(), kWalkKeys + 1u);
    // A search that lands on an entry past the limit is damage too.
    engine.LimitRecords(ix.handle, status, 10);
    EXPECT_EQ(ix.Find(FindMode::Search, "K0000011").status, 120);
    EXPECT_EQ(ix.Find(FindMode::Search, "K0000010").record, 10);
}

}  // namespace
}  // namespace cardcat::test
