// Helpers for the index tests: a thin wrapper that
// turns the engine's out-parameters into return values, and an independent
// reader and builder of index files written from the layout tables alone, so
// that the engine's files are checked by code that shares nothing with it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "index/IndexEngine.h"
#include "support/TestFiles.h"

namespace cardcat::test {

using Bytes = std::vector<std::uint8_t>;

struct Found {
    int status = -1;
    std::string key;
    double record = 0;
};

// One open index with terse calls; the handle is closed at the end.
class Index {
public:
    Index(IndexEngine& engine, const std::string& name, int uniqueFlag = 0) : engine_(engine) {
        engine_.OpenIndex(handle, openStatus, name, type, uniqueFlag, expression, keyLength, keyType, 0);
    }
    ~Index() {
        if (handle != 0) engine_.CloseIndex(handle, closeStatus);
    }
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // FindKey with `text` as the key text and `record` as the record number
    // going in; returns what came out (unchanged values on failure).
    Found Find(int mode, const std::string& text = "", double record = -7) {
        Found r{0, text, record};
        engine_.FindKey(handle, r.status, r.key, r.record, mode);
        return r;
    }
    int Add(const std::string& key, double record) {
        int status = -1;
        engine_.AddKey(handle, status, key, record);
        return status;
    }
    int Delete(const std::string& key, double record) {
        int status = -1;
        engine_.DeleteKey(handle, status, key, record);
        return status;
    }
    std::vector<std::string> Problems() {
        IndexCheckReport report;
        int status = -1;
        engine_.CheckIndex(handle, status, report);
        if (status != 0) return {"CheckIndex status " + std::to_string(status)};
        return report.problems;
    }
    // Every entry in key order, walked with Top and Next.
    std::vector<std::pair<std::string, double>> Walk() {
        std::vector<std::pair<std::string, double>> all;
        for (Found f = Find(FindMode::Top); f.status == 0; f = Find(FindMode::Next)) all.emplace_back(f.key, f.record);
        return all;
    }
    int Close() {
        engine_.CloseIndex(handle, closeStatus);
        return closeStatus;
    }

    int handle = 0;
    int openStatus = -1;
    int closeStatus = -1;
    int type = 0;
    int keyLength = 0;
    int keyType = 0;
    std::string expression;

private:
    IndexEngine& engine_;
};

inline int Create(const std::string& name, int type, int keyLength, bool unique = false,
                  const std::string& expression = "") {
    int status = -1;
    IndexEngine::CreateIndex(status, name, type, keyLength, unique, expression);
    return status;
}

// What a run of the cardcat-ndx tool printed and returned.
struct ToolRun {
    int exit = -1;
    std::string out, err;
};

// Runs the built cardcat-ndx with `args` and `input` on standard input.
inline ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in = dir / ".tool-in", out = dir / ".tool-out", err = dir / ".tool-err";
    WriteBytes(in, Bytes(input.begin(), input.end()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{CARDCAT_NDX_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    const Bytes o = ReadBytes(out), e = ReadBytes(err);
    run.out.assign(o.begin(), o.end());
    run.err.assign(e.begin(), e.end());
    return run;
}

// A test run at the smallest page cache the engine works with and at its
// default size: INSTANTIATE_TEST_SUITE_P(Cache, Suite, kCacheSizes, CacheName).
inline const auto kCacheSizes = ::testing::Values(kMinIndexCacheBytes, kDefaultIndexCacheBytes);
inline std::string CacheName(const ::testing::TestParamInfo<std::size_t>& info) {
    return info.param == kMinIndexCacheBytes ? "SmallestCache" : "DefaultCache";
}

// ---------------------------------------------------------------------------
// Independent reading and building of index files, from the layout tables.

inline std::uint32_t Le(const Bytes& b, std::size_t at, unsigned width) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
    return v;
}
inline void PutLe(Bytes& b, std::size_t at, unsigned width, std::uint32_t v) {
    for (unsigned i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// The numbers of a layout that a reader or builder needs.
struct RawLayout {
    bool compact = false;
    unsigned keyLength = 0;
    unsigned entrySize = 0;
    unsigned Width() const { return compact ? 2 : 4; }
    unsigned First() const { return compact ? 1 : 4; }  // offset of entry 0
    unsigned MaxKeys() const { return 509 / entrySize; }
    static RawLayout Ndx(unsigned k) { return {false, k, (k + 8 + 3) / 4 * 4}; }
    static RawLayout Compact(unsigned k) { return {true, k, k + 4}; }
};

struct RawTree {
    RawLayout layout;
    std::uint32_t root = 0, pageCount = 0;
    std::vector<std::pair<std::string, std::uint32_t>> entries;  // in walk order
    std::set<std::uint32_t> pages;                               // reached from the root
};

// Reads a whole index file, trusting it (tests only feed it sound files).
inline RawTree ReadRawTree(const Bytes& file) {
    RawTree t;
    const bool compact = Le(file, 0, 2) == 0 && (file.at(7) == file.at(6) + 2 || file.at(7) == file.at(6) + 3);
    if (compact) {
        t.layout = {true, file.at(6) - 2u, file.at(7)};
        t.root = Le(file, 2, 2);
        t.pageCount = Le(file, 4, 2);
    } else {
        t.layout = {false, Le(file, 12, 2), Le(file, 18, 2)};
        t.root = Le(file, 0, 4);
        t.pageCount = Le(file, 4, 4);
    }
    const RawLayout& l = t.layout;
    // Depth-first, left to right, without recursion.
    struct Frame {
        std::uint32_t page;
        unsigned next;
    };
    std::vector<Frame> frames{{t.root, 0}};
    while (!frames.empty()) {
        Frame& fr = frames.back();
        const std::size_t base = static_cast<std::size_t>(fr.page) * 512;
        const unsigned n = file.at(base);
        const bool leaf = Le(file, base + l.First(), l.Width()) == 0;
        if (fr.next == 0) t.pages.insert(fr.page);
        if (leaf) {
            for (unsigned i = 0; i < n; ++i) {
                const std::size_t e = base + l.First() + i * l.entrySize;
                t.entries.emplace_back(std::string(file.begin() + static_cast<long>(e + 2 * l.Width()),
                                                   file.begin() + static_cast<long>(e + 2 * l.Width() + l.keyLength)),
                                       Le(file, e + l.Width(), l.Width()));
            }
            frames.pop_back();
            continue;
        }
        if (fr.next > n) {
            frames.pop_back();
            continue;
        }
        const std::uint32_t child = Le(file, base + l.First() + fr.next * l.entrySize, l.Width());
        ++fr.next;
        frames.push_back({child, 0});
    }
    return t;
}

// One node for BuildFile: a leaf when `children` is empty, else
// children.size() == keys.size() + 1.
struct RawNode {
    std::vector<std::string> keys;
    std::vector<std::uint32_t> records;   // leaves
    std::vector<std::uint32_t> children;  // non-leaf pages
};

// An index file with `nodes` as pages 1, 2, ... (so the page count is
// nodes.size() + 1) and `root` as the root.
inline Bytes BuildFile(const RawLayout& l, std::uint32_t root, const std::vector<RawNode>& nodes,
                       const std::string& expression = "NAME", bool unique = false) {
    Bytes file((nodes.size() + 1) * 512, 0);
    const auto pageCount = static_cast<std::uint32_t>(nodes.size() + 1);
    if (l.compact) {
        PutLe(file, 2, 2, root);
        PutLe(file, 4, 2, pageCount);
        file[6] = static_cast<std::uint8_t>(l.keyLength + 2);
        file[7] = static_cast<std::uint8_t>(l.entrySize);
        file[8] = static_cast<std::uint8_t>(l.MaxKeys());
        std::memcpy(&file[10], expression.data(), expression.size());
    } else {
        PutLe(file, 0, 4, root);
        PutLe(file, 4, 4, pageCount);
        PutLe(file, 12, 2, l.keyLength);
        PutLe(file, 14, 2, l.MaxKeys());
        PutLe(file, 18, 2, l.entrySize);
        file[23] = unique ? 255 : 0;
        std::memcpy(&file[24], expression.data(), expression.size());
    }
    for (std::size_t p = 0; p < nodes.size(); ++p) {
        const RawNode& node = nodes[p];
        const std::size_t base = (p + 1) * 512;
        file[base] = static_cast<std::uint8_t>(node.keys.size());
        for (std::size_t i = 0; i < node.keys.size(); ++i) {
            const std::size_t e = base + l.First() + i * l.entrySize;
            if (!node.children.empty()) PutLe(file, e, l.Width(), node.children[i]);
            if (!node.records.empty()) PutLe(file, e + l.Width(), l.Width(), node.records[i]);
            std::string key = node.keys[i];
            key.resize(l.keyLength, ' ');
            std::memcpy(&file[e + 2 * l.Width()], key.data(), l.keyLength);
        }
        if (!node.children.empty()) {
            PutLe(file, base + l.First() + node.keys.size() * l.entrySize, l.Width(), node.children.back());
        }
    }
    return file;
}

// Keys padded with spaces to `length`.
inline std::string Pad(std::string key, std::size_t length) {
    key.resize(length, ' ');
    return key;
}

}  // namespace cardcat::test
