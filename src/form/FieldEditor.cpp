#include "form/FieldEditor.h"

#include <array>
#include <string>

#include "app/App.h"
#include "data/FieldTable.h"
#include "form/FieldGrid.h"
#include "paint/Painter.h"

namespace cardcat {

namespace {

// ---------------------------------------------------------------- hand-off table

// Pages as bits 1..3.
constexpr uint8_t P1 = 1 << 1, P2 = 1 << 2, P3 = 1 << 3, AllPages = P1 | P2 | P3;

// ScreenModes as bits; values from 31 up share bit 31.
constexpr uint32_t BitOf(int mode) { return uint32_t{1} << (mode < 0 ? 0 : mode > 31 ? 31 : mode); }
constexpr uint32_t Only(ScreenMode m) { return BitOf(ToInt(m)); }
constexpr uint32_t AllModes = ~uint32_t{0};
constexpr uint32_t AllBut(ScreenMode m) { return AllModes & ~Only(m); }
// The modes a predicate of ScreenMode.h holds for, so that the table and the
// rest of the program agree on them.
constexpr uint32_t Where(bool (*holds)(ScreenMode)) {
    uint32_t bits = 0;
    for (int m = 0; m < 32; ++m)
        if (holds(static_cast<ScreenMode>(m))) bits |= BitOf(m);
    return bits;
}

// The key codes a row applies to.
struct Codes {
    uint8_t first, last;
};
constexpr Codes Code(uint8_t c) { return {c, c}; }
// Every code above 168: the function keys F1 to F9 and the characters from 169 on.
constexpr Codes Above168 = {169, 255};

struct HandOff {
    Codes codes;
    uint8_t pages;
    uint32_t modes;
    EditAction action;
};

using A = EditAction;
using M = ScreenMode;
namespace k = cardcat::key;

// Keys by page and ScreenMode; the first matching row wins, and a key without
// a row is typed. F10 is Escape and never reaches this table. Escape, Enter,
// Backspace and the cursor and paging keys are the form's editing keys, the
// same on every screen, and are handled before it.
constexpr auto HandOffTable = std::to_array<HandOff>({
    {Code(k::F5), AllPages, AllBut(M::SearchCriteria), A::Save},
    // Tab moves on five columns; on pages 2 and 3 of the criteria it is typed.
    {Code(k::Tab), P1, AllModes, A::TabAhead},
    {Code(k::Tab), P2 | P3, AllBut(M::SearchCriteria), A::TabAhead},
    // Entry screen.
    {Code(k::F1), P1, Only(M::Entry), A::OpenSearch},
    {Code(k::F3), P1, Only(M::Entry), A::Copy},
    {Code(k::F6), P1, AllBut(M::SearchCriteria), A::Ignore},
    // Edit screen; F3 also on a shown search match.
    {Code(k::F3), P1, Only(M::Edit) | Only(M::Search), A::TypeAside},
    {Code(k::F1), P1, Only(M::Edit), A::PreviousEntry},
    {Code(k::F2), P1, Only(M::Edit), A::NextEntry},
    {Code(k::F4), P1, Only(M::Edit), A::ToggleDelete},
    {Code(k::F9), P1, Only(M::Edit), A::NewNumber},
    // On its pages 2 and 3 every other code above 168 is ignored, not typed.
    {Above168, P2 | P3, Only(M::Edit), A::Ignore},
    // Search results and listings.
    {Code(k::F1), AllPages, Where(IsRunningSearch), A::SearchAgain},
    {Code(k::F2), P1, Only(M::Search), A::PreviousMatch},
    {Code(k::F9), P1, Where(IsRunningSearch), A::EndSearch},
    {Code(k::F9), P2 | P3, Where(IsRunningSearch), A::EndListing},
    // Search criteria.
    {Code(k::F1), P1, Only(M::SearchCriteria), A::Help},
    {Code(k::F2), P1, Only(M::SearchCriteria), A::ToggleOutput},
    {Code(k::F3), P1, Only(M::SearchCriteria), A::ListAllByNumber},
    {Code(k::F4), P1, Only(M::SearchCriteria), A::ListAllAlphabetical},
    {Code(k::F6), P1, Only(M::SearchCriteria), A::NormalSearch},
    {Code(k::F7), P1, Only(M::SearchCriteria), A::FindDeleted},
    {Code(k::F8), P1, Only(M::SearchCriteria), A::NonIndexedSearch},
    {Code(k::F9), P1, Only(M::SearchCriteria), A::ClearScreen},
    {Code(k::F6), P2 | P3, Only(M::SearchCriteria), A::NormalSearch},
    {Code(k::F7), P2 | P3, Only(M::SearchCriteria), A::FindDeleted},
    {Code(k::F8), P2 | P3, Only(M::SearchCriteria), A::NonIndexedSearch},
});

// ---------------------------------------------------------------- the loop

constexpr uint8_t FirstFieldRow[4] = {0, 4, 8, 10};
constexpr uint8_t LastFieldRow[4] = {0, 14, 24, 20};

// What handling one key leads to.
struct Outcome {
    bool handedOff = false;
    EditAction action = EditAction::Ignore;
};

class Editor {
public:
    Editor(App& app, int page) : app_(app), s_(app.screen), form_(app.form), page_(page) {}

    EditAction Run() {
        EnsureOnField();
        for (;;) {
            form_.CurrentPage = page_;
            PlaceCursor();
            const Key key = app_.WaitKey();
            const Outcome o = Handle(key);
            if (o.handedOff) {
                form_.CurrentPage = page_;
                return o.action;
            }
        }
    }

private:
    int& Row() { return form_.CursorRow; }
    int& Col() { return form_.CursorCol; }
    const FieldDef& Field() const { return *FieldAt(page_, form_.CursorRow); }
    int GridRow() const { return Field().gridRow; }

    // A caller may leave the cursor anywhere; the loop only ever works on a
    // field of its page, from its first column to its closing bracket.
    void EnsureOnField() {
        if (page_ == 2 && !app_.catalog.level.page2) page_ = 1;
        if (page_ == 3 && !app_.catalog.level.page3) page_ = app_.catalog.level.page2 ? 2 : 1;
        if (page_ < 1 || page_ > 3) page_ = 1;
        const FieldDef* f = FieldAt(page_, Row());
        if (!f) {
            Row() = FirstFieldRow[page_];
            f = FieldAt(page_, Row());
            Col() = f->firstColumn;
        }
        if (Col() < f->firstColumn) Col() = f->firstColumn;
        if (Col() > f->lastColumn + 1) Col() = f->lastColumn + 1;
    }

    void PlaceCursor() {
        s_.Locate(Row(), Col());
        if (page_ == 1) {
            app_.Normal();
            s_.ShowCursor(true);
            s_.CursorShape(4, 7);
        }
    }

    // The editing and paging keys (two-byte codes), the same on every page
    // but for where PgDn and PgUp lead; any other key as Dispatch says.
    Outcome Handle(Key key) {
        if (!key.extended) return Dispatch(key);
        switch (key.code) {
        case key::Down: NextField(); break;
        case key::Up: PreviousField(); break;
        case key::Left: StepLeft(); break;
        case key::Right: StepRight(1); break;
        case key::Del: Delete(); break;
        case key::Ins:
            // On page 1 a key that ended insert mode and is kept is handled
            // here as if just pressed (Escape leaves, F5 saves); pages 2 and
            // 3 drop it.
            if (const std::optional<Key> kept = Insert(); kept && page_ == 1) return Dispatch(*kept);
            break;
        case key::PgDn:
            if (page_ == 1 && app_.catalog.level.page2)
                ToPage2();
            else if (page_ == 2 && app_.catalog.level.page3)
                ToPage3();
            break;
        case key::PgUp:
            if (page_ == 2)
                BackToPage1();
            else if (page_ == 3)
                BackToPage2();
            break;
        default: break;  // Home, End and the rest do nothing
        }
        return {};
    }

    // A one-byte key other than Tab, on any page.
    Outcome Dispatch(Key key) {
        if (key.Is(key::Escape)) return Leave();
        if (key.Is(key::Enter)) {
            NextField();
            return {};
        }
        if (key.Is(key::Backspace)) {
            StepLeft();
            return {};
        }
        // A character typed as itself is entered, even where a function key shares its code.
        const bool character = key.typed && key.code > 168;
        if (const std::optional<EditAction> action =
                character ? std::nullopt : HandOffFor(key.code, page_, form_.ScreenMode)) {
            switch (*action) {
            case EditAction::Ignore: return {};
            case EditAction::TypeAside: Type(key.code, true); return {};
            case EditAction::TabAhead: StepRight(5); return {};
            default: return {true, *action};
            }
        }
        Type(key.code, false);
        return {};
    }

    Outcome Leave() {
        ClearLevelGrid(form_.grid, app_.catalog.level);
        app_.DiscardPendingKey();  // the Enter that F10 sends after Escape
        return {true, EditAction::Leave};
    }

    // ------------------------------------------------------------ movement

    void NextField() {
        Row() += 2;
        if (Row() > LastFieldRow[page_]) Row() = FirstFieldRow[page_];
        Col() = Field().firstColumn;
    }

    void PreviousField() {
        Row() -= 2;
        if (Row() < FirstFieldRow[page_]) Row() = LastFieldRow[page_];
        Col() = Field().firstColumn;
    }

    void StepLeft() {
        --Col();
        if (Col() == Field().firstColumn - 1) {
            s_.Beep();
            ++Col();
        }
    }

    // One beep for every column given back from the closing bracket on.
    void StepRight(int by) {
        Col() += by;
        while (Col() >= Field().lastColumn + 1) {
            s_.Beep();
            --Col();
        }
    }

    // ------------------------------------------------------------ typing

    void Type(uint8_t ch, bool aside) {
        const FieldDef& f = Field();
        if (Col() == f.lastColumn + 1) {
            s_.Beep();
            return;
        }
        app_.Reverse();
        if (aside)
            s_.Locate(22, 5);
        else
            s_.Locate(Row(), Col());
        s_.PutChar(ch);
        app_.Normal();
        form_.grid.Set(f.gridRow, Col(), ch);
        ++Col();
    }

    // A cell's character and colours, copied from one column to another.
    void CopyCell(int fromCol, int toCol) {
        const int row = Row();
        const uint8_t ch = s_.CharAt(row, fromCol);
        const uint8_t attr = s_.AttrAt(row, fromCol);
        s_.Colour((attr & 15) | ((attr & 0x80) ? 16 : 0), (attr >> 4) & 7);
        s_.Locate(row, toCol);
        s_.PutChar(ch);
    }

    // Whether the filler's glyph shown in a column is a character of the
    // field (a stored or typed code 177, which the grid holds) rather than
    // the frame of a cell that holds nothing.
    bool ShowsStoredFiller(int col) const {
        const int row = GridRow();
        return s_.CharAt(form_.CursorRow, col) == glyph::Filler && !form_.grid.IsEmpty(row, col) &&
               form_.grid.Get(row, col) == glyph::Filler;
    }

    // The grid stores what the screen now shows; the frame's filler is
    // stored as a blank, a field's own code 177 as itself.
    void StoreShown(int col, bool storedFiller) {
        const uint8_t ch = s_.CharAt(Row(), col);
        form_.grid.Set(GridRow(), col, ch == glyph::Filler && !storedFiller ? uint8_t{' '} : ch);
    }

    void RedrawInsertMark() {
        app_.Normal();
        s_.Locate(1, 1);
        for (int i = 0; i < 6; ++i) s_.PutChar(glyph::Bar);
    }

    // The field's last column comes from the field table, not from looking
    // for the closing bracket on the row: a typed code 16 in the field would
    // otherwise pass for the bracket.
    void Delete() {
        const int last = Field().lastColumn;
        if (Col() == last + 1) {
            RedrawInsertMark();
            return;
        }
        for (int c = Col(); c < last; ++c) {
            const bool storedFiller = ShowsStoredFiller(c + 1);
            CopyCell(c + 1, c);
            StoreShown(c, storedFiller);
        }
        app_.Normal();
        s_.Locate(Row(), last);
        s_.PutChar(glyph::Filler);
        form_.grid.Set(GridRow(), last, ' ');
    }

    // Insert mode: characters go in at the cursor, pushing the rest of the
    // field right (the last one falls off), until a key that is not a
    // character or until the field is full. Returns the ending key when it is
    // one that the caller handles (F5 to F8, Escape).
    std::optional<Key> Insert() {
        const int last = Field().lastColumn;
        if (Col() == last + 1) {
            RedrawInsertMark();
            return std::nullopt;
        }
        app_.Reverse();
        s_.PrintAt(1, 1, " INS ");
        app_.Normal();
        std::optional<Key> ending;
        for (;;) {
            s_.Locate(Row(), Col());
            const Key key = app_.WaitKey();
            if (key.First() < 31 || (key.First() > 168 && !key.typed)) {
                ending = key;
                break;
            }
            // Which cells hold a code 177 of their own, as they move right.
            std::array<bool, FieldGrid::Columns + 2> storedFiller{};
            for (int c = Col(); c < last; ++c) storedFiller[static_cast<size_t>(c + 1)] = ShowsStoredFiller(c);
            storedFiller[static_cast<size_t>(Col())] = true;  // the key itself is typed
            for (int c = last; c > Col(); --c) CopyCell(c - 1, c);
            app_.Reverse();
            s_.Locate(Row(), Col());
            s_.PutChar(key.code);
            app_.Normal();
            for (int c = Col(); c <= last; ++c) StoreShown(c, storedFiller[static_cast<size_t>(c)]);
            ++Col();
            if (Col() == last + 1) break;
        }
        RedrawInsertMark();
        if (ending && !ending->extended &&
            (ending->code == key::Escape || (ending->code >= key::F5 && ending->code <= key::F8)))
            return ending;
        return std::nullopt;
    }

    // ------------------------------------------------------------ pages

    void ToPage2() {
        page_ = 2;
        form_.CurrentPage = 2;
        ShowPage2(app_);
        RepaintPage2Header(app_);
    }

    void ToPage3() {
        page_ = 3;
        form_.CurrentPage = 3;
        ShowPage3(app_);
        RepaintPage3Header(app_);
    }

    void BackToPage1() {
        Row() = 4;
        Col() = 7;
        page_ = 1;
        form_.CurrentPage = 1;
        if (app_.display.SinglePageMode)
            ShowPage1(app_);
        else
            app_.ShowDisplayPage(1);
        app_.Normal();
        s_.PrintAt(14, 48, std::string(30, ' '));
        s_.PrintAt(15, 48, std::string(30, ' '));
        if (app_.display.SinglePageMode) RepaintPage1Cells(app_);
    }

    void BackToPage2() {
        Row() = 8;
        Col() = 7;
        page_ = 2;
        form_.CurrentPage = 2;
        if (app_.display.SinglePageMode) {
            ShowPage2(app_);
            RepaintPage2Header(app_);
        } else {
            app_.ShowDisplayPage(2);
        }
        app_.Normal();
    }

    App& app_;
    Screen& s_;
    Form& form_;
    int page_;
};

}  // namespace

std::optional<EditAction> HandOffFor(uint8_t code, int page, ScreenMode mode) {
    if (page < 1 || page > 3) return std::nullopt;
    const uint8_t pageBit = static_cast<uint8_t>(1 << page);
    const uint32_t modeBit = BitOf(ToInt(mode));
    for (const HandOff& h : HandOffTable)
        if (code >= h.codes.first && code <= h.codes.last && (h.pages & pageBit) && (h.modes & modeBit))
            return h.action;
    return std::nullopt;
}

EditAction EditLoop(App& app, int page) { return Editor(app, page).Run(); }

}  // namespace cardcat
