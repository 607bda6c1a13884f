// Taking a catalog for this program: its lock (one writer per catalog,
// platform/CatalogLock.h), then the recovery of a change another run left
// unfinished (index/CatalogRecovery.h), before anything reads the catalog.
//
//   if (TakeCatalog(app) == CatalogAccess::InUse) ...say so, offer another name...
//
// Called at every pass through the start-up steps; the lock is released with
// all files (App::CloseAllFiles: the exit, the hand-off to the utilities
// program) and re-taken at the next pass.
#pragma once

namespace cardcat {

struct App;

enum class CatalogAccess {
    Ready,  // the lock is held (or the name cannot be a file: opening it reports why)
    InUse,  // another program has the catalog open
};

// Takes the lock on the catalog that app.catalog.names names, releasing the
// one held on another catalog, and recovers the catalog. A recovery that
// fails is reported to the error trap; a journal that names files not the
// catalog's is applied not at all, said so, and the file name prompt follows.
CatalogAccess TakeCatalog(App& app);

}  // namespace cardcat
