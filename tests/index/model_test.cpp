// Thousands of random adds, deletes, finds and steps, each checked against a
// plain ordered list; the tree is checked after every few hundred
// operations and, at the end, by the cardcat-ndx tool.
#include <algorithm>
#include <random>

#include "IndexTestSupport.h"

namespace cardcat::test {
namespace {

// One run of the random test. Only the seed varies the random stream, and the test draws from
// std::mt19937 by remainder rather than through a distribution, so a failing case repeats the same
// operations.
struct ModelCase {
    const char* name;
    int type;
    int keyLength;
    bool unique;
    std::size_t cache;
    unsigned seed;
};

// The list the index must match: entries in key order, equal keys in the
// order added, and the position (-1 before the first, size() after the last).
struct Model {
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    long pos = -1;

    // First entry whose key begins with `text`, or -1.
    long Search(const std::string& text) const {
        // Comparing only the first t.size() characters keeps the list ordered for this search,
        // since keys in order have their beginnings in order too. With "AB    ", "ABC   " and "B
        // ", text "AB" stops at 0; text "AC" stops at "B     ", which fails the check below and
        // gives -1.
        auto it = std::lower_bound(entries.begin(), entries.end(), text, [&](const auto& e, const std::string& t) {
            return e.first.compare(0, t.size(), t) < 0;
        });
        if (it == entries.end() || it->first.compare(0, text.size(), text) != 0) return -1;
        return it - entries.begin();
    }
    bool Contains(const std::string& key) const {
        // The comparison ignores the record, so the 0 is only a filler and an entry with this key
        // counts whatever its record.
        return std::binary_search(entries.begin(), entries.end(), std::make_pair(key, 0u),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    void Add(const std::string& key, std::uint32_t record) {
        // upper_bound lands after the last equal key, which keeps equal keys in the order added;
        // lower_bound would reverse them.
        auto at = std::upper_bound(entries.begin(), entries.end(), key,
                                   [](const std::string& k, const auto& e) { return k < e.first; });
        entries.insert(at, {key, record});
        // A successful add or delete drops the position: the next step forward gives the first
        // entry and a step back gives none.
        pos = -1;
    }
    bool Delete(const std::string& key, std::uint32_t record) {
        // The same key and record can be present more than once. The earliest such pair goes, and
        // with other records of that key between the copies the choice shows in the remaining
        // order.
        auto it = std::find(entries.begin(), entries.end(), std::make_pair(key, record));
        if (it == entries.end()) return false;
        entries.erase(it);
        pos = -1;
        return true;
    }
};

// GoogleTest builds a new fixture for each case, so every case has its own directory and all can
// use the same index name.
class ModelTest : public ::testing::TestWithParam<ModelCase> {
protected:
    TempDir dir;
};

// Keys of one to three characters from a small alphabet (one byte above 127)
// padded with spaces: many equal keys and many keys that begin with others.
std::string RandomKey(std::mt19937& rng, int length) {
    // One to three letters out of four make 4 + 16 + 64 = 84 different keys, so a unique index
    // never holds more than 84 entries. std::string compares characters as unsigned, which puts
    // \xC4 after C.
    static const char kAlphabet[] = {'A', 'B', 'C', '\xC4'};
    std::string k;
    const unsigned n = 1 + rng() % 3;
    for (unsigned i = 0; i < n; ++i) k += kAlphabet[rng() % 4];
    return Pad(k, static_cast<std::size_t>(length));
}

TEST_P(ModelTest, RandomOperationsMatchAnOrderedList) {
    const ModelCase& mc = GetParam();
    const std::string name = dir / "MODEL";
    // Only the NDX layout is created as unique. For the compact layout uniqueness rests on the
    // flag given each time the index is opened.
    ASSERT_EQ(Create(name, mc.type, mc.keyLength, mc.unique && mc.type == kNdxIndexType), 0);
    IndexEngine engine(mc.cache);
    auto ix = std::make_unique<Index>(engine, name, mc.unique ? 1 : 0);
    ASSERT_EQ(ix->openStatus, 0);
    const std::uint32_t maxRecord = mc.type == kNdxIndexType ? 0xFFFFFFFFu : 0xFFFFu;

    std::mt19937 rng(mc.seed);
    Model m;
    std::uint32_t nextRecord = 1;
    const int kOps = 6000;
    for (int op = 0; op < kOps; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        // Grow, churn, shrink to nothing, grow again.
        const int phase = op * 4 / kOps;
        // The rolls left after adds and deletes go to searches up to 84 and to steps from 85. In
        // the first quarter that is 55 adds, 10 deletes, 20 searches and 15 steps in a hundred.
        const int addWeight = phase == 1 ? 30 : phase == 2 ? 5 : 55;
        const int deleteWeight = phase == 1 ? 30 : phase == 2 ? 70 : 10;
        const int roll = static_cast<int>(rng() % 100);
        long expected = -2;  // the model entry the index must show, -1 for none
        Found got;
        int want = 0;

        if (roll < addWeight) {
            const std::string key = RandomKey(rng, mc.keyLength);
            std::uint32_t record = rng() % 20 == 0 ? maxRecord : nextRecord++;
            // Now and then a record already in use is taken again, so records repeat across keys
            // and even whole entries can repeat.
            if (rng() % 50 == 0 && !m.entries.empty()) record = m.entries[rng() % m.entries.size()].second;
            got.status = ix->Add(key, record);
            want = mc.unique && m.Contains(key) ? KeyStatusCode::DuplicateKey : 0;
            // A refused duplicate changes neither the model's entries nor its position, so later
            // steps also check that the index kept its place.
            if (want == 0) m.Add(key, record);
            if (mc.type == kCompactIndexType && rng() % 10 == 0) {
                // 65536 is one past the largest 16-bit record. The model is left alone, so the
                // refused add must leave no trace in the index.
                EXPECT_EQ(ix->Add(key, 65536.0), KeyStatusCode::BadRecordNumber);
            }
        } else if (roll < addWeight + deleteWeight) {
            if (!m.entries.empty() && rng() % 8 != 0) {
                // A copy, because m.Delete erases from the vector the entry comes from.
                const auto e = m.entries[rng() % m.entries.size()];
                got.status = ix->Delete(e.first, e.second);
                want = m.Delete(e.first, e.second) ? 0 : -1;
            } else {
                const std::string key = RandomKey(rng, mc.keyLength);
                // nextRecord grows by at most one an operation, so this stays at or below 7001:
                // above every record handed out and below maxRecord. The delete must fail even
                // when the key itself is present.
                const std::uint32_t record = nextRecord + 1000;
                got.status = ix->Delete(key, record);
                want = KeyStatusCode::KeyNotFound;
            }
        } else if (roll < 85) {
            std::string text = m.entries.empty() || rng() % 4 == 0 ? RandomKey(rng, mc.keyLength)
                                                                   : m.entries[rng() % m.entries.size()].first;
            // Any length from empty to the full key, and one time in six a character too many.
            // With 6-byte keys a length of 7 keeps the whole key and gains an A, which must be
            // refused for its length.
            const std::size_t length = rng() % 6 == 0 ? text.size() + 1 : rng() % (text.size() + 1);
            text = text.substr(0, length);
            if (length > text.size()) text += 'A';
            got = ix->Find(FindMode::Search, text);
            if (text.size() > static_cast<std::size_t>(mc.keyLength)) {
                want = KeyStatusCode::KeyLengthWrong;
            } else if (text.empty()) {
                expected = m.entries.empty() ? -1 : 0;
                want = m.entries.empty() ? KeyStatusCode::NoMoreEntries : 0;
            } else {
                expected = m.Search(text);
                want = expected < 0 ? KeyStatusCode::KeyNotFound : 0;
            }
            // Only a search that finds something moves the position; a failed one leaves it where
            // it was.
            if (want == 0) m.pos = expected;
            if (want != 0) {
                EXPECT_EQ(got.key, text);
            }
        } else {
            static const int kModes[] = {1, 1, 1, -1, -1, -1, -2, 2, 4};
            const int mode = kModes[rng() % 9];
            // Steps 1 and -1 go to the neighbours, -2 to the first entry and 2 to the last; 4 is
            // no valid mode and must leave the position alone.
            got = ix->Find(mode);
            const long size = static_cast<long>(m.entries.size());
            switch (mode) {
            case -2:
                expected = size ? 0 : -1;
                if (!size) m.pos = -1;
                break;
            case 2:
                expected = size ? size - 1 : -1;
                if (!size) m.pos = size;
                break;
            case 1:
                expected = m.pos + 1 < size ? m.pos + 1 : -1;
                // Running off the end parks the position at size, so a step back then returns the
                // last entry. With 3 entries, 2 goes to 3 and back to 2.
                if (expected < 0) m.pos = size;
                break;
            case -1:
                expected = (m.pos == size ? size : m.pos) - 1;
                if (expected < 0) m.pos = -1;
                break;
            default: want = KeyStatusCode::InvalidMode; break;
            }
            if (want == 0) {
                want = expected < 0 ? KeyStatusCode::NoMoreEntries : 0;
                if (expected >= 0) m.pos = expected;
            }
        }

        // Stops at the first difference, since every later expectation builds on the model and the
        // index agreeing.
        ASSERT_EQ(got.status, want);
        if (expected >= 0) {
            ASSERT_EQ(got.key, m.entries[static_cast<std::size_t>(expected)].first);
            ASSERT_EQ(got.record, m.entries[static_cast<std::size_t>(expected)].second);
        } else if (expected == -1) {
            // A find without a result must leave the record at -7. Adds, deletes and refused calls
            // keep expected at -2 and skip this check.
            EXPECT_EQ(got.record, -7);
        }

        if (op % 500 == 499) {
            ASSERT_EQ(ix->Problems(), std::vector<std::string>{});
            const auto walked = ix->Walk();
            ASSERT_EQ(walked.size(), m.entries.size());
            for (std::size_t i = 0; i < walked.size(); ++i) {
                ASSERT_EQ(walked[i].first, m.entries[i].first) << i;
                ASSERT_EQ(walked[i].second, m.entries[i].second) << i;
            }
            // The walk has moved the index past its last entry, so the model must follow before
            // the next step.
            m.pos = static_cast<long>(m.entries.size());
            if (op % 1500 == 1499) {  // close and open again: the file alone carries the tree
                // The old index must be gone first: a plain assignment would open the new one
                // while the old was still open. This falls on the last operation of each quarter,
                // such as 1499, and the position starts again before the first entry.
                ix.reset();
                ix = std::make_unique<Index>(engine, name, mc.unique ? 1 : 0);
                ASSERT_EQ(ix->openStatus, 0);
                m.pos = -1;
            }
        }
    }
    EXPECT_EQ(ix->Problems(), std::vector<std::string>{});
    // Closed before the tool runs, so the tool checks the finished file.
    EXPECT_EQ(ix->Close(), 0);
    const ToolRun check = RunTool(dir, {"check", name + ".NDX"});  // the engine named it by its rule
    EXPECT_EQ(check.exit, 0) << check.out << check.err;
}

const ModelCase kCases[] = {
    {"NdxShortKeysSmallestCache", kNdxIndexType, 6, false, kMinIndexCacheBytes, 1},
    {"NdxShortKeysDefaultCache", kNdxIndexType, 6, false, kDefaultIndexCacheBytes, 2},
    {"NdxFourKeysAPageSmallestCache", kNdxIndexType, 96, false, kMinIndexCacheBytes, 3},
    {"NdxFourKeysAPageDefaultCache", kNdxIndexType, 96, false, kDefaultIndexCacheBytes, 4},
    {"CompactShortKeysSmallestCache", kCompactIndexType, 6, false, kMinIndexCacheBytes, 5},
    {"CompactShortKeysDefaultCache", kCompactIndexType, 6, false, kDefaultIndexCacheBytes, 6},
    {"CompactFourKeysAPageSmallestCache", kCompactIndexType, 101, false, kMinIndexCacheBytes, 7},
    {"CompactFourKeysAPageDefaultCache", kCompactIndexType, 101, false, kDefaultIndexCacheBytes, 8},
    {"NdxUniqueSmallestCache", kNdxIndexType, 96, true, kMinIndexCacheBytes, 9},
    {"CompactUniqueDefaultCache", kCompactIndexType, 8, true, kDefaultIndexCacheBytes, 10},
};
// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ModelTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace cardcat::test
