#include "form/CatalogAccess.h"

#include <filesystem>

#include "app/App.h"
#include "app/Place.h"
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
    CatalogFiles files;
    if (CatalogFilesOf(app.paths, app.catalog.names, files) != 0) return CatalogAccess::Ready;
    // Held since the last pass, this run's changes are finished, unless one
    // could not be taken back and left its journal.
    std::error_code ec;
    if (held && !std::filesystem::exists(files.journal, ec)) return CatalogAccess::Ready;
    if (app.saveJournal) (void)app.saveJournal->Close();  // between saves: nothing open
    app.saveJournal.reset();
    const CatalogRecovery r = RecoverCatalog(files);
    if (r.journal.foreign) {
        // Not this program's journal: nothing is applied, and the user is
        // told why the catalog cannot be used as it is.
        Screen& s = app.screen;
        app.Normal();
        s.Clear();
        for (const std::string& text :
             {"THE JOURNAL " + files.journal.filename().string() + " WAS NOT APPLIED.", std::string(),
              std::string("It names files that are not this catalog's, so it was not written by"),
              std::string("this program. Look at it, and remove it to use the catalog."), std::string()}) {
            s.Print(text);
            s.NewLine();
        }
        s.Print("Push any key to change filename... ");
        app.catalogLock.Release();
        (void)app.WaitKey();
        throw Jump{Place::FileNamePrompt};
    }
    if (r.error) app.trap.Report(r.error);
    return CatalogAccess::Ready;
}

}  // namespace cardcat
