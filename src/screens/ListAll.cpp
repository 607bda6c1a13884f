// SEAMS: the listings of all entries started from the print/search screen.
// F3 (by entry number, with the report formats) and F4 (alphabetically,
// through the index set) plug in here; until they do, both keys leave the
// screen as it is.
#include "screens/SearchScreen.h"

namespace cardcat {

std::optional<Place> ListAllByNumber(App&) { return std::nullopt; }
std::optional<Place> ListAllAlphabetically(App&) { return std::nullopt; }

}  // namespace cardcat
