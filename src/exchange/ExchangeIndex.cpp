#include "exchange/ExchangeIndex.h"

#include <array>

#include "data/Bytes.h"
#include "data/Records.h"
#include "index/IndexBuild.h"
#include "index/IndexEngine.h"
#include "index/IndexKeys.h"
#include "index/IndexNames.h"

namespace cardcat::exchange {

namespace {

// Up to this many new entries the keys are added one by one; beyond it a
// bottom-up build of the whole set is quicker than the engine's page writes.
constexpr uint64_t kAddKeysLimit = 2000;

bool IndexPaths(const StoredCatalog& cat, std::array<std::filesystem::path, kIndexSlots>& out, std::string& why) {
    const IndexNames names = BuildIndexNames(cat.names);
    if (names.refused) {
        why = "The index files were not updated: " + std::string(NumbersRefusedMessage);
        return false;
    }
    for (int s = 0; s < kIndexSlots; ++s) {
        if (int e =
                IndexFilePath(cat.paths, names.IndexFileName[static_cast<size_t>(s)], out[static_cast<size_t>(s)])) {
            why = "The index files were not updated: " + io::Describe(names.IndexFileName[static_cast<size_t>(s)], e);
            return false;
        }
    }
    return true;
}

IndexUpdate Rebuild(const StoredCatalog& cat, const std::array<std::filesystem::path, kIndexSlots>& files) {
    std::filesystem::path dat;
    if (int e = cat.paths.Resolve(cat.names.CatalogName, dat))
        return {false, "The index files were not rebuilt: " + io::Describe(cat.names.CatalogName, e)};
    const IndexBuildResult r = BuildIndexFiles(dat, files);
    if (!r.ok())
        return {false, "The index files were not rebuilt (" + r.message + "); rebuild them from the utilities menu."};
    return {true, "The index files were rebuilt (" + Counted(r.entries, "active entry", "active entries") + ")."};
}

// Adds the keys through the engine; false when anything refuses, in which
// case the caller rebuilds (the build replaces whatever was added).
bool AddKeys(const StoredCatalog& cat, const std::array<std::filesystem::path, kIndexSlots>& files, int64_t first,
             uint64_t count) {
    for (const auto& f : files)
        if (!std::filesystem::exists(f)) return false;
    std::filesystem::path dat;
    io::Fd fd;
    if (cat.paths.Resolve(cat.names.CatalogName, dat) || io::OpenRead(dat, fd, false)) return false;
    IndexEngine engine;
    std::array<int, kIndexSlots> handles{};
    bool ok = true;
    for (int s = 0; s < kIndexSlots && ok; ++s) {
        int status = 0, type = 0, keyLength = 0, keyType = 0;
        std::string expression;
        engine.OpenIndex(handles[static_cast<size_t>(s)], status, files[static_cast<size_t>(s)].string(), type, 0,
                         expression, keyLength, keyType, 0);
        ok = status == 0 && keyLength == static_cast<int>(IndexSlots[static_cast<size_t>(s)].keyLength);
    }
    for (uint64_t i = 0; i < count && ok; ++i) {
        const int64_t entry = first + static_cast<int64_t>(i);
        MainPart main{};
        size_t got = 0;
        if (io::ReadAt(fd.Get(), main.data(), main.size(), (entry - 1) * static_cast<int64_t>(MainPartSize), got)) {
            ok = false;
            break;
        }
        if (GetWord(main, mainpart::Status.offset) != StatusActive) continue;
        const auto keys = EntryKeys(main);
        for (int s = 0; s < kIndexSlots && ok; ++s) {
            if (!keys[static_cast<size_t>(s)]) continue;
            int status = 0;
            const double record = static_cast<double>(entry);
            engine.AddKey(handles[static_cast<size_t>(s)], status, *keys[static_cast<size_t>(s)], record);
            ok = status == 0;
        }
    }
    for (int& h : handles) {
        int status = 0;
        if (h) engine.CloseIndex(h, status);
    }
    return ok;
}

}  // namespace

IndexUpdate RebuildIndexesIfOn(const StoredCatalog& cat) {
    if (!cat.indexSwitch) return {};
    std::array<std::filesystem::path, kIndexSlots> files;
    std::string why;
    if (!IndexPaths(cat, files, why)) return {true, why};
    return Rebuild(cat, files);
}

IndexUpdate AddKeysOrRebuild(const StoredCatalog& cat, int64_t first, uint64_t count) {
    std::array<std::filesystem::path, kIndexSlots> files;
    std::string why;
    if (!IndexPaths(cat, files, why)) return {true, why};
    if (count <= kAddKeysLimit && AddKeys(cat, files, first, count))
        return {true, "The new entries' keys were added to the index files."};
    return Rebuild(cat, files);
}

Result ImportCsvAndIndex(const StoredCatalog& cat, const std::filesystem::path& in, const ProgressFn& progress,
                         FaultPlan* faults) {
    Result r = ImportCsv(cat, in, progress, faults);
    if (r.Ok() && r.entries > 0 && cat.indexSwitch) {
        const IndexUpdate update = AddKeysOrRebuild(cat, r.firstEntry, r.entries);
        r.message += " " + update.line;
        if (!update.ok) r.outcome = Outcome::Failed;
    }
    return r;
}

}  // namespace cardcat::exchange
