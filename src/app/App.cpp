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
RecordFile& App::OpenShared(SharedHandle::Which which, std::string_view name, size_t recordLength) {
    if (sharedHandle.open != which || !shared.IsOpen()) {
        sharedHandle.open = SharedHandle::Which::None;
        shared.Open(name, recordLength);
        sharedHandle.open = which;
    }
    return shared;
}

RecordFile& App::OpenSettingsFile() {
    return OpenShared(SharedHandle::Which::Settings, SettingsFileName, SettingsRecordSize);
}
RecordFile& App::OpenMasterFile() {
    return OpenShared(SharedHandle::Which::Master, catalog.names.MasterFile, MasterRecordSize);
}
RecordFile& App::OpenDetailFile() {
    return OpenShared(SharedHandle::Which::Detail, catalog.names.DetailFile, DetailPartSize);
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
