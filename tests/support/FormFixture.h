// A card form without the rest of the program: an App on a scripted terminal
// in a temporary folder, its catalog files open at a chosen level, colours
// 15 on 1 with brackets in 14 so that every colour can be told apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/App.h"
#include "data/Bytes.h"
#include "data/Level.h"
#include "data/Records.h"
#include "paint/Painter.h"
#include "platform/ScriptedTerminal.h"
#include "support/Flow.h"

namespace cardcat::test {

// Thrown by the fixture's error trap, which records the number.
struct Trapped {
    int error;
};

inline constexpr uint8_t NormalAttr = MakeAttribute(15, 1);
inline constexpr uint8_t ReverseAttr = MakeAttribute(1, 15);
inline constexpr uint8_t BracketAttr = MakeAttribute(14, 1);

struct EntryFields {
    std::string name, company, number, year, note, value;
    int16_t status = StatusActive;
};

inline MainPart MakeMain(const EntryFields& e) {
    MainPart rec{};
    SetText(rec, mainpart::Name, e.name);
    SetText(rec, mainpart::Company, e.company);
    SetText(rec, mainpart::Number, e.number);
    SetText(rec, mainpart::Year, e.year);
    SetText(rec, mainpart::Note, e.note);
    SetText(rec, mainpart::Value, e.value);
    SetWord(rec, mainpart::Status.offset, e.status);
    return rec;
}

class FormFixture {
public:
    explicit FormFixture(int16_t levelCode = LevelCodeCollector) : app(term, dir.Path()) {
        app.trap.handler = [this](int e) {
            errors.push_back(e);
            throw Trapped{e};
        };
        app.display.TextColour = 15;
        app.display.BackColour = 1;
        app.display.BracketColour = 14;
        app.catalog.LevelCode = levelCode;
        app.catalog.level = ClassifyLevel(levelCode);
        app.CatalogFile.Open(app.catalog.names.CatalogName, MainPartSize);
        if (app.catalog.level.page2) app.InvestorFile.Open(app.catalog.names.InvestorFile, InvestorPartSize);
        if (app.catalog.level.page3) app.OpenDetailFile();
        app.ShowDisplayPage(1);
        app.Normal();
        InstallPainter(app);
    }

    TempDir dir;
    ScriptedTerminal term;
    App app;
    std::vector<int> errors;

    void Keys(const KeySeq& keys) { term.Feed(keys); }

    // A row of a display page, and a piece of it.
    std::string Row(int page, int row) const { return app.screen.RowText(page, row); }
    std::string At(int page, int row, int col, int len) const { return Row(page, row).substr(col - 1, len); }
    uint8_t Attr(int page, int row, int col) const { return app.screen.Page(page)[row - 1][col - 1].attr; }
    uint8_t Char(int page, int row, int col) const { return app.screen.Page(page)[row - 1][col - 1].ch; }
    // The shown page.
    std::string Shown(int row, int col, int len) const { return At(app.screen.VisualPage(), row, col, len); }

    void WriteMain(int64_t n, const MainPart& rec) { app.CatalogFile.Write(n, rec); }
    void WriteInvestor(int64_t n, const InvestorPart& rec) { app.InvestorFile.Write(n, rec); }
    void WriteDetail(int64_t n, const DetailPart& rec) { app.OpenDetailFile().Write(n, rec); }

    std::vector<uint8_t> FileBytes(const std::string& name) const {
        std::vector<uint8_t> out;
        if (FILE* f = std::fopen((dir.Path() / name).c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        }
        return out;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.Path() / name); }
};

}  // namespace cardcat::test
