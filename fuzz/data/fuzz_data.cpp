// Feeds arbitrary bytes to the readers of the settings and master files and
// of the user's configuration file, to the catalog-name rules and to the
// value reading. Whatever a file holds, the
// loaders must give usable values and never fail.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "data/Labels.h"
#include "data/Master.h"
#include "data/Mbf.h"
#include "data/Names.h"
#include "data/NumericValue.h"
#include "data/Records.h"
#include "data/Settings.h"
#include "platform/Config.h"
#include "platform/Files.h"

namespace {

using namespace cardcat;

// The files live in a temporary folder: no error is expected, so any report
// is a finding.
class AbortingSink final : public ErrorSink {
public:
    void Report(int) override { std::abort(); }
};

// One folder for the whole run, removed when the fuzzer exits.
struct ScratchFolder {
    ScratchFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cardcat-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

const std::filesystem::path& Folder() {
    static const ScratchFolder folder;
    return folder.path;
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AbortingSink sink;
    static PathResolver paths(Folder());

    WriteFile(Folder() / "FUZZ.MDR", data, size);
    {
        RecordFile mdr(sink, paths);
        mdr.Open("FUZZ.MDR", MasterRecordSize);
        MasterData master;
        LoadMaster(mdr, master);
        Check(std::isfinite(master.LastEntryNumber) && std::isfinite(master.NextEntryNumber));
        Check(master.LastSavedEntry >= 0.7f && std::isfinite(master.LastSavedEntry));
        for (int i = 1; i <= LabelCount; ++i) Check(master.labels.text[i].size() == static_cast<size_t>(LabelWidth[i]));
    }

    WriteFile(Folder() / "CARDCAT.BMS", data, size);
    {
        RecordFile bms(sink, paths);
        bms.Open("CARDCAT.BMS", SettingsRecordSize);
        LoadedSettings settings;
        LoadSettings(bms, settings);
        Check(settings.TextColour >= 1 && settings.TextColour <= 30);
        Check(settings.BackColour >= 0 && settings.BackColour <= 30);
        const CatalogNames names = DeriveNames(settings.CatalogName);
        Check(!names.CatalogName.empty() && !names.MasterFile.empty());
        Check(names.CatalogBaseName.size() <= names.CatalogName.size());
        Check(std::filesystem::file_size(Folder() / "CARDCAT.BMS") >= 2 * SettingsRecordSize);
    }

    // The same bytes as the user's configuration file: whatever it holds,
    // every drive it maps is a letter with a folder.
    WriteFile(Folder() / "cardcat.ini", data, size);
    {
        const UserConfig config = LoadUserConfig(Folder() / "cardcat.ini");
        for (const auto& [letter, folder] : config.drives) Check(letter >= 'A' && letter <= 'Z' && !folder.empty());
        PathResolver mapped(Folder());
        ApplyDrives(config, mapped);
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(std::isfinite(NumericValue(text)));
    (void)DeriveNames(text);
    (void)TypedCatalogNameIsValid(text);

    if (size >= 4) {
        // Every MBF single survives the trip through a double unchanged.
        std::array<uint8_t, 4> single{data[0], data[1], data[2], data[3]};
        const std::array<uint8_t, 4> back = DoubleToMbfSingle(MbfSingleToDouble(single));
        if (single[3] != 0) Check(back == single);
    }
    if (size >= 8) {
        std::array<uint8_t, 8> dbl{};
        std::copy(data, data + 8, dbl.begin());
        Check(std::isfinite(MbfDoubleToDouble(dbl)));
    }
    return 0;
}
