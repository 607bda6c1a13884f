/*
 * Checks how the settings path is chosen from the environment, how ini text becomes a UserConfig,
 * and how its drives reach a PathResolver. The load tests hand LoadUserConfig a path inside a
 * fresh TempDir and compare the fields it fills. Trouble in the text comes back as entries in
 * problems beside the settings that survived, so tests of bad input look at both. Environment
 * variables belong to the whole process, so a test that depends on one sets it through EnvVar,
 * which puts the old value back.
 */
#include "platform/Config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::TempDir;
using test::WriteText;

// Sets (or with nullopt unsets) an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before the change, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        // An empty optional means the variable did not exist before. That differs from existing
        // with an empty value, so it is removed again instead of being set to "".
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, and the destructor still reads it, so the name must outlive the
    // object. The tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserConfigPathTest, XdgConfigHomeThenHomeThenNone) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::string path;
    };
    // An empty or relative XDG_CONFIG_HOME counts as unset and HOME decides: "relative/conf" with
    // "/home/u" gives a path under /home/u/.config. An empty HOME counts as unset too, and with
    // neither usable the path is empty. The last row shows that an absolute XDG_CONFIG_HOME needs
    // no HOME.
    const Case cases[] = {
        {"/x/conf", "/home/u", "/x/conf/cardcat/cardcat.ini"},
        {"", "/home/u", "/home/u/.config/cardcat/cardcat.ini"},
        {"relative/conf", "/home/u", "/home/u/.config/cardcat/cardcat.ini"},  // not absolute: ignored
        {std::nullopt, "/home/u", "/home/u/.config/cardcat/cardcat.ini"},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "", ""},
        {"/x/conf", std::nullopt, "/x/conf/cardcat/cardcat.ini"},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed in each round, so the environment of whoever runs the
        // tests cannot change a result.
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(UserConfigPath().string(), c.path) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

TEST(LoadUserConfigTest, MissingFileGivesDefaults) {
    TempDir dir;
    // The empty path is what UserConfigPath gives when no folder is known, so the loader has to
    // accept it like a file that does not exist. Neither case adds a problem.
    for (const std::filesystem::path& p : {std::filesystem::path(), dir / "cardcat.ini"}) {
        const UserConfig c = LoadUserConfig(p);
        EXPECT_TRUE(c.drives.empty());
        EXPECT_TRUE(c.printerDevice.empty());
        EXPECT_TRUE(c.printerCommand.empty());
        EXPECT_TRUE(c.problems.empty());
    }
}

TEST(LoadUserConfigTest, ReadsDrivesAndPrinter) {
    TempDir dir;
    // The "~" in the B line below expands to HOME, so HOME is fixed first.
    EnvVar home("HOME", "/home/collector");
    // One text holds the variations the loader accepts: a UTF-8 byte order mark before the first
    // comment, both comment signs, CRLF line ends, section names in either case, and spaces around
    // keys and values. Drive letters are stored in upper case, so "a" is found under 'A'. Spaces
    // inside the command stay.
    WriteText(dir / "cardcat.ini",
              "\xEF\xBB\xBF; cardcat settings\r\n"
              "# drives first\r\n"
              "[Drives]\r\n"
              "  a = /media/floppy  \r\n"
              "B=~/catalogs/b\r\n"
              "\r\n"
              "[PRINTER]\r\n"
              "command = lpr -P desk -o raw\r\n");
    const UserConfig c = LoadUserConfig(dir / "cardcat.ini");
    EXPECT_TRUE(c.problems.empty()) << (c.problems.empty() ? "" : c.problems.front());
    ASSERT_EQ(c.drives.size(), 2u);
    EXPECT_EQ(c.drives.at('A'), std::filesystem::path("/media/floppy"));
    EXPECT_EQ(c.drives.at('B'), std::filesystem::path("/home/collector/catalogs/b"));
    EXPECT_EQ(c.printerDevice, "");
    EXPECT_EQ(c.printerCommand, "lpr -P desk -o raw");
}

TEST(LoadUserConfigTest, BadLinesAreNotedAndSkipped) {
    TempDir dir;
    WriteText(dir / "cardcat.ini",
              "colour = blue\n"  // 1: outside a section
              "[drives]\n"
              "AB = /x\n"                  // 3: not one letter
              "C = relative/folder\n"      // 4: not absolute
              "D\n"                        // 5: no "="
              "E = /mnt/e\n"               // good, between bad ones
              "[printer\n"                 // 7: no closing bracket
              "device = /dev/not-taken\n"  //    in that broken section: skipped
              "[sound]\n"                  // 9: unknown section
              "volume = 11\n"              //    skipped with its section
              "[printer]\n"
              "speed = fast\n"  // 12: unknown key
              "command = cat > /tmp/out\n");
    const UserConfig c = LoadUserConfig(dir / "cardcat.ini");
    ASSERT_EQ(c.problems.size(), 7u);
    // Each names the file and the line, as compilers do.
    const std::string file = (dir / "cardcat.ini").string();
    const int lines[] = {1, 3, 4, 5, 7, 9, 12};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(c.problems[i].starts_with(file + ":" + std::to_string(lines[i]) + ": ")) << c.problems[i];
    ASSERT_EQ(c.drives.size(), 1u);
    EXPECT_EQ(c.drives.at('E'), std::filesystem::path("/mnt/e"));
    EXPECT_EQ(c.printerDevice, "");
    EXPECT_EQ(c.printerCommand, "cat > /tmp/out");
}

TEST(LoadUserConfigTest, TheLastLineNeedsNoLineEnd) {
    TempDir dir;
    // The text ends right after the value, and the blank second line is passed over without a
    // note.
    WriteText(dir / "cardcat.ini", "[printer]\n\ndevice = /dev/lp9");
    const UserConfig c = LoadUserConfig(dir / "cardcat.ini");
    EXPECT_TRUE(c.problems.empty());
    EXPECT_EQ(c.printerDevice, "/dev/lp9");
}

TEST(LoadUserConfigTest, UnreadableFileIsAProblemNotAFailure) {
    TempDir dir;
    // A folder under the file's name exists but cannot be read as text. Unlike a missing file,
    // this is reported.
    std::filesystem::create_directory(dir / "cardcat.ini");
    const UserConfig c = LoadUserConfig(dir / "cardcat.ini");
    EXPECT_EQ(c.problems.size(), 1u);
    EXPECT_TRUE(c.drives.empty());
}

TEST(ApplyDrivesTest, ConfiguredDrivesResolveAndOthersStayUnmapped) {
    UserConfig c;
    c.drives['A'] = "/media/floppy";
    PathResolver paths("/work");
    ApplyDrives(c, paths);
    std::filesystem::path out;
    // Zero means success. The drive prefix is replaced by the configured folder, so "A:CARDS.DAT"
    // becomes /media/floppy/CARDS.DAT.
    EXPECT_EQ(paths.Resolve("A:CARDS.DAT", out), 0);
    EXPECT_EQ(out, std::filesystem::path("/media/floppy/CARDS.DAT"));
    EXPECT_EQ(paths.Resolve("B:CARDS.DAT", out), err::PathNotFound);
}

// The mistakes a user makes that would otherwise send printing to lp, or a
// drive letter nowhere, without a word: each is said with its line, and
// what it names.
TEST(LoadUserConfigTest, CommonMistakesAreEachNamedWithTheirLine) {
    TempDir dir;
    WriteText(dir / "cardcat.ini",
              "[printers]\n"             // 1: unknown section
              "device = /dev/usb/lp0\n"  //    skipped with it
              "[printer]\n"
              "devcie = /dev/usb/lp0\n"  // 4: a misspelt setting
              "command =\n"              // 5: no value
              "command = lpr\n"
              "command = lp -d desk\n"  // 7: set again
              "device = /dev/lp0\n"     // 8: both set
              "[drives]\n"
              "A = floppy\n"  // 10: relative
              "a = /mnt/a\n"
              "A = /mnt/a2\n");  // 12: set again
    const UserConfig c = LoadUserConfig(dir / "cardcat.ini");
    const std::string file = (dir / "cardcat.ini").string();
    struct Want {
        int line;
        const char* words;
    };
    const Want want[] = {
        {1, "unknown section [printers]"},
        {4, "unknown printer setting \"devcie\""},
        {5, "command needs a value"},
        {7, "command is set again (first on line 6)"},
        {8, "device and command are both set"},
        {10, "needs an absolute folder"},
        {12, "drive A: is set again (first on line 11)"},
    };
    ASSERT_EQ(c.problems.size(), std::size(want)) << testing::PrintToString(c.problems);
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_TRUE(c.problems[i].starts_with(file + ":" + std::to_string(want[i].line) + ": ")) << c.problems[i];
        // Only a part of the message is compared, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(c.problems[i].find(want[i].words), std::string::npos) << c.problems[i];
    }
    // What is still usable is used: the later setting of each.
    EXPECT_EQ(c.printerCommand, "lp -d desk");
    EXPECT_EQ(c.printerDevice, "/dev/lp0");
    EXPECT_EQ(c.drives.at('A'), std::filesystem::path("/mnt/a2"));
}

}  // namespace
}  // namespace cardcat
