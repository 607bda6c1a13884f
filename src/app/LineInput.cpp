#include "app/LineInput.h"

#include "app/App.h"

namespace cardcat {

std::optional<std::string> ReadLine(App& app, LineInputOptions options) {
    std::string line;
    Screen& s = app.screen;
    s.ShowCursor(true);
    for (;;) {
        const Key k = app.WaitKey();
        if (k.Is(key::Enter)) return line;
        if (k.Is(key::Escape) && options.escapeCancels) {
            // F10 is Escape with an Enter behind it: the Enter goes too, so
            // that it does not choose or submit anything after the prompt.
            app.DropF10Enter();
            return std::nullopt;
        }
        if (k.Is(key::Backspace) || k.IsScan(key::Left)) {
            if (line.empty()) continue;
            line.pop_back();
            const int row = s.Row(), col = s.Col();
            const int back = col > 1 ? col - 1 : 1;
            s.Locate(row, back);
            s.PutChar(' ');
            s.Locate(row, back);
            continue;
        }
        if (k.extended || k.code < 32) continue;
        if (line.size() >= options.maxLength) {
            s.Beep();
            continue;
        }
        line.push_back(static_cast<char>(k.code));
        s.PutChar(k.code);
    }
}

}  // namespace cardcat
