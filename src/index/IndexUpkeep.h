// The index set's share of saving an entry: keeping the three index files
// (NAME, COMPANY, NUMBER) in step with the catalog.
//
// The save calls these after every part of the entry is written:
//   IndexSetDeleteOldKeys  in ScreenMode 1 and 6 and above, with the keys the
//                          entry had when it was shown (Form::PreviousKeys);
//   IndexSetAddNewKeys     in every mode but 7, with the keys of the record
//                          just written (Catalog::MainBuffer);
//   RepositionIndexedSearch in ScreenMode 6 and above, to put a running
//                          indexed search back on its index.
// `entry` is the number the entry was saved under.
//
// Nothing to do yet: the index engine and the index set are not part of this
// build, so there are no open index files to keep in step, whether
// app.indexes.IndexInUse is set or not. The index set replaces these bodies;
// with the index not in use they must stay without effect.
#pragma once

#include <cstdint>

namespace cardcat {

struct App;

inline void IndexSetDeleteOldKeys(App& app, int64_t entry) {
    (void)app;
    (void)entry;
}

inline void IndexSetAddNewKeys(App& app, int64_t entry) {
    (void)app;
    (void)entry;
}

inline void RepositionIndexedSearch(App& app) { (void)app; }

}  // namespace cardcat
