#include "screens/SearchOutput.h"

#include "app/App.h"
#include "paint/Painter.h"

namespace cardcat {

namespace {

// MONITOR: the match on the card form, page 1, for the user's keys.
class MonitorOutput final : public SearchOutput {
public:
    void Prepare(App& app) override { app.reports.PrintLineCount = 0; }  // nothing is printed
    void Output(App& app, int64_t n, EntryPaint) override {
        if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
        ShowPage1(app);
        LoadEntry(app, n);
        app.Normal();
    }
    void Finish(App&) override {}
    bool WaitsAtEachEntry() const override { return true; }
};

}  // namespace

std::unique_ptr<SearchOutput> MakeSearchOutput(App& app, int outputMode) {
    if (outputMode == OutputMonitor) return std::make_unique<MonitorOutput>();
    return MakeReportOutput(app, outputMode);
}

}  // namespace cardcat
