// SEAM: the listing of all entries by entry number started from the
// print/search screen (F3, with the report formats) plugs in here; until it
// does, the key leaves the screen as it is. F4, alphabetically through the
// index set, is AlphabeticalListing.cpp.
#include "screens/SearchScreen.h"

namespace cardcat {

std::optional<Place> ListAllByNumber(App&) { return std::nullopt; }

}  // namespace cardcat
