#include "tools/utility/Utility.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "data/Master.h"
#include "data/Names.h"
#include "data/Settings.h"
#include "exchange/Exchange.h"
#include "index/CatalogRecovery.h"
#include "platform/CatalogLock.h"

namespace cardcat::utility {

namespace fs = std::filesystem;

FileFailure::FileFailure(int n) : std::runtime_error(ErrorText(n)), number(n) {}

std::string ErrorText(int number) { return "error " + std::to_string(number) + ": " + std::string(ErrorWords(number)); }

Utility::Utility(Terminal& terminal, fs::path workDir) : app(terminal, std::move(workDir)) {
    app.trap.handler = [](int number) { throw FileFailure(number); };
}

namespace {

// The catalog file's and the index files' paths, from the catalog name.
void ResolveCatalogPaths(Utility& u) {
    App& app = u.app;
    u.indexNames = BuildIndexNames(app.catalog.names);
    u.pathError = app.paths.Resolve(app.catalog.names.CatalogName, u.catalogFile);
    if (!u.indexNames.refused) {
        for (int slot = 0; slot < kIndexSlots && u.pathError == 0; ++slot)
            u.pathError = IndexFilePath(app.paths, u.indexNames.IndexFileName[slot], u.indexFiles[slot]);
    }
}

// A change a killed run left unfinished (an import, a restore, a build, a
// save of the catalog program) is finished or taken back before anything
// reads the catalog, and leftover temporary files go; under the catalog's
// lock, so that a change another program has open is left alone. A folder
// without the catalog is not given one. True when a change was finished or
// taken back: the settings file may be another one now (a restore's).
bool RecoverLeftovers(Utility& u) {
    // First the journals of other catalogs in the folder: a restore that
    // switches the folder to another catalog keeps its journal beside that
    // catalog, which a kill can leave while the settings still name this one.
    bool found = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(u.app.paths.WorkDir(), ec)) {
        const fs::path& journal = entry.path();
        if (journal.extension() != ".JNL" || !entry.is_regular_file(ec)) continue;
        const CatalogNames names = DeriveNames(journal.stem().string() + ".DAT");
        CatalogFiles other;
        if (names.CatalogName == u.app.catalog.names.CatalogName || CatalogFilesOf(u.app.paths, names, other) != 0 ||
            other.journal != journal)
            continue;
        // A catalog without its file is open in no program; one with it is
        // recovered only under its lock.
        CatalogLock lock;
        if (fs::exists(other.catalog) && lock.Take(other.catalog) != CatalogLock::Taken) continue;
        const CatalogRecovery r = RecoverCatalog(other);
        if (r.error) throw FileFailure(r.error);
        found = found || r.journal.found;
    }
    CatalogFiles files;
    if (CatalogFilesOf(u.app.paths, u.app.catalog.names, files) != 0) return false;
    const bool catalogThere = fs::exists(files.catalog);
    if (!catalogThere && !fs::exists(files.journal)) return found;
    // Without its file the catalog is open nowhere (and taking the lock
    // would make the file). The lock is held for the recovery only: a
    // writing command takes its own (TakeCatalogForWriting).
    CatalogLock lock;
    if (catalogThere && lock.Take(files.catalog) != CatalogLock::Taken) return found;
    const CatalogRecovery r = RecoverCatalog(files);
    if (r.error) throw FileFailure(r.error);
    return found || r.journal.found;
}

}  // namespace

void LoadCommandSettings(Utility& u) {
    exchange::StoredCatalog cat;
    std::string why;
    // A file that cannot be read, or a drive that is not set up: the
    // settings step as the menu takes it, which says what is wrong.
    if (!exchange::LoadCatalog(u.app.paths, cat, why)) return LoadUtilitySettings(u);
    App& app = u.app;
    app.indexes.IndexSwitch = cat.indexSwitch;
    app.catalog.names = cat.names;
    app.catalog.LevelCode = cat.master.LevelCode;
    app.catalog.level = ClassifyLevel(cat.master.LevelCode);
    app.catalog.labels = cat.master.labels;
    ResolveCatalogPaths(u);
}

void RecoverBeforeCommand(Utility& u) {
    exchange::StoredCatalog cat;
    std::string why;
    if (!exchange::LoadCatalog(u.app.paths, cat, why)) return;  // the command says what is wrong
    u.app.catalog.names = cat.names;
    ResolveCatalogPaths(u);
    if (u.pathError == 0) RecoverLeftovers(u);
}

void LoadUtilitySettings(Utility& u) {
    App& app = u.app;
    RecordFile& bms = app.OpenSettingsFile();
    u.handedOff = ReadHandOffMarker(bms) == HandOffMarker;
    LoadedSettings settings;
    LoadSettings(bms, settings);  // also sets the marker back to 0
    app.indexes.IndexSwitch = settings.IndexSwitch;
    app.display.TextColour = settings.TextColour;
    app.display.BackColour = settings.BackColour;
    app.catalog.names = DeriveNames(settings.CatalogName);

    ResolveCatalogPaths(u);

    // A catalog whose drive is not set up has no master file to read: the
    // menu still comes up and says why its work cannot be done.
    if (u.pathError != 0) return;
    if (RecoverLeftovers(u)) {
        // The settings as the recovery left them (read again, once: no
        // journal is left now, and from the file now under the name),
        // keeping how the program was started.
        app.shared.Close();
        app.sharedHandle.open = SharedHandle::Which::None;
        const bool handedOff = u.handedOff;
        LoadUtilitySettings(u);
        u.handedOff = handedOff;
        return;
    }
    MasterData master;
    LoadMaster(app.OpenMasterFile(), master);
    app.catalog.LevelCode = master.LevelCode;
    app.catalog.level = ClassifyLevel(master.LevelCode);
    app.catalog.labels = master.labels;
    app.shared.Close();
    app.sharedHandle.open = SharedHandle::Which::None;
}

bool CatalogHere(const Utility& u, std::string& why) {
    exchange::StoredCatalog cat;
    std::string unreadable;
    if (!exchange::LoadCatalog(u.app.paths, cat, unreadable)) return true;  // the command says why
    fs::path file, settings;
    if (u.app.paths.Resolve(cat.names.CatalogName, file) != 0) return true;
    std::error_code ec;
    if (fs::exists(file, ec)) return true;
    const fs::path folder = u.app.paths.WorkDir();
    const bool haveSettings = u.app.paths.Resolve(SettingsFileName, settings) == 0 && fs::exists(settings, ec);
    if (haveSettings)
        why = "The catalog " + cat.names.CatalogName + " that " + SettingsFileName + " in " + folder.string() +
              " names does not exist; nothing was done.";
    else
        why = "There is no catalog in " + folder.string() + " (no " + SettingsFileName + ", no " +
              cat.names.CatalogName +
              "); nothing was done. Run it in the catalog's folder, or name that folder "
              "with --folder DIR.";
    return false;
}

void CreateCatalog(Utility& u, int16_t levelCode, std::vector<fs::path>& made) {
    App& app = u.app;
    made.clear();
    exchange::StoredCatalog cat;
    std::string why;
    if (!exchange::LoadCatalog(app.paths, cat, why)) throw FileFailure(err::PathFileAccess);
    std::error_code ec;
    for (const std::string& name : {std::string(SettingsFileName), cat.names.CatalogName, cat.names.MasterFile}) {
        fs::path p;
        if (int e = app.paths.Resolve(name, p)) throw FileFailure(e);
        if (!fs::exists(p, ec)) made.push_back(p);
    }
    LoadedSettings settings;
    LoadSettings(app.OpenSettingsFile(), settings);
    app.shared.Sync();
    RecordFile& mdr = app.OpenMasterFile();
    StoreLevelCode(mdr, levelCode);
    app.shared.Sync();
    app.shared.Close();
    app.sharedHandle.open = SharedHandle::Which::None;
    app.CatalogFile.Open(cat.names.CatalogName, MainPartSize);
    app.CatalogFile.Sync();
    app.CatalogFile.Close();
}

std::vector<std::string> CatalogsSharingIndexFiles(const Utility& u) {
    std::vector<std::string> others;
    if (u.indexNames.refused || u.catalogFile.empty()) return others;
    const std::string& ours = u.app.catalog.names.CatalogName;
    const size_t colon = ours.size() >= 2 && ours[1] == ':' ? 2 : 0;
    const std::string drive = ours.substr(0, colon);
    std::error_code ec;
    for (fs::directory_iterator it(u.catalogFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!name.ends_with(".DAT") || name.size() > 12 || !it->is_regular_file(ec)) continue;
        const std::string other = drive + name;
        if (other == ours) continue;
        const IndexNames theirs = BuildIndexNames(other);
        if (!theirs.refused && theirs.IndexFileName == u.indexNames.IndexFileName) others.push_back(other);
    }
    std::sort(others.begin(), others.end());
    return others;
}

std::string SharedIndexWarning(const Utility& u, bool building) {
    const std::vector<std::string> others = CatalogsSharingIndexFiles(u);
    if (others.empty()) return "";
    std::string list;
    for (size_t i = 0; i < others.size(); ++i)
        list += (i == 0 ? "" : i + 1 == others.size() ? " and " : ", ") + others[i];
    const bool one = others.size() == 1;
    return list + (one ? " uses" : " use") + " the same index files (" + IndexFilesText(u) + ") as " +
           u.app.catalog.names.CatalogName + "; " +
           (building ? "this build replaces "
                     : "searches follow the keys of whichever catalog built them last, and a build replaces ") +
           (one ? "that catalog's" : "those catalogs'") + " index.";
}

std::string IndexFilesText(const Utility& u) {
    return u.indexNames.IndexFileName[0] + ".NDX to " + u.indexNames.IndexFileName[2] + ".NDX";
}

std::string TakeCatalogForWriting(Utility& u) {
    if (u.pathError != 0) return "";
    // A catalog file that is not there is open in no program, and taking
    // the lock would make it.
    std::error_code ec;
    if (u.catalogFile.empty() || !fs::exists(u.catalogFile, ec)) return "";
    if (u.writeLock.Take(u.catalogFile) != CatalogLock::InUse) return "";
    return u.app.catalog.names.CatalogName + " is open in another program: leave it there first, then try again.";
}

bool StoredIndexSwitch(Utility& u) {
    const bool on = ReadIndexSwitch(u.app.OpenSettingsFile());
    u.app.indexes.IndexSwitch = on;
    return on;
}

void StoreIndexSwitchSetting(Utility& u, bool on) {
    StoreIndexSwitch(u.app.OpenSettingsFile(), on);
    u.app.shared.Sync();
    u.app.indexes.IndexSwitch = on;
}

bool IndexFilesExist(const Utility& u) {
    if (!IndexFilesUnusable(u).empty()) return false;
    std::error_code ec;
    for (const fs::path& f : u.indexFiles)
        if (!fs::is_regular_file(f, ec)) return false;
    return true;
}

std::string IndexFilesUnusable(const Utility& u) {
    if (u.indexNames.refused) return NumbersRefusedMessage;
    if (u.pathError == 76) {
        const std::string& name = u.app.catalog.names.CatalogName;
        if (name.size() >= 2 && name[1] == ':') return "Drive " + name.substr(0, 2) + " is not set up in cardcat.ini.";
    }
    if (u.pathError != 0) return "The catalog's files cannot be found: " + ErrorText(u.pathError) + ".";
    return "";
}

std::string LabelProblem(int index, std::string_view text) {
    if (index < 1 || index > LabelCount) return "There are labels 1 to 11 only.";
    if (text.size() > static_cast<size_t>(LabelWidth[index]))
        return "Label " + std::to_string(index) + " holds at most " + std::to_string(LabelWidth[index]) +
               " characters.";
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return "A label holds printable characters only.";
    return "";
}

void StoreLabelText(Utility& u, int index, std::string_view text) {
    App& app = u.app;
    StoreLabel(app.OpenMasterFile(), index, text);
    MasterData master;
    LoadMaster(app.shared, master);
    app.shared.Sync();
    app.catalog.labels = master.labels;
    app.shared.Close();
    app.sharedHandle.open = SharedHandle::Which::None;
}

std::string_view LabelField(int index) {
    static constexpr std::array<std::string_view, 12> kField{"",      "NOTE",          "TEAM",         "SET",
                                                             "OTHER", "CONDITION",     "UPDATE",       "ROOKIE",
                                                             "ERROR", "SHORT PRINTED", "WANTED/AVAIL", "NOTE-2"};
    return index >= 1 && index <= LabelCount ? kField[index] : "";
}

int LabelPage(int index) { return index == 1 ? 1 : index == 11 ? 3 : 2; }

IndexBuildResult BuildIndexes(Utility& u, std::function<bool(const IndexBuildProgress&)> progress) {
    IndexBuildOptions o;
    o.sortMemoryBytes = u.sortMemoryBytes;
    o.sync = u.syncBuilds;
    o.progress = std::move(progress);
    o.faults = &u.app.faults;
    return BuildIndexFiles(u.catalogFile, u.indexFiles, o);
}

IndexAuditResult CheckIndexes(Utility& u, std::function<bool(const IndexBuildProgress&)> progress) {
    IndexAuditOptions o;
    o.sortMemoryBytes = u.sortMemoryBytes;
    o.progress = std::move(progress);
    return AuditIndexFiles(u.catalogFile, u.indexNames, u.indexFiles, o);
}

std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return exchange::Counted(n, one, many, Grouped(n));
}

}  // namespace cardcat::utility
