// The run loop: one place after another until the program ends.
#pragma once

#include "app/Place.h"

namespace cardcat {

struct App;

// Runs the program from `from` until it ends. Returns Place::Exit (the user
// left; the "Finished" line is on page 0), Place::Abort (an error ended the
// run) or Place::HandOff (start the utilities program in our place). Every
// file is closed on return.
Place RunProgram(App& app, Place from = Place::Start);

// Runs one place and returns the next.
Place RunPlace(App& app, Place place);

// The line shown when the program ends normally.
inline constexpr const char* FinishedLine = "F O R   S P O R T S   C A R D   C O L L E C T O R S  Finished";

// The utilities program, looked for beside this program's file.
inline constexpr const char* UtilityProgramName = "cardcat-utility";

}  // namespace cardcat
