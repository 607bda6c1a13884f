// Flow tests: the program on a scripted terminal in a temporary folder.
//
//   Flow f;
//   f.Run(Script("1", "HONUS", key::F5, F10(), key::Escape));
//   EXPECT_EQ(f.At(1, 60, 18), " ENTRY:          2,");
//   EXPECT_EQ(f.FileBytes("CARDS.DAT").size(), 104u);
//
// Run starts the program from its start (or from a given place) and goes on
// until the program ends or waits for a key that the script does not have.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/App.h"
#include "app/Place.h"
#include "platform/Printer.h"
#include "platform/ScriptedTerminal.h"
#include "support/TestFiles.h"

// Checks the text at a row and column of the shown page.
#define EXPECT_AT(flow, row, col, text)                                                                         \
    EXPECT_EQ((flow).At((row), (col), static_cast<int>(std::string_view(text).size())), std::string_view(text)) \
        << (flow).Dump()

namespace cardcat::test {

// Copies one of the sample catalogs (collector, investor, detail) into `dir`,
// writable.
void CopySample(const std::filesystem::path& dir, const std::string& level);

class Flow {
public:
    Flow();

    TempDir dir;
    ScriptedTerminal term;
    std::unique_ptr<App> app;
    FakePrinter* printer;  // the App's printer: every print run it was given

    // Feeds the keys and runs the program from its start (or from `from`).
    // Returns the place the program ended at (Exit, Abort, HandOff), or
    // nothing when it was still running and waited for a key the script did
    // not have: the screen then shows what the user would see at that wait.
    // A run that stopped waiting cannot be resumed; start another run (the
    // files stay) to go on.
    std::optional<Place> Run(const KeySeq& keys) { return RunFrom(Place::Start, keys); }
    std::optional<Place> RunFrom(Place from, const KeySeq& keys);

    // The shown page, 1-based rows and columns.
    std::string Row(int row) const;  // all 80 characters
    std::string At(int row, int col, int len) const;
    uint8_t CharAt(int row, int col) const;
    uint8_t AttrAt(int row, int col) const;
    // Whole screen as 25 lines, for failure messages.
    std::string Dump() const;

    // Files of the temporary folder.
    std::filesystem::path PathOf(const std::string& name) const { return dir.Path() / name; }
    std::vector<uint8_t> FileBytes(const std::string& name) const;
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    bool Exists(const std::string& name) const;
    // Copies one of the sample catalogs (collector, investor, detail) here.
    void CopySample(const std::string& level) const;
};

}  // namespace cardcat::test
