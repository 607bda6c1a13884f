// A storm of random keys on the entry screen at every level: afterwards the
// program still answers and every file is sound.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "app/App.h"
#include "platform/ScriptedTerminal.h"
#include "screens/EntryScreen.h"
#include "shell/Run.h"
#include "support/Flow.h"
#include "support/FormFiles.h"

namespace cardcat {
namespace {

// Random keys, weighted towards what a hurried user presses: characters,
// field and page keys, function keys, now and then Escape, F10 or an Escape
// typed ahead (which lands while an entry loads after a copy).
KeySeq RandomKeys(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    const uint8_t scans[] = {key::Up,  key::Down, key::Left, key::Right, key::PgUp, key::PgDn,
                             key::Ins, key::Del,  key::Home, key::End,   59,        0};
    KeySeq keys;
    while (static_cast<int>(keys.keys.size()) < count) {
        const uint32_t r = rng() % 1000, v = rng();
        if (r < 330) {
            keys.Add(KeySeq(static_cast<uint8_t>(' ' + v % 95)));
        } else if (r < 380) {
            keys.Add(KeySeq(static_cast<uint8_t>('0' + v % 10)));
        } else if (r < 600) {
            keys.Add(KeySeq(key::Scan(scans[v % std::size(scans)])));
        } else if (r < 650) {
            keys.Add(KeySeq(key::Enter));
        } else if (r < 680) {
            keys.Add(KeySeq(key::Tab));
        } else if (r < 710) {
            keys.Add(KeySeq(key::Backspace));
        } else if (r < 740) {
            keys.Add(KeySeq(static_cast<uint8_t>(v % 32)));  // control codes, 0 included
        } else if (r < 770) {
            keys.Add(KeySeq(static_cast<uint8_t>(128 + v % 128)));  // high bytes, F1..F9 among them
        } else if (r < 960) {
            const uint8_t fkeys[] = {key::F1, key::F2, key::F3, key::F3, key::F3, key::F4, key::F5,
                                     key::F5, key::F5, key::F6, key::F7, key::F8, key::F9};
            keys.Add(KeySeq(fkeys[v % std::size(fkeys)]));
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

// The run loop with every screen but start-up and the error places replaced
// by the entry screen, so that the storm stays on it.
void RunStorm(App& app, ScriptedTerminal& term) {
    Place p = Place::Start;
    while (term.Remaining() > 0) {
        try {
            switch (p) {
            case Place::MainMenu:
            case Place::EntryScreen:
            case Place::EditScreen:
            case Place::SearchScreen:
            case Place::SearchScreenReset:
            case Place::LevelSelection:
            case Place::HandOff: p = RunEntryScreen(app); break;
            case Place::Exit:
            case Place::Abort:
                app.CloseAllFiles();
                p = Place::Start;
                break;
            default:
                p = RunPlace(app, p);  // start-up steps, the file name prompt
                break;
            }
        } catch (const Jump& j) {
            p = j.to;
        } catch (const ScriptEnd&) {
            break;
        }
    }
    app.CloseAllFiles();
}

size_t RecordSizeOf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".DAT") return MainPartSize;
    if (ext == ".DA2") return InvestorPartSize;
    if (ext == ".DA3") return DetailPartSize;
    if (ext == ".MDR") return MasterRecordSize;
    if (ext == ".BMS") return SettingsRecordSize;
    return 0;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct StormCase {
    const char* sample;  // nullptr: an empty folder
    bool hasPages;
    uint32_t seed;
};

TEST(KeyStorm, LeavesTheProgramAnsweringAndEveryFileSound) {
    constexpr int KeysPerRun = 60000;
    const StormCase cases[] = {
        {nullptr, true, 1}, {"collector", true, 2}, {"investor", true, 3}, {"detail", true, 4}, {"detail", false, 5},
    };
    for (const StormCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.sample ? c.sample : "empty") << (c.hasPages ? "" : ", single page"));
        test::TempDir dir;
        test::Flow samples;  // only to copy the sample catalog
        std::vector<uint8_t> before;
        if (c.sample) {
            samples.CopySample(c.sample);
            for (const auto& e : std::filesystem::directory_iterator(samples.dir.Path()))
                std::filesystem::copy_file(e.path(), dir.Path() / e.path().filename());
            before = samples.FileBytes("SAMPLE.DAT");
        }
        {
            ScriptedTerminal term;
            term.SetHasPages(c.hasPages);
            App app(term, dir.Path());
            term.Feed(RandomKeys(c.seed, KeysPerRun));
            RunStorm(app, term);
            EXPECT_EQ(term.Remaining(), 0u);
        }

        // Every record file holds whole records.
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            const size_t size = RecordSizeOf(e.path());
            if (size == 0) continue;
            EXPECT_EQ(std::filesystem::file_size(e.path()) % size, 0u) << e.path().filename();
        }
        // The entries that were there are untouched; every entry made is active.
        const std::string catalog = c.sample ? "SAMPLE.DAT" : "CARDS.DAT";
        const auto dat = ReadBytes(dir.Path() / catalog);
        const size_t kept = before.size() / MainPartSize;
        ASSERT_GE(dat.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), dat.begin()));
        const size_t made = dat.size() / MainPartSize - kept;
        EXPECT_GT(made, 100u);
        for (size_t n = kept + 1; n <= dat.size() / MainPartSize; ++n)
            ASSERT_EQ(GetWord(test::MainOf(dat, static_cast<int64_t>(n)), mainpart::Status.offset), StatusActive)
                << "entry " << n;

        // And the program still makes an entry as usual.
        ScriptedTerminal term;
        App app(term, dir.Path());
        term.Feed(Script("FINAL", key::F5, key::Escape));  // the storm loop opens the entry screen
        RunStorm(app, term);
        const auto after = ReadBytes(dir.Path() / catalog);
        ASSERT_EQ(after.size(), dat.size() + MainPartSize);
        EXPECT_EQ(test::Field(test::MainOf(after, static_cast<int64_t>(after.size() / MainPartSize)), mainpart::Name),
                  test::Padded("FINAL", 30));
    }
}

}  // namespace
}  // namespace cardcat
