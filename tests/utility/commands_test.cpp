// The utilities program's commands, run as a script runs them: the built
// program in the catalog folder, its output and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "data/Master.h"
#include "index/IndexAudit.h"
#include "index/IndexTestSupport.h"
#include "utility/CatalogMaker.h"
#include "utility/UtilityFixture.h"

namespace cardcat::test {
namespace {

namespace fs = std::filesystem;

struct Ran {
    int exit = -1;
    std::string out, err;
};

class UtilityCommands : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { CopySample(dir.Path(), "detail"); }

    Ran Run(std::vector<std::string> args) {
        const std::string out = dir / ".out", err = dir / ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        args.insert(args.begin(), CARDCAT_UTILITY_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string config = "XDG_CONFIG_HOME=" + (dir / "config").string();
        std::vector<char*> env{const_cast<char*>(config.c_str()), const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
        pid_t pid = 0;
        Ran r;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        const auto o = ReadBytes(out), e = ReadBytes(err);
        r.out.assign(o.begin(), o.end());
        r.err.assign(e.begin(), e.end());
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    MasterData Master() {
        RecordingSink sink;
        PathResolver paths(dir.Path());
        RecordFile file(sink, paths);
        file.Open("SAMPLE.MDR", MasterRecordSize);
        MasterData m;
        LoadMaster(file, m);
        return m;
    }
};

TEST_F(UtilityCommands, IndexBuildCheckAndSwitch) {
    Ran r = Run({"index", "check"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "SAMPLE01: the index file is missing\nSAMPLE02: the index file is missing\n"
              "SAMPLE03: the index file is missing\n"
              "3 disagreements between the index files and the catalog; 'index build' rebuilds them.\n");

    r = Run({"index", "build"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out,
              "Built SAMPLE01.NDX, SAMPLE02.NDX and SAMPLE03.NDX: 5 entries, 5 NAME, 5 COMPANY and 5 NUMBER keys.\n"
              "The index switch is off.\n");
    for (const char* f : {"SAMPLE01.NDX", "SAMPLE02.NDX", "SAMPLE03.NDX"}) {
        const ToolRun check = RunTool(dir, {"check", (dir / f).string()});
        EXPECT_EQ(check.exit, 0) << f << check.out << check.err;
    }
    r = Run({"index", "check"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "The index files agree with the catalog: 5 active entries.\n");

    r = Run({"index", "on"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "The index switch is on.\n");
    EXPECT_EQ(SettingsWord(dir / "CARDCAT.BMS", 2, settingsrec::IndexSwitch), 1);
    r = Run({"index", "off"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(SettingsWord(dir / "CARDCAT.BMS", 2, settingsrec::IndexSwitch), 0);
    // The rest of the settings file is as it was: colours and name.
    EXPECT_EQ(SettingsWord(dir / "CARDCAT.BMS", 1, settingsrec::TextColour), 15);
}

TEST_F(UtilityCommands, SwitchingOnWithoutIndexFilesWarns) {
    const Ran r = Run({"index", "on"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, "cardcat-utility: the index files do not exist yet; 'index build' builds them.\n");
}

TEST_F(UtilityCommands, CheckReportsADamagedFile) {
    ASSERT_EQ(Run({"index", "build"}).exit, 0);
    WriteText(dir / "SAMPLE02.NDX", std::string(1024, 'x'));
    const Ran r = Run({"index", "check"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out.rfind("SAMPLE02: cannot be opened (", 0), 0u) << r.out;
}

TEST_F(UtilityCommands, LabelsSetAndRestored) {
    Ran r = Run({"label", "3", "BOX"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Label 3 (SET): \"BOX\"\n");
    r = Run({"label", "11", "ÉTOILE"});  // code page 437 has É
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Label 11 (NOTE-2): \"ÉTOILE  \"\n");
    MasterData m = Master();
    EXPECT_EQ(m.labels.text[3], "BOX");
    EXPECT_EQ(m.labels.text[11], "\x90TOILE  ");
    EXPECT_EQ(m.labels.text[1], "MEMO");  // the others as they were

    r = Run({"label", "1", "--default"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(Master().labels.text[1], "NOTE");
}

TEST_F(UtilityCommands, BadArgumentsExitTwoAndChangeNothing) {
    const auto before = ReadBytes(dir / "SAMPLE.MDR");
    const std::vector<std::vector<std::string>> bad = {{"index"},
                                                       {"index", "rebuild"},
                                                       {"label", "12", "X"},
                                                       {"label", "0", "X"},
                                                       {"label", "x", "X"},
                                                       {"label", "2", "CLUBS"},  // label 2 holds 4 characters
                                                       {"label", "2", "A\tB"},
                                                       {"label", "2", "€"},
                                                       {"label", "2"},
                                                       {"frobnicate"}};
    for (const auto& args : bad) {
        const Ran r = Run(args);
        EXPECT_EQ(r.exit, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(ReadBytes(dir / "SAMPLE.MDR"), before);
    EXPECT_EQ(Run({"--help"}).exit, 0);
    const Ran v = Run({"--version"});
    EXPECT_EQ(v.exit, 0);
    EXPECT_EQ(v.out.rfind("cardcat-utility ", 0), 0u);
}

TEST_F(UtilityCommands, ADigitInTheCatalogNameBuildsNothing) {
    fs::rename(dir / "SAMPLE.DAT", dir / "CARDS2.DAT");
    WriteBytes(dir / "CARDCAT.BMS", SettingsBytes("CARDS2.DAT"));
    for (const char* what : {"build", "check"}) {
        const Ran r = Run({"index", what});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err,
                  "cardcat-utility: You are using filename: CARDS2.DAT. Numbers may not be used in a filename.\n");
    }
    for (const auto& e : fs::directory_iterator(dir.Path())) EXPECT_NE(e.path().extension(), ".NDX") << e.path();
}

TEST_F(UtilityCommands, TheCatalogOnADriveOfTheUserConfiguration) {
    fs::create_directories(dir / "config" / "cardcat");
    fs::create_directories(dir / "floppy");
    WriteText(dir / "config" / "cardcat" / "cardcat.ini", "[drives]\nB = " + (dir / "floppy").string() + "\n");
    for (const char* f : {"SAMPLE.DAT", "SAMPLE.DA2", "SAMPLE.DA3", "SAMPLE.MDR"})
        fs::rename(dir / f, dir / "floppy" / f);
    WriteBytes(dir / "CARDCAT.BMS", SettingsBytes("B:SAMPLE.DAT"));
    const Ran r = Run({"index", "build"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("B:SAMPLE01.NDX"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "floppy" / "SAMPLE01.NDX"));
    EXPECT_EQ(Run({"index", "check"}).exit, 0);

    WriteText(dir / "config" / "cardcat" / "cardcat.ini", "");
    const Ran unmapped = Run({"index", "build"});
    EXPECT_EQ(unmapped.exit, 1);
    EXPECT_NE(unmapped.err.find("Drive B: is not set up in cardcat.ini."), std::string::npos) << unmapped.err;
}

}  // namespace
}  // namespace cardcat::test

namespace cardcat::test {
namespace {

TEST_F(UtilityCommands, BesideAnOpenCatalogTheWritingCommandsRefuseAndTheReadingOnesWork) {
    ASSERT_EQ(Run({"index", "build"}).exit, 0);
    WriteBytes(dir / "NEW.csv", {});
    ASSERT_EQ(Run({"backup", "SAVED.BAK"}).exit, 0);
    const auto dat = ReadBytes(dir / "SAMPLE.DAT");
    const auto ndx = ReadBytes(dir / "SAMPLE01.NDX");
    const auto bms = ReadBytes(dir / "CARDCAT.BMS");
    const auto mdr = ReadBytes(dir / "SAMPLE.MDR");

    CatalogLock open;  // the catalog program, with the catalog open
    ASSERT_EQ(open.Take(dir / "SAMPLE.DAT"), CatalogLock::Taken);
    const std::vector<std::vector<std::string>> writing{
        {"index", "build"},     {"index", "on"},       {"index", "off"},
        {"label", "2", "CLUB"}, {"import", "NEW.csv"}, {"restore", "SAVED.BAK", "--yes"},
    };
    for (const auto& args : writing) {
        const Ran r = Run(args);
        EXPECT_EQ(r.exit, 1) << args[0];
        EXPECT_EQ(r.err,
                  "cardcat-utility: SAMPLE.DAT is open in another program: leave it there first, then try again.\n")
            << args[0];
    }
    EXPECT_EQ(ReadBytes(dir / "SAMPLE.DAT"), dat);
    EXPECT_EQ(ReadBytes(dir / "SAMPLE01.NDX"), ndx);
    EXPECT_EQ(ReadBytes(dir / "CARDCAT.BMS"), bms);
    EXPECT_EQ(ReadBytes(dir / "SAMPLE.MDR"), mdr);

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"index", "check"}, {"export", "OUT.csv"}, {"backup", "OTHER.BAK"}, {"duplicates"}}) {
        const Ran r = Run(args);
        EXPECT_EQ(r.exit, 0) << args[0] << r.err;
    }

    // Once the catalog program has left, the same commands work.
    open.Release();
    EXPECT_EQ(Run({"index", "build"}).exit, 0);
    EXPECT_EQ(Run({"label", "2", "CLUB"}).exit, 0);
}

}  // namespace
}  // namespace cardcat::test
