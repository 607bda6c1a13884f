// The printed and written output modes of a search (CONTINUOUS, SINGLE, DISK,
// LINE - CP, LINE - DSK).
//
// SEAM: the report formats (criteria heading, block and one-line formats,
// page breaks, total trailer) and the report file plug in here. Until they
// do, every mode shows each match on the form through LoadEntry, so the run,
// its on-screen progress and its total are those of the finished program,
// but nothing reaches the printer or a report file.
#include "app/App.h"
#include "paint/Painter.h"
#include "screens/SearchOutput.h"

namespace cardcat {

namespace {

class ShownOnlyOutput final : public SearchOutput {
public:
    void Prepare(App&) override {}
    void Output(App& app, int64_t n) override { LoadEntry(app, n); }
    void Finish(App&) override {}
};

}  // namespace

std::unique_ptr<SearchOutput> MakeReportOutput(App&, int) { return std::make_unique<ShownOnlyOutput>(); }

}  // namespace cardcat
