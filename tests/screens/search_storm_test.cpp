// A storm of random keys on the print/search screen and the searches it
// starts, at every level: afterwards the program still answers, every file
// holds whole records, and no search has added or lost an entry.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "app/App.h"
#include "data/Bytes.h"
#include "platform/ScriptedTerminal.h"
#include "screens/SearchScreen.h"
#include "shell/Run.h"
#include "support/Flow.h"
#include "support/FormFiles.h"

namespace cardcat {
namespace {

// Mostly the keys of this screen: the function keys, characters that match
// the samples' fields, paging, now and then Escape, F10 or keys typed ahead
// (which the scan's keyboard poll and the entry display take).
KeySeq SearchStormKeys(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    const uint8_t scans[] = {key::Up, key::Down, key::Left, key::Right, key::PgUp, key::PgDn, key::Ins, key::Del};
    const uint8_t fkeys[] = {key::F1, key::F1, key::F1, key::F2, key::F3, key::F4, key::F5,
                             key::F6, key::F6, key::F7, key::F7, key::F8, key::F9};
    const char letters[] = "ABEKLNORSTVY 0123456789.";
    KeySeq keys;
    while (static_cast<int>(keys.keys.size()) < count) {
        const uint32_t r = rng() % 1000, v = rng();
        if (r < 300) {
            keys.Add(KeySeq(static_cast<uint8_t>(letters[v % (sizeof letters - 1)])));
        } else if (r < 500) {
            keys.Add(KeySeq(key::Scan(scans[v % std::size(scans)])));
        } else if (r < 540) {
            keys.Add(KeySeq(key::Enter));
        } else if (r < 560) {
            keys.Add(KeySeq(static_cast<uint8_t>(v % 256)));
        } else if (r < 940) {
            keys.Add(KeySeq(fkeys[v % std::size(fkeys)]));
        } else if (r < 960) {
            keys.Add(Ahead(fkeys[v % std::size(fkeys)]));
        } else if (r < 975) {
            keys.Add(KeySeq(key::Escape));
        } else if (r < 990) {
            keys.Add(F10());
        } else {
            keys.Add(Ahead(key::Escape));
        }
    }
    return keys;
}

// The run loop with the menu's choices all leading back to this screen.
void RunStorm(App& app, ScriptedTerminal& term) {
    Place p = Place::Start;
    while (term.Remaining() > 0) {
        try {
            switch (p) {
            case Place::MainMenu:
            case Place::EntryScreen:
            case Place::EditScreen:
            case Place::LevelSelection:
            case Place::FileNamePrompt:
            case Place::HandOff:
            case Place::SearchScreenReset: p = RunSearchScreen(app, true); break;
            case Place::SearchScreen: p = RunSearchScreen(app, false); break;
            case Place::Exit:
            case Place::Abort:
                app.CloseAllFiles();
                p = Place::Start;
                break;
            default: p = RunPlace(app, p); break;  // the start-up steps
            }
        } catch (const Jump& j) {
            p = j.to;
        } catch (const ScriptEnd&) {
            break;
        }
    }
    app.CloseAllFiles();
}

TEST(SearchKeyStorm, LeavesTheProgramAnsweringAndTheCatalogWhole) {
    struct Case {
        const char* sample;
        bool hasPages;
        uint32_t seed;
    };
    const Case cases[] = {{"collector", true, 11}, {"investor", true, 12}, {"detail", true, 13}, {"detail", false, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sample << (c.hasPages ? "" : ", single page"));
        test::Flow f;
        f.CopySample(c.sample);
        const auto sizeOf = [&](const char* name) { return std::filesystem::file_size(f.PathOf(name)); };
        const auto datBefore = sizeOf("SAMPLE.DAT");
        {
            ScriptedTerminal term;
            term.SetHasPages(c.hasPages);
            App app(term, f.dir.Path());
            term.Feed(SearchStormKeys(c.seed, 40000));
            RunStorm(app, term);
            EXPECT_EQ(term.Remaining(), 0u);
        }
        EXPECT_EQ(sizeOf("SAMPLE.DAT"), datBefore);
        const std::vector<uint8_t> dat = f.FileBytes("SAMPLE.DAT");
        for (int64_t n = 1; n <= 7; ++n) {
            const int16_t status = GetWord(test::MainOf(dat, n), mainpart::Status.offset);
            EXPECT_TRUE(status == StatusNone || status == StatusActive || status == StatusDeleted) << n;
        }
        for (const char* name : {"SAMPLE.DA2", "SAMPLE.DA3"}) {
            if (f.Exists(name)) {
                EXPECT_EQ(sizeOf(name) % (name[9] == '2' ? InvestorPartSize : DetailPartSize), 0u) << name;
            }
        }

        // The program still runs a search to its end (no typed key holds "#").
        f.term.SetHasPages(c.hasPages);
        f.Run(Script("3", "#QQ#", key::F8));
        EXPECT_AT(f, 18, 48, "NO OTHER MATCHES FOUND");
    }
}

}  // namespace
}  // namespace cardcat
