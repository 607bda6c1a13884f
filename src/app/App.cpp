#include "app/App.h"
#include <stdexcept>

#include "data/Records.h"
#include "data/Settings.h"

namespace cardcat {

void TrapProxy::Report(int errorNumber) {
    // Before a trap is installed nothing can recover: end the run.
    if (!handler) throw std::runtime_error("unhandled platform error " + std::to_string(errorNumber));
    handler(errorNumber);
}

App::App(Terminal& terminal, std::filesystem::path workDir)
    : term(terminal),
      paths(std::move(workDir)),
      CatalogFile(trap, paths, &faults),
      InvestorFile(trap, paths, &faults),
      shared(trap, paths, &faults),
      ReportFile(trap, paths, &faults) {
    screen.SetErrorSink(&trap);
    screen.SetPagesAvailable(terminal.HasPages());
    catalog.names = DeriveNames(DefaultCatalogName);
}

// Opening the file that is already open on the shared handle keeps it open:
// the effect is the same and a scan keeps its read-ahead.
RecordFile& App::OpenSettingsFile() {
    if (sharedHandle.open != SharedHandle::Which::Settings || !shared.IsOpen()) {
        sharedHandle.open = SharedHandle::Which::None;
        shared.Open(SettingsFileName, SettingsRecordSize);
        sharedHandle.open = SharedHandle::Which::Settings;
    }
    return shared;
}

RecordFile& App::OpenMasterFile() {
    if (sharedHandle.open != SharedHandle::Which::Master || !shared.IsOpen()) {
        sharedHandle.open = SharedHandle::Which::None;
        shared.Open(catalog.names.MasterFile, MasterRecordSize);
        sharedHandle.open = SharedHandle::Which::Master;
    }
    return shared;
}

RecordFile& App::OpenDetailFile() {
    if (sharedHandle.open != SharedHandle::Which::Detail || !shared.IsOpen()) {
        sharedHandle.open = SharedHandle::Which::None;
        shared.Open(catalog.names.DetailFile, DetailPartSize);
        sharedHandle.open = SharedHandle::Which::Detail;
    }
    return shared;
}

void App::CloseAllFiles() {
    if (indexes.CloseSet) indexes.CloseSet(*this);
    CatalogFile.Close();
    InvestorFile.Close();
    shared.Close();
    sharedHandle.open = SharedHandle::Which::None;
    // Reports are flushed where they end; this is the end of the program or
    // the hand-off, where a failure has nobody left to be shown to.
    ReportFile.CloseQuietly();
    // The folder at rest holds no journal: removed before the lock goes.
    if (saveJournal) (void)saveJournal->Close();
    saveJournal.reset();
    catalogLock.Release();
}

void App::EndOutputRun() {
    if (printer && printer->JobOpen()) printer->EndJob();
    if (ReportFile.IsOpen()) ReportFile.Flush();
}

}  // namespace cardcat
