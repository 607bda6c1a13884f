// The run state: one App for one run of the program.
//
// Everything a screen needs is here, grouped in one plain struct per
// subsystem and named as the program's documentation names it. There are no
// globals: a test builds an App on its own scripted terminal and folder, and
// several can live at once. An App holds references into itself (the files
// report to its error sink), so it is neither copied nor moved.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FormState.h"
#include "data/FieldTable.h"
#include "data/Labels.h"
#include "data/Level.h"
#include "data/Names.h"
#include "data/Records.h"
#include "platform/CatalogLock.h"
#include "platform/ErrorSink.h"
#include "platform/Files.h"
#include "platform/Journal.h"
#include "platform/Printer.h"
#include "platform/Screen.h"
#include "platform/Terminal.h"

namespace cardcat {

// Colours and display mode, set at start-up.
struct Display {
    int TextColour = 7;
    int BackColour = 0;
    int BracketColour = 7;  // 14 when TextColour is 15, else TextColour
    bool SinglePageMode = false;
    bool FirstStart = true;  // true until the first pass through RestartPoint
};

// DetailFile, MasterFile and SettingsFile share one file handle: opening one
// closes whichever of the three is open.
struct SharedHandle {
    enum class Which { None, Detail, Master, Settings };
    Which open = Which::None;
};

struct Catalog {
    CatalogNames names;  // CatalogName, companion names, CatalogBaseName
    int16_t LevelCode = 0;
    LevelInfo level = ClassifyLevel(0);
    FieldLabels labels = DefaultLabels();
    double LastEntryNumber = 0;
    float NextEntryNumber = 1;
    float LastSavedEntry = 1;
    // Record buffers: a record is written from the buffer it was last read into.
    MainPart MainBuffer{};
    InvestorPart InvestorBuffer{};
    DetailPart DetailBuffer{};
};

struct App;
class IndexSet;

struct Indexes {
    bool IndexSwitch = false;  // the stored setting, loaded with the settings
    bool IndexInUse = false;   // whether the current work may use the index set
    // The three index files (form/IndexSet.h), made at their first use,
    // and how CloseAllFiles closes them.
    std::shared_ptr<IndexSet> set;
    std::function<void(App&)> CloseSet;
};

// The print/search screen and the running search.
struct Search {
    int64_t SearchStart = 1;
    int OutputMode = 1;  // 1 MONITOR .. 6 LINE - DSK
    // SearchCriteria, one per field of FieldTable (same index): the field's
    // cells joined, whether it takes part (not empty, not starting with a
    // space), and VALUE's number.
    std::array<std::string, FieldCount> CriterionText{};
    std::array<bool, FieldCount> CriterionActive{};
    float ValueCriterion = 0;
    // Whether an active criterion took part in the test of the current entry.
    bool MatchFlag = false;
    // The index step direction of an indexed search; 0 when none runs.
    int FindMode = 0;
};

// Printed and written reports.
struct Reports {
    int PrintLineCount = 0;  // printer lines used on the current sheet
    // The lines of the entry being printed or written, kept from entry to
    // entry so that a long report does not allocate for every entry.
    std::vector<std::string> lines;
};

// Forwards the platform's failures to the installed error trap.
class TrapProxy final : public ErrorSink {
public:
    std::function<void(int)> handler;
    void Report(int errorNumber) override;
};

struct App {
    App(Terminal& terminal, std::filesystem::path workDir);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Terminal& term;
    Screen screen;
    PathResolver paths;
    FaultPlan faults;  // test seam; does nothing unless a test sets it
    // How a save's journal (form/Save.h) puts the save on the disk: by
    // default the changed files are synced before the save counts as done,
    // and the journal file is removed after every save.
    Journal::Options journalOptions;
    // The saves' journal, made at the first save; closed with the files.
    std::unique_ptr<Journal> saveJournal;
    // Benchmark seam: false makes saves write without a journal, as they did
    // before there was one (not all-or-nothing), to measure what it costs.
    bool journalSaves = true;
    TrapProxy trap;

    // The catalog's lock (form/CatalogAccess.h), held from the start-up steps
    // until the files are closed.
    CatalogLock catalogLock;
    // Open files. CatalogFile and InvestorFile stay open while a catalog is in
    // use; `shared` is the one handle of DetailFile, MasterFile, SettingsFile.
    RecordFile CatalogFile;
    RecordFile InvestorFile;
    RecordFile shared;
    SharedHandle sharedHandle;
    // Open from one report until the next report file is chosen or the
    // program closes all its files.
    TextFile ReportFile;
    // Where printed reports go; main sets the one the user's configuration
    // names, tests a fake. Without one, printing is a device fault.
    std::unique_ptr<Printer> printer;

    Display display;
    Catalog catalog;
    Form form;
    Indexes indexes;
    Search search;
    Reports reports;

    // The folder of the program file, where the utilities program is looked
    // for. Only a hand-off needs it, so the program sets findProgramDir and
    // ProgramDir() asks it the first time (a test may set programDir itself).
    std::filesystem::path programDir;
    std::function<std::filesystem::path()> findProgramDir;
    const std::filesystem::path& ProgramDir() {
        if (programDir.empty() && findProgramDir) programDir = findProgramDir();
        return programDir;
    }
    // Set by the exit step: from then on any error closes all files and ends.
    bool trapReplaced = false;
    // Whether the main menu was shown since the program started or the error
    // trap last started over. Until it is, Escape at the trap's start-over
    // prompt ends the program (a fault at every start would hold the user).
    bool menuReachedSinceStartOver = false;
    // Why an error ended the run, said after the terminal is given back.
    std::string endMessage;
    // Why the utilities program did not start, for Place::HandOffFailed.
    std::string handOffFailure;
    // The screens layer installs how page 1 of the current form screen is
    // repainted after the printer ran out of paper.
    std::function<void(App&)> repaintPage1;

    // Colours: normal is TextColour on BackColour, reverse the other way round.
    void Normal() { screen.Colour(display.TextColour, display.BackColour); }
    void Reverse() { screen.Colour(display.BackColour, display.TextColour); }

    // Keyboard.
    // A held key (see holdEntryKeys) comes before the terminal's.
    Key WaitKey() {
        if (heldKey) return TakeHeldKey();
        return term.Wait(screen);
    }
    std::optional<Key> PollKey() {
        if (heldKey) return TakeHeldKey();
        return term.Poll(screen);
    }
    // Reads and discards one waiting key, if any.
    void DiscardPendingKey() { (void)PollKey(); }

    // While a listing or a printed or written report shows its entries, a key
    // taken as an entry is shown is held for the run's own poll between
    // entries (F9 pauses a listing, Escape ends it, F8 pauses a search),
    // rather than dropped or taken as a jump to the RestartPoint.
    bool holdEntryKeys = false;
    std::optional<Key> heldKey;
    Key TakeHeldKey() {
        const Key k = *heldKey;
        heldKey.reset();
        return k;
    }
    // Drops the Enter of an F10 whose Escape was read, if it still waits.
    void DropF10Enter() { term.DropF10Enter(); }

    // Makes page k both written to and shown.
    void ShowDisplayPage(int k) { screen.SetPages(k, k); }

    // Open one of the three files that share a handle (closing the others).
    RecordFile& OpenSettingsFile();
    RecordFile& OpenMasterFile();
    RecordFile& OpenDetailFile();
    void CloseAllFiles();
    // Ends the print run and hands the report file's lines to the operating
    // system, reporting failures: where a report ends, however it ends.
    void EndOutputRun();

private:
    RecordFile& OpenShared(SharedHandle::Which which, std::string_view name, size_t recordLength);
};

}  // namespace cardcat
