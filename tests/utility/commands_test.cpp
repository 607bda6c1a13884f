// The utilities program's commands, run as a script runs them: the built
// program in the catalog folder, its output and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "data/Master.h"
#include "data/Settings.h"
#include "exchange/ExchangeFixture.h"
#include "index/IndexAudit.h"
#include "index/IndexTestSupport.h"
#include "utility/CatalogMaker.h"
#include "utility/UtilityFixture.h"

namespace cardcat::test {
namespace {

namespace fs = std::filesystem;

// Each test starts the built program as a separate process on a fresh copy of the sample catalog
// and judges it from outside, by exit status, by the exact text on each output stream and by the
// bytes left in the folder. Run and RunIn do the starting, and Master reads the label and catalog
// data back from disk after a run. The statuses tested are 0 for success, 1 for a refusal or a
// found disagreement, and 2 for a mistake in the arguments. Tests that promise "nothing changed"
// take the folder's contents before the runs and compare them afterwards, so the harness keeps its
// own files elsewhere.
struct Ran {
    // Stays -1 when the program could not be started. No real run gives that value, so a test that
    // expects a particular status fails instead of passing by accident.
    int exit = -1;
    std::string out, err;
};

class UtilityCommands : public ::testing::Test {
protected:
    // Two folders, because several tests compare the whole contents of `dir`: captured output or a
    // backup written there would count as a change.
    TempDir dir, outputs;
    void SetUp() override { CopySample(dir.Path(), "detail"); }

    // The arguments are taken by value and moved on, since RunIn adds the program's path to them
    // and needs writable strings.
    Ran Run(std::vector<std::string> args) { return RunIn(dir.Path(), std::move(args)); }
    // Runs the program in `folder`; its output is kept outside that folder.
    Ran RunIn(const fs::path& folder, std::vector<std::string> args) {
        // Both files are deleted again before RunIn returns, so a test that looks into `outputs`
        // finds only what the program itself put there.
        const std::string out = outputs / ".out", err = outputs / ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions are carried out in the order they are added. The change of folder comes
        // first, so a relative output path would be looked up in `folder`; the two paths must
        // therefore be absolute.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        // A command that asks a question meets the end of input at once. With the tester's
        // terminal as its input it could wait forever.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn does not search PATH, so argv[0] has to be the path of the program as well
        // as its name.
        args.insert(args.begin(), CARDCAT_UTILITY_PATH);
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`. Nothing may be added to `args` after this
        // loop, or they would dangle.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The configuration folder is always under `dir`, even when the program runs in another
        // folder. A test that wants a cardcat.ini writes it to config/cardcat there.
        const std::string config = "XDG_CONFIG_HOME=" + (dir / "config").string();
        // This is the whole environment: nothing is inherited, so the tester's own settings and
        // locale cannot alter a result. The UTF-8 locale matters for the labels with accents.
        std::vector<char*> env{const_cast<char*>(config.c_str()), const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
        pid_t pid = 0;
        Ran r;
        // posix_spawn returns 0 or an error number, never -1 with errno. On an error there is no
        // child to wait for.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
            int status = 0;
            // Waiting here also makes sure that the program has finished writing before its output
            // is read below.
            waitpid(pid, &status, 0);
            // A program killed by a signal gives 128 plus the signal's number, as in a shell: a
            // segmentation fault, signal 11 on Linux, comes out as 139 and cannot be taken for a
            // refusal.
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
    // Opens and loads the file anew at each call, so the result shows what the last run left on
    // disk. A MasterData kept in a variable does not follow later runs.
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
    // Missing index files are a finding, not a usage mistake, hence 1 and not 2. Each missing file
    // counts once, which makes the 3 in the summary line.
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "SAMPLE01: the index file is missing\nSAMPLE02: the index file is missing\n"
              "SAMPLE03: the index file is missing\n"
              "3 disagreements between the index files and the catalog; 'index build' rebuilds them.\n");

    r = Run({"index", "build"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // A build makes the files but leaves the switch alone, so it still reports the switch as off.
    EXPECT_EQ(r.out,
              "Built SAMPLE01.NDX, SAMPLE02.NDX and SAMPLE03.NDX: 5 entries, 5 NAME, 5 COMPANY and 5 NUMBER keys.\n"
              "The index switch is off.\n");
    // The files are first examined one by one with a separate tool, so the build is not judged
    // only by the check command of the same program.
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
    // The switch is read from the settings file itself, since the printed message alone would not
    // prove that it was stored.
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
    // The warning goes to the error stream while the status is 0: the switch may be set before the
    // files are built.
    EXPECT_EQ(r.err, "cardcat-utility: the index files do not exist yet; 'index build' builds them.\n");
}

TEST_F(UtilityCommands, CheckReportsADamagedFile) {
    ASSERT_EQ(Run({"index", "build"}).exit, 0);
    // Replaces a good index file with 1024 letters x. The file is still there, so the check has to
    // find the damage in its contents.
    WriteText(dir / "SAMPLE02.NDX", std::string(1024, 'x'));
    const Ran r = Run({"index", "check"});
    EXPECT_EQ(r.exit, 1);
    // rfind with position 0 tests for a beginning. The reason in the parentheses is left open, and
    // only the file and the kind of trouble are pinned.
    EXPECT_EQ(r.out.rfind("SAMPLE02: cannot be opened (", 0), 0u) << r.out;
}

TEST_F(UtilityCommands, LabelsSetAndRestored) {
    Ran r = Run({"label", "3", "BOX"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Label 3 (SET): \"BOX\"\n");
    r = Run({"label", "11", "ÉTOILE"});  // code page 437 has É
    EXPECT_EQ(r.exit, 0) << r.err;
    // The label is filled up to its width: six letters and two spaces make the eight characters
    // that are shown and stored.
    EXPECT_EQ(r.out, "Label 11 (NOTE-2): \"ÉTOILE  \"\n");
    MasterData m = Master();
    EXPECT_EQ(m.labels.text[3], "BOX");
    // É is two bytes in the UTF-8 argument but the single byte 0x90 in code page 437, which the
    // file uses. The escape ends by itself before the T, as T is no hexadecimal digit.
    EXPECT_EQ(m.labels.text[11], "\x90TOILE  ");
    EXPECT_EQ(m.labels.text[1], "MEMO");  // the others as they were

    r = Run({"label", "1", "--default"});
    EXPECT_EQ(r.exit, 0);
    // The sample's own text for label 1 is MEMO, so NOTE shows that the default was put in place.
    // Master() is called again because `m` was loaded before this run.
    EXPECT_EQ(Master().labels.text[1], "NOTE");
}

TEST_F(UtilityCommands, BadArgumentsExitTwoAndChangeNothing) {
    const auto before = ReadBytes(dir / "SAMPLE.MDR");
    // The rows cover a missing or unknown subcommand, numbers outside 1 to 11, a number that is
    // none, a text too long for its label, a control character, a character that code page 437
    // lacks, and a missing text.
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
        // The size is tested because the rows {"index"} and {"frobnicate"} have no second word to
        // print.
        EXPECT_EQ(r.exit, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(r.err.empty());
    }
    // Compared once after all the rows: a single one that wrote to the master file would show
    // here.
    EXPECT_EQ(ReadBytes(dir / "SAMPLE.MDR"), before);
    EXPECT_EQ(Run({"--help"}).exit, 0);
    const Ran v = Run({"--version"});
    EXPECT_EQ(v.exit, 0);
    EXPECT_EQ(v.out.rfind("cardcat-utility ", 0), 0u);
}

TEST_F(UtilityCommands, ADigitInTheCatalogNameBuildsNothing) {
    // Only the main file is renamed. The name is refused for its digit, since index file names are
    // made by adding digits to the catalog's name.
    fs::rename(dir / "SAMPLE.DAT", dir / "CARDS2.DAT");
    WriteBytes(dir / "CARDCAT.BMS", SettingsBytes("CARDS2.DAT"));
    for (const char* what : {"build", "check"}) {
        const Ran r = Run({"index", what});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err,
                  "cardcat-utility: You are using filename: CARDS2.DAT. Numbers may not be used in a filename.\n");
    }
    // The sample comes without index files, so any .NDX found here would have been made by the
    // refused build.
    for (const auto& e : fs::directory_iterator(dir.Path())) EXPECT_NE(e.path().extension(), ".NDX") << e.path();
}

TEST_F(UtilityCommands, TheCatalogOnADriveOfTheUserConfiguration) {
    fs::create_directories(dir / "config" / "cardcat");
    fs::create_directories(dir / "floppy");
    // This is the place that the XDG_CONFIG_HOME given by RunIn leads to. The line maps drive B:
    // to a folder beside the settings file.
    WriteText(dir / "config" / "cardcat" / "cardcat.ini", "[drives]\nB = " + (dir / "floppy").string() + "\n");
    for (const char* f : {"SAMPLE.DAT", "SAMPLE.DA2", "SAMPLE.DA3", "SAMPLE.MDR"})
        fs::rename(dir / f, dir / "floppy" / f);
    // The settings file stays in the catalog folder and only the catalog moves, so the program
    // must follow the drive letter from one to the other.
    WriteBytes(dir / "CARDCAT.BMS", SettingsBytes("B:SAMPLE.DAT"));
    const Ran r = Run({"index", "build"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // The message keeps the drive's name, while the file itself is looked for in the mapped folder
    // on the next line.
    EXPECT_NE(r.out.find("B:SAMPLE01.NDX"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "floppy" / "SAMPLE01.NDX"));
    EXPECT_EQ(Run({"index", "check"}).exit, 0);

    // Empties the configuration but leaves the catalog where it is. The same command now fails
    // because B: leads nowhere, and the message must say so.
    WriteText(dir / "config" / "cardcat" / "cardcat.ini", "");
    const Ran unmapped = Run({"index", "build"});
    EXPECT_EQ(unmapped.exit, 1);
    EXPECT_NE(unmapped.err.find("Drive B: is not set up in cardcat.ini."), std::string::npos) << unmapped.err;
}

// The names of the files in `folder`.
std::set<std::string> FilesIn(const fs::path& folder) {
    // A set is sorted, so the result can be compared with a written list whatever order the
    // directory gives.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST_F(UtilityCommands, AFolderWithoutTheCatalogIsRefusedAndNothingIsWritten) {
    TempDir empty;
    // The input file really exists, so the import is refused for want of a catalog and not for
    // want of its input.
    WriteText(empty / "in.csv", "NAME\r\nA\r\n");
    const std::vector<std::vector<std::string>> commands = {{"export", "out.csv"},
                                                            {"backup", "out.bak"},
                                                            {"duplicates"},
                                                            {"duplicates", "D.DOC"},
                                                            {"index", "check"},
                                                            {"index", "build"},
                                                            {"index", "on"},
                                                            {"index", "off"},
                                                            {"label", "2", "CLUB"},
                                                            {"import", "in.csv"},
                                                            {}};
    // The last row has no arguments at all, which starts the menu; it must refuse like the
    // commands do.
    for (const auto& args : commands) {
        const Ran r = RunIn(empty.Path(), args);
        EXPECT_EQ(r.exit, 1) << (args.empty() ? "menu" : args[0]);
        EXPECT_EQ(r.err.rfind("cardcat-utility: There is no catalog in " + empty.Path().string() +
                                  " (no CARDCAT.BMS, no CARDS.DAT); nothing was done.",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
        // Checked after each command, so the message names the one that left something. Even a
        // settings file made with default values would fail here.
        EXPECT_EQ(FilesIn(empty.Path()), std::set<std::string>{"in.csv"}) << (args.empty() ? "menu" : args[0]);
    }
    // A settings file that names a catalog that is not there.
    WriteBytes(empty / "CARDCAT.BMS", SettingsBytes("VINTAGE.DAT"));
    const auto settings = ReadBytes(empty / "CARDCAT.BMS");
    const Ran r = RunIn(empty.Path(), {"backup", "out.bak"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("The catalog VINTAGE.DAT that CARDCAT.BMS in"), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(empty.Path()), (std::set<std::string>{"CARDCAT.BMS", "in.csv"}));
    // The list of names above would not show a settings file rewritten in place, so its bytes are
    // compared too.
    EXPECT_EQ(ReadBytes(empty / "CARDCAT.BMS"), settings);
}

TEST_F(UtilityCommands, ImportMakesANewCatalogOnlyWhenAskedAndTakesItBackOnFailure) {
    TempDir empty;
    // The quote is never closed, so the input fails while it is read. By then --new may have made
    // catalog files, and these have to be gone again.
    WriteText(empty / "bad.csv", "NAME\r\n\"open quote\r\n");
    Ran r = RunIn(empty.Path(), {"import", "bad.csv", "--new", "INVESTOR"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(FilesIn(empty.Path()), std::set<std::string>{"bad.csv"});
    // The other way to fail: the input cannot be opened at all. The folder must look the same as
    // after the unreadable input.
    r = RunIn(empty.Path(), {"import", "missing.csv", "--new", "INVESTOR"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(FilesIn(empty.Path()), std::set<std::string>{"bad.csv"});

    WriteText(empty / "in.csv", "NAME,COMPANY\r\nJOSE,TOPPS\r\n");
    // Uses the other spelling on purpose: the value after an equals sign, and the level in small
    // letters.
    r = RunIn(empty.Path(), {"import", "in.csv", "--new=investor"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("Made the new INVESTOR catalog CARDS.DAT."), std::string::npos) << r.out;
    // One imported row is one record of the main file, so the new catalog holds that entry and no
    // blank or sample one.
    EXPECT_EQ(fs::file_size(empty / "CARDS.DAT"), MainPartSize);
    RecordingSink sink;
    // Master() only reads the sample in `dir`, so the new catalog's master file is opened here by
    // hand, in the same way.
    PathResolver paths(empty.Path());
    RecordFile mdr(sink, paths);
    mdr.Open("CARDS.MDR", MasterRecordSize);
    MasterData m;
    LoadMaster(mdr, m);
    EXPECT_EQ(m.LevelCode, LevelCodeInvestor);
    EXPECT_EQ(m.LastEntryNumber, 1);

    // Once it is there, --new is refused and the catalog stays as it is.
    const auto catalog = ReadBytes(empty / "CARDS.DAT");
    r = RunIn(empty.Path(), {"import", "in.csv", "--new", "DETAIL"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("exists already; leave out --new"), std::string::npos) << r.err;
    // DETAIL differs from the level in use, so a run that made the catalog anew, or added the row
    // a second time, would change something.
    EXPECT_EQ(ReadBytes(empty / "CARDS.DAT"), catalog);
}

TEST_F(UtilityCommands, ARestoreMakesTheCatalogOfAnEmptyFolder) {
    // The backup goes to `outputs` by its full path, since the restore below runs in another
    // folder and must find the same file.
    ASSERT_EQ(Run({"backup", (outputs / "a.bak").string()}).exit, 0);
    TempDir empty;
    // --yes is needed because the input is /dev/null and no question could be answered.
    const Ran r = RunIn(empty.Path(), {"restore", (outputs / "a.bak").string(), "--yes"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.find("replaced"), std::string::npos) << r.out;  // nothing was there to replace
    // The empty folder has no settings to name a catalog, so the name SAMPLE can only come from
    // the backup.
    EXPECT_EQ(ReadBytes(empty / "SAMPLE.DAT"), ReadBytes(dir / "SAMPLE.DAT"));
}

TEST_F(UtilityCommands, TheFolderOptionNamesTheCatalogFolder) {
    TempDir elsewhere;
    // Three spellings: the short option, the long one with a separate value, and the long one with
    // an equals sign after the command.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-C", dir.Path().string(), "export", "a.csv"},
                                                 {"--folder", dir.Path().string(), "export", "b.csv"},
                                                 {"export", "c.csv", "--folder=" + dir.Path().string()}}) {
        const Ran r = RunIn(elsewhere.Path(), args);
        EXPECT_EQ(r.exit, 0) << r.err;
    }
    // Relative file names are the catalog folder's.
    for (const char* f : {"a.csv", "b.csv", "c.csv"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
    // The folder the program was started in gets nothing, neither the exports nor any file of its
    // own.
    EXPECT_TRUE(FilesIn(elsewhere.Path()).empty());
    const Ran missing = RunIn(elsewhere.Path(), {"-C", (elsewhere / "none").string(), "index", "on"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_NE(missing.err.find("none: No such file or directory"), std::string::npos) << missing.err;
}

TEST_F(UtilityCommands, AFileThatExistsIsReplacedOnlyWithForceAndTheCatalogsOwnNever) {
    struct Case {
        std::vector<std::string> args;  // FILE is "out"
    } cases[] = {{{"export", "out"}}, {{"backup", "out"}}, {{"duplicates", "out"}}};
    for (const Case& c : cases) {
        WriteText(dir / "out", "kept");
        Ran r = Run(c.args);
        // An existing file is a refusal, status 1, and not a usage mistake: the command was well
        // formed.
        EXPECT_EQ(r.exit, 1) << c.args[0];
        EXPECT_EQ(r.err,
                  "cardcat-utility: out exists already; give --force to replace it, or another name. "
                  "Nothing was written.\n");
        // Reading the file back proves that it was not emptied before the refusal, which the
        // message alone could not show.
        EXPECT_EQ(ReadString(dir / "out"), "kept");
        std::vector<std::string> forced = c.args;
        forced.push_back("--force");
        r = Run(forced);
        EXPECT_EQ(r.exit, 0) << c.args[0] << r.err;
        // Only the change is tested, as the three commands write different contents.
        EXPECT_NE(ReadString(dir / "out"), "kept") << c.args[0];
    }
    // Without a build SAMPLE02.NDX would not exist, and the loop below is meant to meet a real
    // index file.
    ASSERT_EQ(Run({"index", "build"}).exit, 0);
    const auto before = Snapshot(dir.Path());
    // The last name is written with ./ in front: a catalog file must be recognised by where it
    // leads, not by its spelling.
    for (const char* own : {"SAMPLE.DAT", "SAMPLE.DA2", "SAMPLE.MDR", "CARDCAT.BMS", "SAMPLE02.NDX", "./SAMPLE.DA3"}) {
        for (const char* command : {"export", "backup", "duplicates"}) {
            const Ran r = Run({command, own, "--force"});
            EXPECT_EQ(r.exit, 1) << command << " " << own;
            EXPECT_NE(r.err.find("one of the catalog's own files"), std::string::npos) << r.err;
        }
    }
    // One comparison covers all 18 runs, names and bytes alike, so a forced write to any file in
    // the folder would be seen.
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST_F(UtilityCommands, UsageMistakesAreSaidInOneLineAndChangeNothing) {
    const auto before = Snapshot(dir.Path());
    const std::string tryHelp = "Try 'cardcat-utility --help' for more information.\n";
    // Each row pairs the arguments with the middle of the expected message. The program's name and
    // the hint about --help are added in the loop.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"export"}, "export: missing FILE.csv"},
        {{"import"}, "import: missing FILE.csv"},
        {{"backup"}, "backup: missing FILE"},
        {{"restore"}, "restore: missing FILE"},
        {{"label"}, "label: missing N"},
        {{"label", "2"}, "label: missing TEXT (or --default)"},
        {{"label", "2", "--defaultx"}, "label: unknown option '--defaultx'"},
        {{"label", "2", "X", "--default"}, "label: TEXT or --default, not both"},
        {{"export", "a.csv", "b.csv"}, "export: too many arguments ('b.csv')"},
        {{"export", "a.csv", "--force=yes"}, "export: --force takes no value"},
        {{"export", "a.csv", "--force", "--force"}, "export: --force is given twice"},
        {{"import", "a.csv", "--new"}, "import: --new needs its LEVEL"},
        {{"import", "a.csv", "--new", "GOLD"}, "import: --new takes COLLECTOR, INVESTOR or DETAIL, not 'GOLD'"},
        {{"index"}, "index: missing one of build, on, off, check"},
        {{"index", "rebuild"}, "unknown command 'index rebuild' (index: build, on, off, check)"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"-C"}, "-C needs its DIR"},
        {{"restore", "-"}, "restore: a restore from standard input cannot ask; give --yes"},
    };
    for (const auto& [args, line] : cases) {
        const Ran r = Run(args);
        EXPECT_EQ(r.exit, 2) << line;
        // Compared as a whole, so a second message or a missing hint also fails.
        EXPECT_EQ(r.err, "cardcat-utility: " + line + "\n" + tryHelp);
        EXPECT_EQ(r.out, "");
    }
    // Must stand before the label command below, which does change the master file.
    EXPECT_EQ(Snapshot(dir.Path()), before);

    // "--" makes the rest operands: a label that starts with "-".
    const Ran dash = Run({"label", "2", "--", "-AB-"});
    EXPECT_EQ(dash.exit, 0) << dash.err;
    EXPECT_EQ(Master().labels.text[2], "-AB-");

    for (const char* v : {"--version", "-V"}) {
        const Ran r = Run({v});
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.out.rfind("cardcat-utility ", 0), 0u) << v;
    }
    const Ran help = Run({"--help"});
    EXPECT_EQ(help.exit, 0);
    std::istringstream lines(help.out);
    int count = 0;
    // Counts bytes, which are columns as long as the help is plain ASCII. At most 79 keeps a line
    // from wrapping on a terminal of 80 columns.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_GT(count, 20);
}

TEST_F(UtilityCommands, CommandsThatReadTheCatalogWriteNoneOfItsFiles) {
    ASSERT_EQ(Run({"index", "build"}).exit, 0);
    // A hand-off marker left in the settings file, and no master file: the
    // commands neither clear the one nor make the other.
    WriteBytes(dir / "CARDCAT.BMS", SettingsBytes("SAMPLE.DAT", 0, HandOffMarker));
    fs::remove(dir / "SAMPLE.MDR");
    const auto before = Snapshot(dir.Path());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", (outputs / "a.csv").string()},
                                                 {"backup", (outputs / "a.bak").string()},
                                                 {"duplicates"},
                                                 {"index", "check"}}) {
        const Ran r = Run(args);
        // Only a usage mistake is ruled out. The test is about the files, so a command may also
        // report a problem, as with the missing master file.
        EXPECT_NE(r.exit, 2) << args[0] << r.err;
        // The export and the backup write to `outputs`, so nothing at all may differ in the
        // catalog folder. It is compared after each command to name the culprit.
        EXPECT_EQ(Snapshot(dir.Path()), before) << args[0];
    }
}

// A catalog on a folder that may only be read (read-only media, another
// user's folder) can still have its index files checked.
TEST_F(UtilityCommands, TheIndexIsCheckedInAFolderThatMayOnlyBeRead) {
    ASSERT_EQ(Run({"index", "build"}).exit, 0);
    const auto before = Snapshot(dir.Path());
    std::string runner;
    // Permission bits do not stop root, so as root the test would prove nothing without giving up
    // those rights first.
    if (::geteuid() == 0) {
        // Root may write anywhere: the check runs as nobody, who may only read.
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root and setpriv is not installed";
        runner = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // The folder and its files are opened for reading by others; without that the check would
        // fail for user 65534 before it reached the index.
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        // The run's configuration path lies in this folder, so the other user must be able to get
        // in.
        fs::permissions(outputs.Path(), fs::perms::all);
        for (const auto& e : fs::directory_iterator(dir.Path()))
            fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
    } else {
        // Without the write right on the folder no file can be made, renamed or removed in it, so
        // a check that needs a temporary or lock file there would fail.
        fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string out = (outputs / "check.txt").string();
    // Goes through the shell instead of Run, because the program may have to be started by another
    // one. `runner` is empty for an ordinary user, and the command then starts the program
    // directly.
    const int status =
        std::system(("cd '" + dir.Path().string() + "' && XDG_CONFIG_HOME='" + (outputs / "config").string() + "' " +
                     runner + CARDCAT_UTILITY_PATH + " index check >'" + out + "' 2>&1")
                        .c_str());
    // Comes before any expectation, so the folder can be written again and emptied at the end even
    // if the check failed.
    fs::permissions(dir.Path(), fs::perms::owner_all);
    const std::string said = ReadString(out);
    // WEXITSTATUS has a meaning only after WIFEXITED. On failure the text printed is what the
    // program said, both streams together.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_NE(said.find("The index files agree with the catalog"), std::string::npos) << said;
    // A snapshot holds names and bytes, so the permissions changed above do not count as a
    // difference.
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST_F(UtilityCommands, AnotherCatalogWithTheSameIndexFilesIsNamedInAWarning) {
    Ran r = Run({"index", "build"});
    // The first build has no neighbour and must be silent, which shows that the warning below
    // comes from the added files.
    EXPECT_EQ(r.err, "");
    // SAMPLES.DAT maps to SAMPLE01..03 as SAMPLE.DAT does; SAMPL.DAT does not.
    WriteText(dir / "SAMPLES.DAT", "");
    // The name is cut to six letters before the two digits: SAMPLES gives SAMPLE01, while SAMPL
    // has only five letters and gives SAMPL01. Empty files are enough, as the names alone decide.
    WriteText(dir / "SAMPL.DAT", "");
    r = Run({"index", "build"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err,
              "cardcat-utility: warning: SAMPLES.DAT uses the same index files (SAMPLE01.NDX to SAMPLE03.NDX) as "
              "SAMPLE.DAT; this build replaces that catalog's index.\n");
    r = Run({"index", "on"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.err.find("warning: SAMPLES.DAT uses the same index files (SAMPLE01.NDX to SAMPLE03.NDX)"),
              std::string::npos)
        << r.err;
    // Switching off uses no index files, so it gives no warning although SAMPLES.DAT is still
    // there.
    EXPECT_EQ(Run({"index", "off"}).err, "");
}

}  // namespace
}  // namespace cardcat::test

namespace cardcat::test {
namespace {

TEST_F(UtilityCommands, BesideAnOpenCatalogTheWritingCommandsRefuseAndTheReadingOnesWork) {
    ASSERT_EQ(Run({"index", "build"}).exit, 0);
    WriteBytes(dir / "NEW.csv", {});
    WriteText(dir / "PRICES.csv", "ENTRY,VALUE\r\n1,5\r\n");
    // The inputs and this backup are made before the lock is taken, so each writing command below
    // has what it needs and only the lock can stop it.
    ASSERT_EQ(Run({"backup", "SAVED.BAK"}).exit, 0);
    const auto dat = ReadBytes(dir / "SAMPLE.DAT");
    const auto ndx = ReadBytes(dir / "SAMPLE01.NDX");
    const auto bms = ReadBytes(dir / "CARDCAT.BMS");
    const auto mdr = ReadBytes(dir / "SAMPLE.MDR");

    CatalogLock open;  // the catalog program, with the catalog open
    // The test itself holds the lock and each command runs in another process, just as two
    // programs would meet. If it is not taken, the rest of the test means nothing, hence ASSERT.
    ASSERT_EQ(open.Take(dir / "SAMPLE.DAT"), CatalogLock::Taken);
    const std::vector<std::vector<std::string>> writing{
        {"index", "build"},        {"index", "on"},       {"index", "off"},
        {"label", "2", "CLUB"},    {"import", "NEW.csv"}, {"restore", "SAVED.BAK", "--yes"},
        {"revalue", "PRICES.csv"},
    };
    for (const auto& args : writing) {
        const Ran r = Run(args);
        EXPECT_EQ(r.exit, 1) << args[0];
        // The full text is compared, so a command refused for some other reason, such as the empty
        // NEW.csv, does not pass.
        EXPECT_EQ(r.err,
                  "cardcat-utility: SAMPLE.DAT is open in another program: leave it there first, then try again.\n")
            << args[0];
    }
    // Together these four files cover what the refused commands would change: the entries, an
    // index file, the switch and the labels.
    EXPECT_EQ(ReadBytes(dir / "SAMPLE.DAT"), dat);
    EXPECT_EQ(ReadBytes(dir / "SAMPLE01.NDX"), ndx);
    EXPECT_EQ(ReadBytes(dir / "CARDCAT.BMS"), bms);
    EXPECT_EQ(ReadBytes(dir / "SAMPLE.MDR"), mdr);

    // The export and the backup write new files in the very same folder. That is allowed, as they
    // only read the catalog.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"index", "check"}, {"export", "OUT.csv"}, {"backup", "OTHER.BAK"}, {"duplicates"}, {"stats"}}) {
        const Ran r = Run(args);
        EXPECT_EQ(r.exit, 0) << args[0] << r.err;
    }

    // Once the catalog program has left, the same commands work.
    open.Release();
    // Shows that the refusals came from the lock and that none of the refused commands left
    // anything in the way.
    EXPECT_EQ(Run({"index", "build"}).exit, 0);
    EXPECT_EQ(Run({"label", "2", "CLUB"}).exit, 0);
}

}  // namespace
}  // namespace cardcat::test
