#include "platform/FileSet.h"

#include <cerrno>
#include <vector>

namespace cardcat::io {

namespace {

// Renames `from` to `to` while a failed set is undone: not counted by the
// fault plan, and the first failure is the one the caller hears of.
void Undo(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int saved = errno;
    (void)Rename(from, to, nullptr);
    errno = saved;
}

}  // namespace

int ReplaceFiles(std::span<const Replacement> set, FaultPlan* faults, std::string* failed) {
    std::vector<std::filesystem::path> asides(set.size());
    size_t aside = 0, placed = 0;
    auto putBack = [&] {
        for (size_t i = placed; i-- > 0;)
            if (!set[i].replacement.empty()) Undo(set[i].target, set[i].replacement);
        for (size_t i = aside; i-- > 0;)
            if (!asides[i].empty()) Undo(asides[i], set[i].target);
    };
    auto fail = [&](size_t i, int e) {
        if (failed) *failed = set[i].target.filename().string();
        putBack();
        return e;
    };

    // The old files aside, each over an empty temporary file of its own, so
    // that the name it takes is one nothing else uses.
    for (; aside < set.size(); ++aside) {
        const Replacement& r = set[aside];
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(r.target, ec))) continue;
        Fd hold;
        if (int e = CreateTemporary(r.target, hold, asides[aside], nullptr)) return fail(aside, e);
        hold.Reset();
        if (int e = Rename(r.target, asides[aside], faults)) {
            const int saved = errno;
            (void)Remove(asides[aside]);
            errno = saved;
            asides[aside].clear();
            return fail(aside, e);
        }
    }
    for (; placed < set.size(); ++placed) {
        const Replacement& r = set[placed];
        if (r.replacement.empty()) continue;
        if (int e = Rename(r.replacement, r.target, faults)) return fail(placed, e);
    }
    // Every new file is in place, and so on the disk: the old ones go.
    if (!set.empty()) (void)SyncFolder(FolderOf(set.front().target));
    for (const std::filesystem::path& a : asides)
        if (!a.empty()) (void)Remove(a);
    return 0;
}

}  // namespace cardcat::io
