/*
 * Puts a catalog back into a consistent state at start-up and holds the parts that do it:
 * resolving the catalog's paths, packing and unpacking the note a save leaves in its journal, and
 * testing the index files against such notes. The order matters. The journal is rolled back first,
 * the index files are then judged against the restored state and rebuilt from the catalog if they
 * fail, and leftover temporaries go last. A failed rollback ends the recovery before the later
 * steps, while a failed index rebuild is reported but still lets the temporaries be removed.
 */
#include "index/CatalogRecovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "data/Records.h"
#include "index/IndexBuild.h"
#include "index/IndexEngine.h"

namespace cardcat {

// `out` is cleared first and filled step by step, so it is complete only when 0 comes back. A
// catalog name that refuses index names is no error: the result is still 0, with hasIndexNames
// left false and the index paths empty.
int CatalogFilesOf(const PathResolver& paths, const CatalogNames& names, CatalogFiles& out) {
    out = CatalogFiles{};
    if (int e = paths.Resolve(names.CatalogName, out.catalog)) return e;
    if (int e = paths.Resolve(names.InvestorFile, out.investor)) return e;
    if (int e = paths.Resolve(names.DetailFile, out.detail)) return e;
    if (int e = paths.Resolve(names.MasterFile, out.master)) return e;
    out.journal = JournalPathFor(out.catalog);
    const IndexNames indexNames = BuildIndexNames(names);
    if (!indexNames.refused) {
        out.hasIndexNames = true;
        for (int slot = 0; slot < kIndexSlots; ++slot)
            if (int e = IndexFilePath(paths, indexNames.IndexFileName[slot], out.index[slot])) return e;
    }
    return 0;
}

// ------------------------------------------------------------------ SaveNote

namespace {
constexpr uint8_t kSaveNoteMark = 'S';

// One length byte, then the key's bytes; 0xFF stands for no key. "AB" becomes 02 41 42 and an
// empty key 00, which stays distinct from an absent one. A key must therefore be shorter than 255
// bytes.
void PutKey(std::vector<uint8_t>& b, const std::optional<std::string>& key) {
    b.push_back(key ? static_cast<uint8_t>(key->size()) : 0xFF);
    if (key) b.insert(b.end(), key->begin(), key->end());
}

// Takes one key off the front of `b`, so that successive calls read the keys in the order PutKey
// wrote them. False means the bytes ran out.
bool GetKey(std::span<const uint8_t>& b, std::optional<std::string>& key) {
    if (b.empty()) return false;
    const uint8_t n = b[0];
    b = b.subspan(1);
    if (n == 0xFF) {
        key.reset();
        return true;
    }
    if (b.size() < n) return false;
    key = std::string(reinterpret_cast<const char*>(b.data()), n);
    b = b.subspan(n);
    return true;
}
}  // namespace

// Layout: the mark, the flag, the entry number in 8 bytes with the lowest first (258 gives 02 01
// and six zero bytes), then the old keys and the new keys in slot order. Decode reads the same
// order, so the two must change together.
std::vector<uint8_t> SaveNote::Encode() const {
    std::vector<uint8_t> b{kSaveNoteMark, static_cast<uint8_t>(replacesKeys ? 1 : 0)};
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(entry) >> (8 * i)));
    for (const auto& k : oldKeys) PutKey(b, k);
    for (const auto& k : newKeys) PutKey(b, k);
    return b;
}

std::optional<SaveNote> SaveNote::Decode(std::span<const uint8_t> b) {
    // 10 is the fixed head: mark, flag and 8 bytes of entry number. The keys begin right after it.
    if (b.size() < 10 || b[0] != kSaveNoteMark) return std::nullopt;
    SaveNote n;
    n.replacesKeys = b[1] != 0;
    uint64_t e = 0;
    for (int i = 0; i < 8; ++i) e |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
    n.entry = static_cast<int64_t>(e);
    b = b.subspan(10);
    for (auto& k : n.oldKeys)
        if (!GetKey(b, k)) return std::nullopt;
    for (auto& k : n.newKeys)
        if (!GetKey(b, k)) return std::nullopt;
    return n;
}

// ------------------------------------------------------------------ checks

namespace {

// Whether the open index holds `key` with record number `entry`.
bool Holds(IndexEngine& engine, int handle, const std::string& key, int64_t entry, bool& failed) {
    // A copy, because FindKey puts the key it found into this argument, and the loop compares that
    // with the key asked for.
    std::string text = key;
    double record = 0;
    int status = 0;
    engine.FindKey(handle, status, text, record, FindMode::Search);
    // Several entries may share one key, so equal keys are walked until the record number matches.
    // The comparison also ends the walk when the search lands on a longer key that merely begins
    // with this one.
    while (status == KeyStatusCode::Success && text == key) {
        if (static_cast<int64_t>(record) == entry) return true;
        engine.FindKey(handle, status, text, record, FindMode::Next);
    }
    // Running out of matches is an ordinary "no". Any other status sets `failed`, which is not
    // cleared here, so the caller must start it at false.
    if (status != KeyStatusCode::Success && status != KeyStatusCode::KeyNotFound &&
        status != KeyStatusCode::NoMoreEntries)
        failed = true;
    return false;
}

bool Exists(const std::filesystem::path& p) {
    // With the error code the call does not throw; a path that can't be examined counts as
    // missing.
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

}  // namespace

bool IndexAgreesAfterRollback(const CatalogFiles& files, const std::vector<SaveNote>& saves) {
    if (!files.hasIndexNames) return true;
    IndexEngine engine;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        const std::filesystem::path& path = files.index[slot];
        if (!Exists(path)) continue;
        int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
        std::string expression;
        engine.OpenIndex(handle, status, path.string(), type, 0, expression, keyLength, keyType, 0, IndexPath::AsGiven);
        if (status != KeyStatusCode::Success) return false;
        IndexCheckReport report;
        engine.CheckIndex(handle, status, report);
        bool agrees = status == KeyStatusCode::Success && report.problems.empty();
        for (const SaveNote& n : saves) {
            if (!agrees) break;
            bool failed = false;
            const auto& oldKey = n.oldKeys[slot];
            const auto& newKey = n.newKeys[slot];
            // The rolled-back save had deleted this key, so it must be there again.
            if (n.replacesKeys && oldKey && !Holds(engine, handle, *oldKey, n.entry, failed)) agrees = false;
            // A new key equal to the old one is left out: if a save kept "SMITH" as "SMITH", the
            // line above demands that key and this one would reject it.
            if (newKey && (!n.replacesKeys || newKey != oldKey) && Holds(engine, handle, *newKey, n.entry, failed))
                agrees = false;
            // A failed lookup also returns false, which for a new key would pass as "gone".
            if (failed) agrees = false;
        }
        engine.CloseIndex(handle, status);
        if (!agrees) return false;
    }
    return true;
}

namespace {

// The names of the catalog's own files in its folder.
std::vector<std::string> OwnNames(const CatalogFiles& files) {
    std::vector<std::string> names;
    for (const auto* p : {&files.catalog, &files.investor, &files.detail, &files.master, &files.journal})
        names.push_back(p->filename().string());
    if (files.hasIndexNames)
        for (const auto& p : files.index) names.push_back(p.filename().string());
    names.push_back(SettingsFileName);
    return names;
}

}  // namespace

CatalogRecovery RecoverCatalog(const CatalogFiles& files) {
    CatalogRecovery r;
    const std::vector<std::string> own = OwnNames(files);
    // A change may touch the catalog's files, the settings file and
    // temporaries made for them; nothing else.
    auto allowed = [&own](std::string_view name) {
        for (const std::string& n : own)
            if (name == n || io::IsTemporaryFor(name, n)) return true;
        return false;
    };
    // On failure the index files and temporaries are left untouched, since the catalog's records
    // may not be restored yet.
    if (int e = RecoverJournal(files.journal, r.journal, allowed)) {
        r.error = e;
        r.message = r.journal.foreign
                        ? "The journal " + files.journal.filename().string() +
                              " names files that are not the catalog's: it was not applied. Remove it to go on."
                        : "The last change to the catalog could not be taken back: " + std::string(ErrorWords(e)) + ".";
        return r;
    }
    if (r.journal.rolledBack && files.hasIndexNames) {
        std::vector<SaveNote> saves;
        for (const auto& bytes : r.journal.notes)
            if (auto n = SaveNote::Decode(bytes)) saves.push_back(*n);
        // Checked after every rollback, whatever the change noted: a file
        // damaged where the change did not write is found too.
        bool allThere = true;
        for (const auto& ndx : files.index) allThere = allThere && Exists(ndx);
        // Rebuilding is considered only when all three files exist, so a catalog without its full
        // set does not gain index files here.
        if (allThere && !IndexAgreesAfterRollback(files, saves)) {
            // Runs after the rollback, so the keys are taken from the restored records.
            const IndexBuildResult built = BuildIndexFiles(files.catalog, files.index);
            if (!built.ok()) {
                r.error = err::DeviceIo;
                r.message = "The index files could not be rebuilt: " + built.message;
            } else {
                r.indexRebuilt = true;
            }
        }
    }
    // Temporary files of this catalog's naming. The lock is held, so no
    // other program is still writing them.
    // The folder is listed at every start, and the names are all that is
    // looked at: read straight into a buffer on the stack (a directory stream
    // allocates 32 KiB, and the heap grew and shrank again for it).
    const std::vector<std::string>& targets = own;
    const std::filesystem::path folder = io::FolderOf(files.catalog);
    // A folder that can't be opened just skips the clean-up; it is not reported as an error.
    const int listing = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0) {
        // Aligned because the entries are read in place as dirent64.
        alignas(dirent64) char names[4096];
        ssize_t got = 0;
        // 0 marks the end of the folder and a negative result a failure; both end the listing.
        while ((got = ::getdents64(listing, names, sizeof names)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(names + at);
                // Entries vary in length, so the step comes from the entry itself.
                at += entry->d_reclen;
                const std::string_view name = entry->d_name;
                for (const std::string& t : targets) {
                    if (!io::IsTemporaryFor(name, t)) continue;
                    const std::filesystem::path path = folder / std::string(name);
                    struct stat st {};
                    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && io::Remove(path) == 0)
                        ++r.temporariesRemoved;
                    // One match settles the file, so it is not tried or counted again under
                    // another name.
                    break;
                }
            }
        }
        ::close(listing);
    }
    return r;
}

}  // namespace cardcat
