/*
 * Drives the program from a key script, then reads back what it left on the screen and on disk.
 * RunFrom queues the keys in the terminal, runs the App, and turns running out of script into an
 * empty result. The screen readers look at that same App's visual page, so they show the state
 * after the latest run.
 */
#include "support/Flow.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "shell/Run.h"

#ifndef CARDCAT_FIXTURES
#error "CARDCAT_FIXTURES must name tests/fixtures"
#endif

namespace cardcat::test {

// dir and term are declared before app, so both exist when the App is built from them and outlive
// it.
Flow::Flow() : app(std::make_unique<App>(term, dir.Path())) {
    // Tests never print on the machine's printer.
    auto fake = std::make_unique<FakePrinter>();
    // Taken before the move empties fake; this pointer does not own the printer.
    printer = fake.get();
    app->printer = std::move(fake);
}

std::optional<Place> Flow::RunFrom(Place from, const KeySeq& keys) {
    term.Feed(keys);
    try {
        return RunProgram(*app, from);
    } catch (const ScriptEnd&) {
        return std::nullopt;
    }
}

std::string Flow::Row(int row) const { return app->screen.RowText(app->screen.VisualPage(), row); }

// Column 60 starts at index 59; a piece running past the row's end comes back shorter.
std::string Flow::At(int row, int col, int len) const { return Row(row).substr(col - 1, len); }

uint8_t Flow::CharAt(int row, int col) const { return app->screen.Page(app->screen.VisualPage())[row - 1][col - 1].ch; }

uint8_t Flow::AttrAt(int row, int col) const {
    return app->screen.Page(app->screen.VisualPage())[row - 1][col - 1].attr;
}

std::string Flow::Dump() const {
    std::string out;
    for (int r = 1; r <= ScreenRows; ++r) {
        std::string line = Row(r);
        // One '?' for each unprintable byte keeps the columns aligned.
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
        out += (r < 10 ? " " : "") + std::to_string(r) + "|" + line + "|\n";
    }
    return out;
}

std::vector<uint8_t> Flow::FileBytes(const std::string& name) const {
    // A file that cannot be opened gives an empty vector, just as an empty file does; Exists tells
    // them apart.
    std::ifstream in(PathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Flow::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Flow::Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

void CopySample(const std::filesystem::path& dir, const std::string& level) {
    const auto from = std::filesystem::path(CARDCAT_FIXTURES) / "samples" / level;
    if (!std::filesystem::is_directory(from)) throw std::runtime_error("no sample " + from.string());
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const auto to = dir / entry.path().filename();
        std::filesystem::copy_file(entry.path(), to, std::filesystem::copy_options::overwrite_existing);
        // copy_file carries over the source's permissions, so a copy of a read-only fixture could
        // not be written to.
        std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// Without test:: the member's own name would hide the free function.
void Flow::CopySample(const std::string& level) const { test::CopySample(dir.Path(), level); }

}  // namespace cardcat::test
