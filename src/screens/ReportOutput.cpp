// The printed and written output modes of a search (CONTINUOUS, SINGLE, DISK,
// LINE - CP, LINE - DSK), on the report operations of report/Report.h.
#include "app/App.h"
#include "report/Report.h"
#include "screens/SearchOutput.h"

namespace cardcat {

namespace {

// Keys typed while a printed or written match is shown wait for the search's
// own poll before the next entry (F8 pause, F9 stop, Escape).
struct HoldEntryKeys {
    explicit HoldEntryKeys(App& a) : app(a) { app.holdEntryKeys = true; }
    ~HoldEntryKeys() { app.holdEntryKeys = false; }
    App& app;
};

class ReportOutput final : public SearchOutput {
public:
    explicit ReportOutput(int mode) : mode_(mode) {}

    void Prepare(App& app) override {
        const GridTexts criteria = CriterionTextsOf(app.search);
        if (ToReportFile(mode_)) {
            WriteReportHeading(app, criteria);
        } else {
            app.reports.PrintLineCount = HeadingLineCount(ClassifyLevel(LevelCodeCollector));
            PrintReportHeading(app, criteria);
        }
        prepared_ = true;
    }

    void Output(App& app, int64_t n, EntryPaint paint) override {
        HoldEntryKeys hold(app);
        if (ToPrinter(mode_)) {
            PrintEntryReport(app, n, paint);
            return;
        }
        // The search for deleted entries prepares nothing. With no report
        // file chosen earlier in the run its first match would have nowhere
        // to go: the file is chosen and headed as for a search, with the
        // empty criteria of a search that tests none.
        if (!prepared_ && !app.ReportFile.IsOpen()) {
            WriteReportHeading(app, GridTexts{});
            prepared_ = true;
        }
        WriteEntryReport(app, n, paint);
    }

    void Finish(App& app) override {
        // A deleted-entry search without a match and without a report file
        // has nothing to end.
        if (ToReportFile(mode_) && !app.ReportFile.IsOpen()) return;
        FinishReport(app);
    }

private:
    int mode_;
    bool prepared_ = false;
};

}  // namespace

std::unique_ptr<SearchOutput> MakeReportOutput(App&, int outputMode) {
    return std::make_unique<ReportOutput>(outputMode);
}

}  // namespace cardcat
