/*
 * Paints page 1 before the caller settles CurrentEntry, and prints the entry line only afterwards.
 */
#include "screens/FormScreen.h"

#include "app/App.h"
#include "paint/Painter.h"

namespace cardcat {

void OpenFormPage1(App& app) {
    app.Normal();
    ShowPage1(app);
}

void ShowFormPage1(App& app) {
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    app.Normal();
    PrintEntryLine(app);
}

}  // namespace cardcat
