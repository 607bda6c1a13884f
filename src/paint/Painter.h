// The screen painter: the card form's pages, its key line, and showing one
// catalog entry in the form.
//
// Page k of the form (1 to 3) lives on display page k. It is painted once and
// showing it again only switches display pages, so paging back and forth
// repaints nothing but the header fields of pages 2 and 3. In the single-page
// mode every page is drawn on the one displayed page and is painted afresh
// each time it is shown. PagePainted[k] (Form) says whether page k's frame
// stands; callers clear the flags when the form must be painted afresh.
//
// Colours: labels, frames and titles normal; key captions, page notes and
// field contents reverse (except the header fields of pages 2 and 3, which
// are normal); brackets in BracketColour on BackColour.
//
// Stored and typed bytes are put on the screen as glyphs, one cell each: a
// control code in a field never rings the bell or moves the cursor.
#pragma once

#include <cstdint>
#include <string_view>

namespace cardcat {

struct App;
struct FieldDef;

// Screen characters of the form (code page 437).
namespace glyph {
inline constexpr uint8_t FieldOpen = 17;   // before every field
inline constexpr uint8_t FieldClose = 16;  // after every field
inline constexpr uint8_t Filler = 177;     // an empty field cell
inline constexpr uint8_t Bar = 178;        // title bars
}  // namespace glyph

// The form's titles (Form::Title).
inline constexpr std::string_view EntryScreenTitle = " INFORMATION ENTRY SCREEN ";
inline constexpr std::string_view EditScreenTitle = " EDIT / CHANGE SCREEN ";
inline constexpr std::string_view SearchScreenTitle = " PRINT / SEARCH SCREEN ";

// Makes App::repaintPage1 (used by the error trap after the printer ran out
// of paper) mark page 1 not painted and show it again with its cells; the
// editor's cursor stays where it was. Call once per App, before any screen.
void InstallPainter(App& app);

// Show page 1, 2 or 3 of the form, painting it when needed; each puts the
// editor's cursor on the page's first field (4/7, 8/7, 10/11). ShowPage2 and
// ShowPage3 are followed by RepaintPage2Header / RepaintPage3Header.
void ShowPage1(App& app);
void ShowPage2(App& app);
void ShowPage3(App& app);

// The function-key line of the current ScreenMode on row 25.
void PrintKeyBar(App& app);
// " ENTRY: #########," with CurrentEntry at row 1 column 60, current colours.
void PrintEntryLine(App& app);

// The FieldGrid contents of one page's fields, in reverse colours; an empty
// cell prints nothing (later characters move one place left).
void RepaintPage1Cells(App& app);
void RepaintPage2Cells(App& app);
void RepaintPage3Cells(App& app);
// NAME and COMPANY (page 2), NAME, COMPANY and NUMBER (page 3) at the top of
// the shown page, in normal colours, so the page tells which card it belongs
// to. Page 2's goes on with its cells in the single-page mode, page 3's
// always.
void RepaintPage2Header(App& app);
void RepaintPage3Header(App& app);

// Whether a stored field byte is shown and kept as it is: 32..126 and the
// code page 437 letters and symbols 128..254. Control codes, DEL and 255 (a
// blank in code page 437) become spaces.
constexpr bool ShownAsStored(uint8_t b) { return b >= 32 && b != 127 && b != 255; }

// How much of an entry LoadEntry and ShowEntryBuffer put on the screen:
// everything, or (while a report is written faster than the terminal can
// show it) only the data behind the form: FieldText, the FieldGrid, the
// PreviousKeys and the RunningTotal, with the screen left as it stands until
// PaintLoadedEntry.
enum class EntryPaint { Full, DataOnly };

// Reads entry n of the catalog file into the record buffer, shows its number
// in the entry line and goes on as ShowEntryBuffer.
void LoadEntry(App& app, int64_t n, EntryPaint paint = EntryPaint::Full);
// Shows the entry whose MainPart is in the record buffer: fills FieldGrid and
// FieldText for every page of the level (a byte ShownAsStored refuses becomes
// a space), prints the page-1 fields and the status notice, takes the
// PreviousKeys, adds VALUE to the RunningTotal (once per entry between two
// resets of the total, however often it is shown), reads the level's other
// parts of entry n, and clears the painted flags of pages 2 and 3. Escape
// pressed while it runs throws Jump{Place::RestartPoint}; any other waiting
// key is dropped.
void ShowEntryBuffer(App& app, int64_t n, EntryPaint paint = EntryPaint::Full);
// Puts the entry last loaded on the screen as a full LoadEntry would have:
// the entry line, the status notice and the page-1 fields.
void PaintLoadedEntry(App& app);

// Paints one field row: label, brackets (in BracketColour when asked, else
// normal), "$" for VALUE, and the frame of empty cells.
void PaintFieldRow(App& app, const FieldDef& field, bool bracketColour);

}  // namespace cardcat
