// SEAM: the alphabetical listing of all entries started from the
// print/search screen with F4 (through the index set) plugs in here; until it
// does, the key leaves the screen as it is. Its preparation is
// PrepareListing (RangeListing.h), its entries go out through PrintEntryReport
// and WriteEntryReport (report/Report.h).
#include "screens/SearchScreen.h"

namespace cardcat {

std::optional<Place> ListAllAlphabetically(App&) { return std::nullopt; }

}  // namespace cardcat
