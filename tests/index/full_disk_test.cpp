// An index file that cannot grow (a full disk, a file-size limit): the add
// that needs new pages fails with the disk-full status and leaves the file
// byte for byte as it was, and once there is room again it succeeds.
#include "IndexTestSupport.h"
#include "support/FileSizeLimit.h"

namespace cardcat::test {
namespace {

class FullDiskTest : public ::testing::TestWithParam<std::size_t> {
protected:
    TempDir dir;
    IndexEngine engine{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Cache, FullDiskTest, kCacheSizes, CacheName);

constexpr int kDiskFull = 39;

TEST_P(FullDiskTest, AnAddThatCannotGrowTheFileChangesNothing) {
    // One full leaf as the root (31 keys of length 8, two pages): the next
    // add splits it into a new left page and a new root. The limit lets
    // neither of them be written, or only the first.
    for (const rlim_t limit : {rlim_t{2 * 512}, rlim_t{3 * 512}, rlim_t{3 * 512 + 100}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const std::string name = dir / "FULL.NDX";
        ASSERT_EQ(Create(name, kNdxIndexType, 8), 0);
        Index ix(engine, name);
        for (int r = 1; r <= 31; ++r) ASSERT_EQ(ix.Add(Pad("K" + std::to_string(r % 7), 8), r), 0);
        const Bytes before = ReadBytes(name);
        ASSERT_EQ(before.size(), 2u * 512);
        {
            FileSizeLimit full(limit);
            EXPECT_EQ(ix.Add(Pad("K3", 8), 32), kDiskFull);
            EXPECT_EQ(ix.Add(Pad("K3", 8), 32), kDiskFull);  // and again: still nothing half done
        }
        EXPECT_EQ(ReadBytes(name), before);
        EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
        EXPECT_EQ(ix.Walk().size(), 31u);

        // Room again: the same add goes in, and the tree stays sound.
        EXPECT_EQ(ix.Add(Pad("K3", 8), 32), 0);
        EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
        const auto all = ix.Walk();
        ASSERT_EQ(all.size(), 32u);
        EXPECT_EQ(ix.Find(FindMode::Search, "K4").status, 0);
        EXPECT_EQ(ix.Find(FindMode::Previous).record, 32);  // after every K3 added before it
        EXPECT_EQ(ix.Close(), 0);
    }
}

}  // namespace
}  // namespace cardcat::test
