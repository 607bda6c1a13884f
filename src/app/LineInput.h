// Reading one line of text at the cursor, echoed in the current colours.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace cardcat {

struct App;

struct LineInputOptions {
    size_t maxLength = 60;      // further characters beep and are dropped
    bool escapeCancels = true;  // Escape (also F10's first key) gives no line
};

// Printable characters (and any code page 437 byte from 32 up) are appended
// and echoed; Backspace and cursor-left erase the last one; Enter ends the
// line. Other extended keys and control codes are ignored. Returns nothing
// when Escape cancels.
std::optional<std::string> ReadLine(App& app, LineInputOptions options = {});

}  // namespace cardcat
