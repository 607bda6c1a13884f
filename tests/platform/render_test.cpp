// What the ncurses backend makes of the model: colours, cursor, changed cells.
#include <curses.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "platform/NcursesMaps.h"
#include "platform/Screen.h"

namespace cardcat::ncurses_maps {
namespace {

TEST(ColourMap, PcColoursInCursesOrder) {
    // The PC counts blue as 1 and red as 4, curses the other way round, so those bits trade
    // places: PC 1 becomes 4, PC 3 (cyan) becomes 6, and green stays 2. Bright colours keep their
    // 8, so PC 9 becomes 12.
    const short expected[16] = {COLOR_BLACK,     COLOR_BLUE,        COLOR_GREEN,      COLOR_CYAN,
                                COLOR_RED,       COLOR_MAGENTA,     COLOR_YELLOW,     COLOR_WHITE,
                                8 + COLOR_BLACK, 8 + COLOR_BLUE,    8 + COLOR_GREEN,  8 + COLOR_CYAN,
                                8 + COLOR_RED,   8 + COLOR_MAGENTA, 8 + COLOR_YELLOW, 8 + COLOR_WHITE};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ColourMap::CursesColour(pc), expected[pc]) << "PC colour " << pc;
}

TEST(ColourMap, ModeFollowsWhatTheTerminalOffers) {
    using M = ColourMap::Mode;
    struct Row {
        int colours, pairs;
        M mode;
    };
    // The rows sit on both sides of each limit. Sixteen foregrounds on eight backgrounds take 128
    // pairs, and with pair 0 left alone that makes 129; at 128 the map falls back to eight
    // colours. Eight on eight takes 64, so a terminal with exactly 64 pairs has to use pair 0 as
    // well, and 63 are too few.
    const Row rows[] = {{256, 65536, M::Sixteen},  {16, 256, M::Sixteen}, {16, 129, M::Sixteen},
                        {16, 128, M::Eight},       {8, 256, M::Eight},    {8, 64, M::EightShared},
                        {256, 64, M::EightShared}, {8, 63, M::Mono},      {0, 0, M::Mono}};
    for (const Row& r : rows)
        EXPECT_EQ(ColourMap(r.colours, r.pairs).GetMode(), r.mode) << r.colours << " colours, " << r.pairs << " pairs";
}

// The colours a cell is drawn in: curses foreground (plus 8 when drawn bold),
// background, blink. Pair 0 stands for white on black (the backend sets the
// terminal's default pair to that where it must use it).
std::tuple<int, int, bool> Drawn(const ColourMap& map, uint8_t attr) {
    const CellStyle s = map.Style(attr);
    auto [fg, bg] = s.pair == 0 ? std::pair<short, short>{COLOR_WHITE, COLOR_BLACK} : map.PairColours(s.pair);
    // Bold counts as 8 so that both ways to draw a bright colour compare equal: colour 15 without
    // bold, and colour 7 with bold, both give 15.
    return {fg + (s.bold ? 8 : 0), bg, s.blink};
}

TEST(ColourMap, EveryAttributeIsDrawnInItsOwnColours) {
    // These three sizes give the modes Sixteen, Eight and EightShared, in that order.
    for (auto [colours, pairs] : {std::pair{256, 65536}, {8, 256}, {8, 64}}) {
        const ColourMap map(colours, pairs);
        for (int attr = 0; attr < 256; ++attr) {
            const auto a = static_cast<uint8_t>(attr);
            const CellStyle s = map.Style(a);
            ASSERT_GE(s.pair, 0);
            ASSERT_LE(s.pair, map.PairCount());
            // The low four bits are the foreground, the next three the background and the top bit
            // blink. Attribute 0x9E gives foreground 14, which is curses 11, background 1, which
            // is curses 4, and blink.
            const auto want = std::tuple<int, int, bool>{ColourMap::CursesColour(attr & 15),
                                                         ColourMap::CursesColour((attr >> 4) & 7), attr >= 128};
            EXPECT_EQ(Drawn(map, a), want) << colours << "/" << pairs << " attribute " << attr;
        }
    }
}

TEST(ColourMap, BrightForegroundsAndBlink) {
    const ColourMap sixteen(256, 65536), eight(8, 256), mono(0, 0);
    // Bright colours are colours 8 to 15 where the terminal has them, bold where not.
    EXPECT_FALSE(sixteen.Style(MakeAttribute(15, 1)).bold);
    EXPECT_EQ(sixteen.PairColours(sixteen.Style(MakeAttribute(15, 1)).pair), (std::pair<short, short>{15, COLOR_BLUE}));
    EXPECT_TRUE(eight.Style(MakeAttribute(15, 1)).bold);
    EXPECT_EQ(eight.PairColours(eight.Style(MakeAttribute(15, 1)).pair),
              (std::pair<short, short>{COLOR_WHITE, COLOR_BLUE}));
    // Foregrounds 16 to 31 blink.
    EXPECT_TRUE(sixteen.Style(MakeAttribute(16 + 4, 7)).blink);
    // Blink belongs to the style and not to the pair, so blinking cells use up no pairs of their
    // own.
    EXPECT_EQ(sixteen.Style(MakeAttribute(16 + 4, 7)).pair, sixteen.Style(MakeAttribute(4, 7)).pair);
    // Without colours a coloured background is reverse video.
    EXPECT_EQ(mono.Style(MakeAttribute(0, 7)), (CellStyle{0, false, false, true}));
    // A bright foreground still shows without colours, as bold; plain white on black needs nothing
    // and equals a default style.
    EXPECT_EQ(mono.Style(MakeAttribute(15, 0)), (CellStyle{0, true, false, false}));
    EXPECT_EQ(mono.Style(MakeAttribute(7, 0)), CellStyle{});
}

TEST(ColourMap, PairsAreDistinct) {
    for (auto [colours, pairs] : {std::pair{256, 65536}, {8, 256}, {8, 64}}) {
        const ColourMap map(colours, pairs);
        std::set<std::pair<short, short>> seen;
        // Starts at 1 because pair 0 is the terminal's default. The insert fails on a colour
        // combination seen before, which would waste a pair that another combination needs.
        for (int p = 1; p <= map.PairCount(); ++p) EXPECT_TRUE(seen.insert(map.PairColours(p)).second) << "pair " << p;
        if (map.GetMode() == ColourMap::Mode::EightShared) {
            EXPECT_FALSE(seen.count({COLOR_WHITE, COLOR_BLACK})) << "white on black belongs to pair 0";
        }
    }
}

TEST(Cursor, ShapeChoosesTheTerminalCursor) {
    struct Row {
        bool visible;
        int start, end;
        int mode;
    };
    const Row rows[] = {
        {false, 6, 7, 0},                                      // hidden
        {true, 0x20, 7, 0},                                    // hidden by the start line, as on the PC
        {true, 6, 7, 1},                                       // the usual underline
        {true, 7, 7, 1},    {true, 5, 7, 1}, {true, 4, 7, 2},  // the half block of the prompts
        {true, 0, 7, 2},                                       // full block
        {true, 6, 2, 2},                                       // wraps around: a block
    };
    for (const Row& r : rows)
        EXPECT_EQ(CursorVisibility(r.visible, r.start, r.end), r.mode) << r.visible << " " << r.start << "-" << r.end;
}

struct CellRun {
    int row, col, count;
    friend bool operator==(const CellRun&, const CellRun&) = default;
};

// Runs one Sync and records what it sends. Each run must carry the page's own cells from its row
// and column onwards, and the returned total must equal the sum of the run lengths.
std::vector<CellRun> SyncRuns(ShownCells& shown, const PageCells& page) {
    std::vector<CellRun> runs;
    int cells = 0;
    const int sent = shown.Sync(page, [&](int r, int c, const Cell* p, int n) {
        runs.push_back({r, c, n});
        for (int i = 0; i < n; ++i) EXPECT_EQ(p[i], page[r][c + i]);
        cells += n;
    });
    EXPECT_EQ(sent, cells);
    return runs;
}

// Found by GoogleTest through the type's namespace, so a failed comparison prints runs such as
// (4,9 x2) in place of raw bytes.
void PrintTo(const CellRun& r, std::ostream* os) { *os << "(" << r.row << "," << r.col << " x" << r.count << ")"; }

TEST(ShownCells, SendsOnlyTheCellsThatDiffer) {
    Screen screen;
    screen.SetPages(1, 1);
    screen.Colour(7, 1);
    screen.Clear();
    screen.PrintAt(1, 1, "MAIN MENU");
    screen.PrintAt(18, 30, "Select a function: ");
    // Page 2: the same, but for two neighbouring cells and one in another colour.
    screen.SetPages(2, 1);
    screen.Colour(7, 1);
    screen.Clear();
    screen.PrintAt(1, 1, "MAIN MENU");
    screen.PrintAt(18, 30, "Select a function: ");
    screen.PrintAt(5, 10, "AB");
    screen.Colour(15, 1);
    screen.PrintAt(18, 30, "S");

    ShownCells shown;
    const auto first = SyncRuns(shown, screen.Page(1));
    ASSERT_EQ(first.size(), 25u);  // everything, a row at a time
    for (const CellRun& r : first) EXPECT_EQ(r.count, 80);

    EXPECT_TRUE(SyncRuns(shown, screen.Page(1)).empty());
    // PrintAt counts from 1 and runs from 0, so "AB" at 5, 10 is the run {4, 9, 2}. The "S" at 18,
    // 30 has the same character on both pages and differs only in colour, which is enough to send
    // it.
    EXPECT_EQ(SyncRuns(shown, screen.Page(2)), (std::vector<CellRun>{{4, 9, 2}, {17, 29, 1}}));
    // Sync has taken page 2 as what is shown, so going back finds the same cells different again.
    EXPECT_EQ(SyncRuns(shown, screen.Page(1)), (std::vector<CellRun>{{4, 9, 2}, {17, 29, 1}}));

    // Forgets what is shown, so the page goes out whole although none of its cells changed.
    shown.Invalidate();
    EXPECT_EQ(SyncRuns(shown, screen.Page(1)).size(), 25u);
}

}  // namespace
}  // namespace cardcat::ncurses_maps
