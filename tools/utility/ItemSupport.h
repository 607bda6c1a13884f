// What the utilities program's item screens and commands share: loading the
// catalog for the exchange library, file names typed relative to the catalog
// folder, a command's result on its streams, and the screens' lines, file
// name prompt, progress bar and result (tools/utility/ExchangeItems.cpp; the
// lines and wrapped text are in tools/utility/Screens.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "exchange/Exchange.h"
#include "tools/utility/Utility.h"

namespace cardcat::utility {

// The catalog as the exchange library reads it, every file of the App closed.
bool LoadExchangeCatalog(Utility& u, exchange::StoredCatalog& cat, std::string& why);
// A file name the user gave, relative to the catalog folder; "-" stays.
std::filesystem::path InFolder(const Utility& u, const std::string& name);
// A result whose message names `typed` as the user typed it.
exchange::Result AsTyped(exchange::Result r, const Utility& u, const std::string& typed);
// The settings and labels again after the catalog's files were replaced.
void Reload(Utility& u);
// The local time in a strftime format.
std::string Stamp(const char* format);
std::string Trim(std::string s);

// A command's result: the message on `msg`, the notes on `err`; the exit status.
int Finish(const exchange::Result& r, std::ostream& msg, std::ostream& err);
int CatalogUnusable(const std::string& why, std::ostream& err);

// A file name asked on `row`; nothing typed gives `fallback`; nothing at Escape.
std::optional<std::string> AskFileName(Utility& u, int row, const std::string& prompt, const std::string& fallback);
// The progress bar on rows 11 and 13; Escape stops the work.
exchange::ProgressFn Progress(Utility& u, const std::string& unit);
void ClearWork(Utility& u);
// A result's message and first notes from `row`; the next free row back.
int ShowResult(Utility& u, int row, const exchange::Result& r, int lastRow = 22);
// A failure shown until a key goes back to the menu.
std::string Failure(Utility& u, const std::string& why);
// A result shown until a key goes back to the menu.
std::string Outcome(Utility& u, int row, const exchange::Result& r);

}  // namespace cardcat::utility
