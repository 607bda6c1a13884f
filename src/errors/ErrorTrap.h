// The program's one error trap.
//
// Every failing file, printer or display operation reports its error number
// here (through App::trap). The trap tells the user what happened in the
// program's own words and then either returns, so that the operation is
// performed again, or throws a Jump to one of the resume places: start over
// (RestartPoint), display set-up, pages skipped, or the file name prompt.
#pragma once

#include <string>

namespace cardcat {

struct App;

// Makes `ErrorTrap` the handler of app.trap; start-up installs it once.
void InstallErrorTrap(App& app);

// Handles one error. Returns only to retry the failing operation. When it
// ends the run (Place::Abort), app.endMessage says why.
void ErrorTrap(App& app, int errorNumber);

// One line naming the error and its number, for the normal screen after an
// error ended the program.
std::string ErrorSummary(int errorNumber);

// The wording of the bad-file-number message, lines 2 and 3.
inline constexpr const char* BadFileNumberLine2 = "IS A PROBLEM WITH ONE OF THE CATALOG FILES, OR A FILE";
inline constexpr const char* BadFileNumberLine3 = "WAS CLOSED WHILE IT WAS STILL IN USE.";

}  // namespace cardcat
