// The catalog file name prompt.

#include <cctype>
#include <string>

#include "app/App.h"
#include "app/LineInput.h"
#include "data/Names.h"
#include "data/Settings.h"
#include "shell/StartUp.h"

namespace cardcat {

namespace {

// A drive letter alone, or spaces, would name a catalog without a name: a
// hidden ".DAT" file in the drive's folder, or one that the next start reads
// as no name at all. Such a name is refused like any other bad one.
bool NamesNoCatalog(const std::string& name) {
    const size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    return name.find_first_not_of(' ', start) == std::string::npos;
}

}  // namespace

Place FileNamePrompt(App& app) {
    Screen& s = app.screen;
    app.Normal();
    s.Clear();
    for (;;) {
        s.Print("Current Filename: " + app.catalog.names.CatalogBaseName);
        s.NewLine();
        s.NewLine();
        s.Print("Enter drive and file name to use: ");
        std::optional<std::string> typed = ReadLine(app, {.maxLength = 40});
        if (!typed) return Place::MainMenu;
        std::string name = typed->empty() ? DeriveNames(DefaultCatalogName).CatalogBaseName : *typed;
        // File names are not case-sensitive for the user: store them in
        // capitals, as the index files are named.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        // The typed line ends, then an empty line.
        s.NewLine();
        s.NewLine();
        s.Print("SAVING NEW NAME... ");
        const bool valid = TypedCatalogNameIsValid(name) && !NamesNoCatalog(name);
        s.Print("LENGTH " + std::to_string(name.size()) + " VERIFY " + name + "  ");
        if (valid) {
            StoreCatalogName(app.OpenSettingsFile(), name + ".DAT");
            return Place::RestartPoint;
        }
        s.NewLine();
        s.Print("INVALID FILENAME. ENTER ANOTHER FILENAME.");
        s.NewLine();
        s.NewLine();
    }
}

}  // namespace cardcat
