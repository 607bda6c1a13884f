// The entry screen at speed: saving typed cards, and what paging between the
// form's pages costs the model and the terminal.
//
//   BM_SaveEntries/<level>      a full card typed on every page of the level
//                               and saved with F5, through the scripted
//                               terminal; entries per second, time per key.
//   BM_PageChange/<t>/<single>  PgDn, PgDn, PgUp, PgUp on a filled DETAIL card.
//                               t = 0: scripted terminal (the model only);
//                               t = 1: the ncurses backend on a pseudo-
//                               terminal, flushed before every key as the
//                               real program does. single = 1: single-page
//                               mode. Counters:
//                                 painted_cells  cells written to the shown
//                                                page per page change
//                                 sent_cells     cells the terminal was sent
//                                                per page change (t = 1)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/App.h"
#include "data/FieldTable.h"
#include "form/FieldEditor.h"
#include "paint/Painter.h"
#include "platform/NcursesTerminal.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/PtyPeer.h"

namespace cardcat {
namespace {

std::filesystem::path FreshDir() {
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("cardcat-bench-form-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

// A master file at a level, with no entries yet.
void WriteMaster(const std::filesystem::path& dir, int16_t levelCode) {
    std::ofstream out(dir / "CARDS.MDR", std::ios::binary);
    const char rec[14] = {static_cast<char>(levelCode & 0xFF), static_cast<char>(levelCode >> 8)};
    out.write(rec, sizeof rec);
}

// Every field of every page of the level typed to its full width, Enter to
// the next field, PgDn to the next page.
KeySeq FullCard(int n, const LevelInfo& level) {
    KeySeq keys;
    const int pages = level.page3 ? 3 : level.page2 ? 2 : 1;
    for (int page = 1; page <= pages; ++page) {
        if (page > 1) keys.Add(KeySeq(key::Scan(key::PgDn)));
        for (const FieldDef& f : FieldsOfPage(page)) {
            std::string text = std::to_string(n) + " " + std::string(static_cast<size_t>(f.width), 'A' + page);
            text.resize(static_cast<size_t>(f.width));
            keys.Add(KeySeq(text));
            keys.Add(KeySeq(key::Enter));
        }
    }
    return keys;
}

void BM_SaveEntries(benchmark::State& state) {
    const auto levelCode = static_cast<int16_t>(state.range(0));
    constexpr int Entries = 200;
    KeySeq script("1");
    for (int n = 1; n <= Entries; ++n) {
        script.Add(FullCard(n, ClassifyLevel(levelCode)));
        script.Add(KeySeq(key::F5));
    }
    script.Add(F10());
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = FreshDir();
        WriteMaster(dir, levelCode);
        state.ResumeTiming();
        {
            ScriptedTerminal term(script);
            App app(term, dir);
            try {
                RunProgram(app, Place::Start);
            } catch (const ScriptEnd&) {
                // back at the menu
            }
            if (app.form.CurrentEntry != Entries + 1) state.SkipWithError("the entries were not all saved");
        }
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    const double entries = static_cast<double>(state.iterations()) * Entries;
    state.counters["entries_per_s"] = benchmark::Counter(entries, benchmark::Counter::kIsRate);
    state.counters["s_per_key"] = benchmark::Counter(static_cast<double>(state.iterations()) * script.keys.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["keys_per_card"] = static_cast<double>(script.keys.size()) / Entries;
}
BENCHMARK(BM_SaveEntries)->Arg(1)->Arg(3)->Arg(5)->ArgNames({"level"})->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- paging

// Keys from a script; before each key the real terminal is brought up to
// date, as NcursesTerminal::Wait does before it waits.
class FlushingScript final : public Terminal {
public:
    explicit FlushingScript(NcursesTerminal* real) : real_(real) {}
    ScriptedTerminal keys;
    std::optional<Key> Poll(Screen& screen) override { return keys.Poll(screen); }
    Key Wait(Screen& screen) override {
        if (real_) real_->Flush(screen);
        return keys.Wait(screen);
    }

private:
    NcursesTerminal* real_;
};

// Runs the page-1 loop on the keys until they run out.
void Edit(App& app, FlushingScript& term, const KeySeq& keys) {
    term.keys.Feed(keys);
    try {
        for (;;) (void)EditLoop(app, app.form.CurrentPage);
    } catch (const ScriptEnd&) {}
}

// The cells of the shown page that a page change writes: the page is filled
// with a colour the form never uses, and every cell that no longer has it
// was written. (The poisoned page is left as it is: measure on an App of its
// own.)
int PaintedCells(App& app, FlushingScript& term, const KeySeq& change) {
    Screen& s = app.screen;
    const int active = s.ActivePage(), visual = s.VisualPage(), fg = s.Foreground(), bg = s.Background();
    const int target =
        app.display.SinglePageMode ? visual : (change.keys[0].key.code == key::PgDn ? visual + 1 : visual - 1);
    s.SetPages(target, visual);
    s.Colour(13, 5);
    s.Clear();
    s.SetPages(active, visual);
    s.Colour(fg, bg);
    Edit(app, term, change);
    int written = 0;
    for (const auto& row : s.Page(target))
        for (const Cell& c : row) written += c.attr != MakeAttribute(13, 5);
    return written;
}

// A DETAIL catalog's entry screen with a full card typed, every page
// painted, page 1 shown.
void FilledCard(App& app, FlushingScript& term, bool single) {
    (void)RunPlace(app, Place::Start);  // settings and files; the menu is not run
    app.display.SinglePageMode = single;
    app.form.Title = std::string(EntryScreenTitle);
    ShowPage1(app);
    Edit(app, term, FullCard(1, app.catalog.level));  // ends on page 3
    Edit(app, term, Script(key::Scan(key::PgUp), key::Scan(key::PgUp)));
}

void BM_PageChange(benchmark::State& state) {
    const bool onPty = state.range(0) != 0, single = state.range(1) != 0;
    std::setlocale(LC_ALL, "C.UTF-8");
    test::PtyPeer pty;
    NcursesTerminal real;
    if (onPty && (!pty.Ok() || !real.Start(pty.Device()))) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const auto dir = FreshDir();
    WriteMaster(dir, 5);
    const KeySeq down = key::Scan(key::PgDn), up = key::Scan(key::PgUp);
    {
        // What each of PgDn, PgDn, PgUp, PgUp writes on the shown page.
        FlushingScript measureTerm(nullptr);
        App measure(measureTerm, dir);
        FilledCard(measure, measureTerm, single);
        int painted = 0;
        for (const KeySeq* change : {&down, &down, &up, &up}) painted += PaintedCells(measure, measureTerm, *change);

        FlushingScript term(onPty ? &real : nullptr);
        App app(term, dir);
        FilledCard(app, term, single);
        constexpr int Rounds = 250;
        KeySeq keys;
        for (int i = 0; i < Rounds; ++i) keys.Add(Script(down, down, up, up));
        const uint64_t sentBefore = onPty ? real.Stats().cellsSent : 0;
        for (auto _ : state) Edit(app, term, keys);
        const double changes = static_cast<double>(state.iterations()) * Rounds * 4;
        state.counters["painted_cells"] = painted / 4.0;
        if (onPty) state.counters["sent_cells"] = static_cast<double>(real.Stats().cellsSent - sentBefore) / changes;
        state.counters["s_per_change"] =
            benchmark::Counter(changes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    real.Stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PageChange)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"pty", "single"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cardcat

BENCHMARK_MAIN();
