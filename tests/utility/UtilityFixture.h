// The utilities program on a scripted terminal in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/Bytes.h"
#include "platform/ScriptedTerminal.h"
#include "support/Flow.h"
#include "support/TestFiles.h"
#include "tools/utility/Screens.h"
#include "tools/utility/Utility.h"

namespace cardcat::test {

// A settings file naming `catalog`, with the index switch and hand-off
// marker words given.
inline std::vector<uint8_t> SettingsBytes(const std::string& catalog, int16_t indexSwitch = 0, int16_t marker = 0) {
    std::vector<uint8_t> bms(2 * SettingsRecordSize, 0);
    SetWord(std::span(bms).subspan(0, SettingsRecordSize), settingsrec::TextColour.offset, 7);
    SetText(std::span(bms).subspan(0, SettingsRecordSize), settingsrec::CatalogName, catalog);
    SetWord(std::span(bms).subspan(SettingsRecordSize), settingsrec::IndexSwitch.offset, indexSwitch);
    SetWord(std::span(bms).subspan(SettingsRecordSize), settingsrec::HandOffMarker.offset, marker);
    return bms;
}

inline int16_t SettingsWord(const std::filesystem::path& bms, int64_t record, FieldPlace place) {
    const auto bytes = ReadBytes(bms);
    const size_t at = static_cast<size_t>(record - 1) * SettingsRecordSize + place.offset;
    return at + 1 < bytes.size() ? static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)) : int16_t{0};
}

class UtilityFixture : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedTerminal term;
    std::unique_ptr<utility::Utility> u;

    // A fresh run of the program on the folder.
    utility::Utility& Start() {
        u = std::make_unique<utility::Utility>(term, dir.Path());
        u->syncBuilds = false;
        utility::LoadUtilitySettings(*u);
        return *u;
    }
    // Runs the menu with `keys`; true when the user left, false when the
    // program waited for a key the script does not have.
    bool RunMenu(const KeySeq& keys) {
        term.Feed(keys);
        try {
            utility::RunMenu(*u);
            return true;
        } catch (const ScriptEnd&) {
            return false;
        }
    }
    std::string Row(int row) const { return u->app.screen.RowText(u->app.screen.VisualPage(), row); }
    std::string Dump() const {
        std::string out;
        for (int r = 1; r <= ScreenRows; ++r) out += Row(r) + "\n";
        return out;
    }
    bool Shows(const std::string& text) const { return Dump().find(text) != std::string::npos; }
    std::filesystem::path Path(const std::string& name) const { return dir / name; }
};

}  // namespace cardcat::test
