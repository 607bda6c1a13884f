// Damaged index files: every operation ends with a status (120 where the
// damage is reached), never a crash or a hang, and the checker names the
// damage.
#include <functional>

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
     0, 123, "page 2 entry 1: key is less than the key before it"},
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
     0, 123, "page 2 entry 0: equal keys in a unique index"},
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

}  // namespace
}  // namespace cardcat::test
