#include "screens/EditScreen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "app/App.h"
#include "data/Bytes.h"
#include "data/NumericValue.h"
#include "data/Rounding.h"
#include "form/FieldEditor.h"
#include "form/Save.h"
#include "paint/Painter.h"
#include "paint/PictureFormat.h"
#include "screens/FormScreen.h"

namespace cardcat {

namespace {

constexpr std::string_view MenuCaption = " F10 - MAIN MENU ";
constexpr std::string_view Prompt = "ENTER ENTRY NUMBER TO EDIT: ";
constexpr int PromptRow = 6;
constexpr int AnswerColumn = 29;  // just behind the prompt
constexpr std::string_view NumberMask = "#########";
constexpr std::string_view TooHighLine1 = "This number enter is greater than the";
constexpr std::string_view TooHighLine2 = "number of entries so far (#########).";
constexpr std::string_view TooHighLine3 = "Push any key to start over... ";

// The typed text after every kept keystroke: entry i is the text as it was
// after the i-th, entry 0 the empty text. Going back one entry takes back the
// last keystroke without erasing anything on the screen itself.
class TypedHistory {
public:
    // Appends a keystroke; false when the history is full and the key is refused.
    bool Keep(uint8_t ch) {
        if (index_ == TypedHistoryDepth) return false;
        entries_[index_ + 1] = entries_[index_] + static_cast<char>(ch);
        ++index_;
        return true;
    }
    // One keystroke back; with nothing typed the text stays empty.
    void Back() {
        if (index_ > 0) --index_;
    }
    const std::string& Text() const { return entries_[index_]; }

private:
    std::array<std::string, TypedHistoryDepth + 1> entries_{};
    size_t index_ = 0;
};

// The screen keeps the typed number in single precision, as it keeps entry
// numbers; a magnitude beyond the single's range stays at its largest value.
float SingleOf(double value) {
    constexpr double Max = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -Max, Max));
}

// After F1, F2 and F4: entry CurrentEntry in the form, page 1 shown with its
// number, the cursor where it was.
void ReloadEntry(App& app) {
    LoadEntry(app, app.form.CurrentEntry);
    app.DiscardPendingKey();
    ShowFormPage1(app);
}

// F1 and F2: one entry back or forward, staying within 1..EntryCount.
void StepEntry(App& app, int by) {
    Form& form = app.form;
    form.ClearPagePainted();
    if (by < 0 && form.CurrentEntry > 1) --form.CurrentEntry;
    if (by > 0 && form.CurrentEntry < form.EntryCount) ++form.CurrentEntry;
    ReloadEntry(app);
}

// F4: the shown entry's MainPart goes back to its file as it was read, with
// only its status changed: deleted (9) becomes none (0), anything else
// deleted. The other parts and the index files are left alone.
void ToggleDeleted(App& app) {
    MainPart& main = app.catalog.MainBuffer;
    const int16_t status = GetWord(main, mainpart::Status.offset);
    SetWord(main, mainpart::Status.offset, status == StatusDeleted ? StatusNone : StatusDeleted);
    app.CatalogFile.Write(app.form.CurrentEntry, main);
    ReloadEntry(app);
}

// Shows entry CurrentEntry in the form and runs the loop on it. True when the
// user asks for another entry number (F9, or F5 after the save), false when
// the screen is left.
bool EditEntry(App& app) {
    Form& form = app.form;
    OpenFormPage1(app);
    LoadEntry(app, form.CurrentEntry);
    ShowFormPage1(app);
    for (int page = 1;; page = form.CurrentPage) {
        switch (EditLoop(app, page)) {
        case EditAction::PreviousEntry: StepEntry(app, -1); break;
        case EditAction::NextEntry: StepEntry(app, +1); break;
        case EditAction::ToggleDelete: ToggleDeleted(app); break;
        case EditAction::Save:
            (void)SaveForm(app);  // in ScreenMode 1 the prompt follows
            return true;
        case EditAction::NewNumber: return true;
        case EditAction::Leave: return false;
        default: break;  // nothing else is handed off in ScreenMode 1
        }
    }
}

}  // namespace

bool AskEntryNumber(App& app) {
    Form& form = app.form;
    Screen& s = app.screen;
    for (;;) {  // one pass per prompt
        app.Normal();
        s.Clear();
        form.ClearPagePainted();
        form.Title = std::string(EditScreenTitle);
        app.Reverse();
        s.PrintAt(25, 63, MenuCaption);
        app.Normal();
        s.PrintAt(PromptRow, 1, Prompt);

        TypedHistory typed;
        for (;;) {
            const Key k = app.WaitKey();
            if (k.Is(key::Enter)) break;
            if (k.Is(key::Escape)) return false;
            if (k.Is(key::Backspace) || k.IsScan(key::Left)) {
                typed.Back();
                s.PrintAt(PromptRow, AnswerColumn, std::string(7, ' '));
                s.PrintAt(PromptRow, AnswerColumn, typed.Text());
            } else if (k.extended) {
                continue;
            } else if (!typed.Keep(k.code)) {
                s.Beep();
            } else {
                // The echo is the character's value as a digit: a letter shows 0.
                s.Print(PictureFormat("#", NumericValue(std::string(1, static_cast<char>(k.code)))));
            }
        }

        const float n = SingleOf(NumericValue(typed.Text()));
        s.PrintAt(PromptRow, AnswerColumn, PictureFormat(NumberMask, n));
        if (static_cast<double>(n) > static_cast<double>(form.EntryCount)) {
            s.PrintAt(8, 1, TooHighLine1);
            s.PrintAt(10, 1, PictureFormat(TooHighLine2, static_cast<double>(form.EntryCount)));
            s.PrintAt(12, 1, TooHighLine3);
            (void)app.WaitKey();
            continue;
        }
        if (n < 1) continue;
        // 1 <= n <= EntryCount, so the nearest whole number is an entry too.
        form.CurrentEntry = static_cast<int64_t>(RoundHalfAway(n));
        form.ScreenMode = ScreenMode::Edit;
        return true;
    }
}

Place RunEditScreen(App& app) {
    InstallPainter(app);
    // Every way out ends at the main menu, which empties the form: nothing
    // of an edited entry stays in it unseen for the next form screen.
    while (AskEntryNumber(app) && EditEntry(app)) {}
    // Through the settings, not straight to the menu: CurrentEntry must be
    // the next new entry's number again before the entry screen can be
    // opened, and the reload's first step takes F10's Enter, which the menu
    // would otherwise take for its first item.
    return Place::SettingsReload;
}

}  // namespace cardcat
