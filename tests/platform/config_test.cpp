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
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserConfigPathTest, XdgConfigHomeThenHomeThenNone) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::string path;
    };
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
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(UserConfigPath().string(), c.path) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

TEST(LoadUserConfigTest, MissingFileGivesDefaults) {
    TempDir dir;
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
    EnvVar home("HOME", "/home/collector");
    WriteText(dir / "cardcat.ini",
              "\xEF\xBB\xBF; cardcat settings\r\n"
              "# drives first\r\n"
              "[Drives]\r\n"
              "  a = /media/floppy  \r\n"
              "B=~/catalogs/b\r\n"
              "\r\n"
              "[PRINTER]\r\n"
              "device = /dev/usb/lp0\r\n"
              "command = lpr -P desk -o raw\r\n");
    const UserConfig c = LoadUserConfig(dir / "cardcat.ini");
    EXPECT_TRUE(c.problems.empty()) << (c.problems.empty() ? "" : c.problems.front());
    ASSERT_EQ(c.drives.size(), 2u);
    EXPECT_EQ(c.drives.at('A'), std::filesystem::path("/media/floppy"));
    EXPECT_EQ(c.drives.at('B'), std::filesystem::path("/home/collector/catalogs/b"));
    EXPECT_EQ(c.printerDevice, "/dev/usb/lp0");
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
    const char* lines[] = {"line 1:", "line 3:", "line 4:", "line 5:", "line 7:", "line 9:", "line 12:"};
    for (size_t i = 0; i < 7; ++i) EXPECT_NE(c.problems[i].find(lines[i]), std::string::npos) << c.problems[i];
    ASSERT_EQ(c.drives.size(), 1u);
    EXPECT_EQ(c.drives.at('E'), std::filesystem::path("/mnt/e"));
    EXPECT_EQ(c.printerDevice, "");
    EXPECT_EQ(c.printerCommand, "cat > /tmp/out");
}

TEST(LoadUserConfigTest, UnreadableFileIsAProblemNotAFailure) {
    TempDir dir;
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
    EXPECT_EQ(paths.Resolve("A:CARDS.DAT", out), 0);
    EXPECT_EQ(out, std::filesystem::path("/media/floppy/CARDS.DAT"));
    EXPECT_EQ(paths.Resolve("B:CARDS.DAT", out), err::PathNotFound);
}

}  // namespace
}  // namespace cardcat
