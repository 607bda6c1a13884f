// Long runs of equal keys, as a COMPANY index of a real catalog holds them:
// every entry of the run can be deleted from any position, a delete that
// finds nothing leaves the file as it was, and a random mix of adds and
// deletes over a handful of keys keeps a sound tree after every operation.
#include <algorithm>
#include <numeric>
#include <random>

#include "IndexTestSupport.h"

namespace cardcat::test {
namespace {

struct RunCase {
    const char* name;
    int type;
    int keyLength;
    std::size_t cache;
};

const RunCase kRunCases[] = {
    {"NdxKey8SmallestCache", kNdxIndexType, 8, kMinIndexCacheBytes},
    {"NdxKey15DefaultCache", kNdxIndexType, 15, kDefaultIndexCacheBytes},
    {"CompactKey8DefaultCache", kCompactIndexType, 8, kDefaultIndexCacheBytes},
    {"CompactKey15SmallestCache", kCompactIndexType, 15, kMinIndexCacheBytes},
};

class EqualRunTest : public ::testing::TestWithParam<RunCase> {
protected:
    TempDir dir;
};
INSTANTIATE_TEST_SUITE_P(Layouts, EqualRunTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// The entries of `ix` must be `before`, the run in `run` (its records in the
// order added) and `after`.
void ExpectEntries(Index& ix, const std::string& before, const std::string& runKey,
                   const std::vector<std::uint32_t>& run, const std::string& after) {
    const auto walked = ix.Walk();
    ASSERT_EQ(walked.size(), run.size() + 2);
    EXPECT_EQ(walked.front().first, before);
    EXPECT_EQ(walked.back().first, after);
    for (std::size_t i = 0; i < run.size(); ++i) {
        ASSERT_EQ(walked[i + 1].first, runKey) << i;
        ASSERT_EQ(walked[i + 1].second, run[i]) << i;
    }
}

TEST_P(EqualRunTest, EveryEntryOfATenThousandRunIsDeletedFromWhereverItStands) {
    const RunCase& rc = GetParam();
    const std::string name = dir / "RUN.NDX";
    ASSERT_EQ(Create(name, rc.type, rc.keyLength), 0);
    IndexEngine engine(rc.cache);
    Index ix(engine, name);
    ASSERT_EQ(ix.openStatus, 0);
    const std::string before = Pad("SCORE", rc.keyLength), key = Pad("TOPPS", rc.keyLength),
                      after = Pad("UPPER DECK", rc.keyLength);

    // The run sits between two other keys, so it starts and ends inside leaves.
    constexpr std::uint32_t kRun = 10000;
    ASSERT_EQ(ix.Add(after, 1), 0);
    std::vector<std::uint32_t> run(kRun);
    std::iota(run.begin(), run.end(), 2u);
    for (std::uint32_t r : run) ASSERT_EQ(ix.Add(key, r), 0) << r;
    ASSERT_EQ(ix.Add(before, kRun + 2), 0);
    ASSERT_EQ(ix.Problems(), std::vector<std::string>{});
    ExpectEntries(ix, before, key, run, after);

    // The ends of the run and its middle go first, then the rest in a random
    // order, which reaches every position of the shrinking run.
    const std::uint32_t first[] = {run.back(), run.front(), run[kRun / 2]};
    std::vector<std::uint32_t> order;
    for (std::uint32_t r : run) {
        if (std::find(std::begin(first), std::end(first), r) == std::end(first)) order.push_back(r);
    }
    std::mt19937 rng(rc.keyLength * 31u + static_cast<unsigned>(rc.type));
    std::shuffle(order.begin(), order.end(), rng);
    order.insert(order.begin(), std::begin(first), std::end(first));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t r = order[i];
        ASSERT_EQ(ix.Delete(key, r), 0) << "record " << r << ", delete " << i;
        run.erase(std::find(run.begin(), run.end(), r));
        if (i % 997 == 0) {
            // Deleting it again finds nothing and leaves every byte as it was;
            // so does a record that was never in the run.
            const Bytes file = ReadBytes(name);
            EXPECT_EQ(ix.Delete(key, r), KeyStatusCode::KeyNotFound);
            EXPECT_EQ(ix.Delete(key, kRun + 100), KeyStatusCode::KeyNotFound);
            EXPECT_EQ(ReadBytes(name), file);
            ASSERT_EQ(ix.Problems(), std::vector<std::string>{});
            ExpectEntries(ix, before, key, run, after);
        }
    }
    ExpectEntries(ix, before, key, run, after);
    EXPECT_EQ(ix.Find(FindMode::Search, "TOPPS").status, KeyStatusCode::KeyNotFound);
    EXPECT_EQ(ix.Problems(), std::vector<std::string>{});
    EXPECT_EQ(ix.Close(), 0);
    const ToolRun check = RunTool(dir, {"check", name});
    EXPECT_EQ(check.exit, 0) << check.out << check.err;
}

TEST_P(EqualRunTest, ALongRunIsFoundAndWalkedWhole) {
    // Finding the run's first entry and walking it to its end, both ways.
    const RunCase& rc = GetParam();
    const std::string name = dir / "RUN.NDX";
    ASSERT_EQ(Create(name, rc.type, rc.keyLength), 0);
    IndexEngine engine(rc.cache);
    Index ix(engine, name);
    const std::string key = Pad("A", rc.keyLength);
    constexpr std::uint32_t kRun = 5000;
    for (std::uint32_t r = 1; r <= kRun; ++r) ASSERT_EQ(ix.Add(key, r), 0);
    Found f = ix.Find(FindMode::Search, "A");
    for (std::uint32_t r = 1; r <= kRun; ++r, f = ix.Find(FindMode::Next)) {
        ASSERT_EQ(f.status, 0) << r;
        ASSERT_EQ(f.record, r);
    }
    EXPECT_EQ(f.status, KeyStatusCode::NoMoreEntries);
    f = ix.Find(FindMode::Bottom);
    for (std::uint32_t r = kRun; r >= 1; --r, f = ix.Find(FindMode::Previous)) {
        ASSERT_EQ(f.status, 0) << r;
        ASSERT_EQ(f.record, r);
    }
    EXPECT_EQ(f.status, KeyStatusCode::NoMoreEntries);
}

// Adds and deletes at random over three keys, so that runs of hundreds of
// equal keys form, split, empty and grow again, and deletes reach deep into
// them; the engine's own check runs
// after every operation, and the entries match a plain list.
TEST_P(EqualRunTest, RandomAddsAndDeletesKeepASoundTreeAfterEveryOperation) {
    const RunCase& rc = GetParam();
    const std::string name = dir / "MIX.NDX";
    ASSERT_EQ(Create(name, rc.type, rc.keyLength), 0);
    IndexEngine engine(rc.cache);
    Index ix(engine, name);
    const std::string keys[] = {Pad("FLEER", rc.keyLength), Pad("TOPPS", rc.keyLength), Pad("TOPPS\xC4", rc.keyLength)};
    std::vector<std::pair<std::string, std::uint32_t>> model;  // in index order
    std::mt19937 rng(static_cast<unsigned>(rc.keyLength) + 7u * static_cast<unsigned>(rc.type));
    std::uint32_t next = 1;
    const int kOps = 8000;
    for (int op = 0; op < kOps; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        static const unsigned kAddPercent[] = {70, 70, 50, 25};  // grow to some 1,600 entries, churn, shrink
        if (model.empty() || rng() % 100 < kAddPercent[op * 4 / kOps]) {
            const unsigned pick = rng() % 10;
            const std::string& key = keys[pick < 5 ? 1 : pick < 9 ? 0 : 2];
            ASSERT_EQ(ix.Add(key, next), 0);
            auto at = std::upper_bound(model.begin(), model.end(), key,
                                       [](const std::string& k, const auto& e) { return k < e.first; });
            model.insert(at, {key, next++});
        } else {
            const auto at = model.begin() + static_cast<long>(rng() % model.size());
            ASSERT_EQ(ix.Delete(at->first, at->second), 0) << at->second;
            model.erase(at);
        }
        ASSERT_EQ(ix.Problems(), std::vector<std::string>{});
        if (op % 500 == 499) {
            const auto walked = ix.Walk();
            ASSERT_EQ(walked.size(), model.size());
            for (std::size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(walked[i].first, model[i].first) << i;
                ASSERT_EQ(walked[i].second, model[i].second) << i;
            }
        }
    }
}

}  // namespace
}  // namespace cardcat::test
