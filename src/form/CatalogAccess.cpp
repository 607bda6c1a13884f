#include "form/CatalogAccess.h"

#include "app/App.h"
#include "index/CatalogRecovery.h"

namespace cardcat {

CatalogAccess TakeCatalog(App& app) {
    std::filesystem::path file;
    if (app.paths.Resolve(app.catalog.names.CatalogName, file) != 0) {
        app.catalogLock.Release();
        return CatalogAccess::Ready;
    }
    const bool held = app.catalogLock.Held() && app.catalogLock.File() == file;
    switch (app.catalogLock.Take(file)) {
    case CatalogLock::InUse: return CatalogAccess::InUse;
    case CatalogLock::Failed: return CatalogAccess::Ready;
    case CatalogLock::Taken: break;
    }
    // Held since the last pass: this run's own changes are all finished.
    if (held) return CatalogAccess::Ready;
    CatalogFiles files;
    if (CatalogFilesOf(app.paths, app.catalog.names, files) != 0) return CatalogAccess::Ready;
    const CatalogRecovery r = RecoverCatalog(files);
    if (r.error) app.trap.Report(r.error);
    return CatalogAccess::Ready;
}

}  // namespace cardcat
