/*
 * Derives a catalog's three index names in one scan of its name, and separately maps one such name
 * to a path through the drive resolver and then the engine's naming rule.
 */
#include "index/IndexNames.h"

#include "index/IndexEngine.h"

namespace cardcat {

namespace {
constexpr size_t kScanLength = 14;
constexpr std::array<const char*, kIndexSlots> kSuffix{"01", "02", "03"};
}  // namespace

IndexNames BuildIndexNames(std::string_view catalogName) {
    std::string_view name = catalogName.substr(0, kScanLength);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);

    IndexNames out;
    bool drive = false;
    size_t end = name.size();
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ':') drive = true;
        if (c == '.') {
            end = i;
            break;
        }
        // Tested after the dot, so digits in the extension pass; a refusal returns with all three
        // names empty.
        if (c >= '1' && c <= '9') {
            out.refused = true;
            return out;
        }
    }
    const size_t keep = drive ? 8 : 6;
    // B:CARDS.DAT has end 7 and keep 8, so B:CARDS gains one X; an empty name becomes six X's.
    std::string base(name.substr(0, end < keep ? end : keep));
    base.resize(keep, 'X');
    for (int slot = 0; slot < kIndexSlots; ++slot) out.IndexFileName[slot] = base + kSuffix[slot];
    return out;
}

int IndexFilePath(const PathResolver& paths, std::string_view indexFileName, std::filesystem::path& out) {
    std::filesystem::path resolved;
    if (const int error = paths.Resolve(indexFileName, resolved)) return error;
    int status = 0;
    std::string path;
    IndexEngine::IndexFileName(status, resolved.string(), path);
    // Any engine failure is reported as 64, and `out` keeps its old value.
    if (status != 0) return 64;
    out = path;
    return 0;
}

}  // namespace cardcat
