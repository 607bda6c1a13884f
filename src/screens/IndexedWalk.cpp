// SEAM: the indexed search. The index set's walk plugs in here: given the
// running search (its criteria in app.search, its matcher in `run`), return
// a SearchWalk that looks up the key of the NAME, COMPANY or NUMBER
// criterion and yields the entries the index lists from there, each tested
// with TestEntry. Until then every search scans by entry number.
#include "screens/RunningSearch.h"

namespace cardcat {

std::unique_ptr<SearchWalk> MakeIndexedWalk(App&, SearchRun&) { return nullptr; }

}  // namespace cardcat
