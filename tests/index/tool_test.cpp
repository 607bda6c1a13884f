// The cardcat-ndx tool, run as a user runs it.
#include <sstream>

#include "IndexTestSupport.h"

namespace cardcat::test {
namespace {

// Runs the index tool as separate commands through RunTool and checks the exit status, standard
// output and error text of each. Each fixture test starts with its own temporary folder, and the
// commands within a test build on the files that earlier ones left, so their order matters. Exit 0
// is success, 1 an operation that failed and 2 a command line that could not be understood.
// Reports go to standard output, while load counts and failures go to the error stream. One plain
// test skips the tool and calls the engine's path function directly.
class ToolTest : public ::testing::Test {
protected:
    TempDir dir;
    // The dump prints a key at its full stored length, filled with blanks, so 25 has to match the
    // --key-length given to create.
    std::string Pad25(const std::string& key) { return Pad(key, 25); }
};

TEST_F(ToolTest, CreateLoadDumpFindAddDeleteCheckInBothLayouts) {
    // Both layouts must give the same answers to the same commands. They share one folder, so each
    // needs its own file name, or the second create would be refused because the file exists.
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "NDX");
        const std::string file = dir / (compact ? "cardsx02.ndx" : "CARDSX01.NDX");
        std::vector<std::string> create = {"create", file, "--key-length", "25", "--expr", "NAME"};
        if (compact) create.push_back("--compact");
        ToolRun r = RunTool(dir, create);
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_NE(r.out.find("created " + file), std::string::npos) << r.out;

        // The input is unsorted and holds a carriage return before a line end, an empty line and
        // one key twice with different records. The empty line is skipped and the carriage return
        // does not spoil the number, which leaves four entries.
        r = RunTool(dir, {"load", file}, "BOB BAKER\t2\nALAN ADAMS\t1\r\n\nBOB BAKER\t3\nEARL EVANS\t7\n");
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_NE(r.err.find("added 4 entries"), std::string::npos) << r.err;

        r = RunTool(dir, {"dump", file});
        EXPECT_EQ(r.exit, 0) << r.err;
        // The dump comes out in key order, whatever the load order was. The two BOB BAKER entries
        // appear as 2, then 3, which is both their record order and the order they were loaded in.
        EXPECT_EQ(r.out, Pad25("ALAN ADAMS") + "\t1\n" + Pad25("BOB BAKER") + "\t2\n" + Pad25("BOB BAKER") + "\t3\n" +
                             Pad25("EARL EVANS") + "\t7\n");

        r = RunTool(dir, {"find", file, "BOB"});
        EXPECT_EQ(r.exit, 0) << r.err;
        // A prefix is enough to match, and only the first matching entry is printed, although
        // record 3 has the same key.
        EXPECT_EQ(r.out, Pad25("BOB BAKER") + "\t2\n");

        EXPECT_EQ(RunTool(dir, {"add", file, "CARL CLARK", "4"}).exit, 0);
        // Deletion takes the key together with the record number, so record 2 goes and the other
        // BOB BAKER, record 3, stays.
        EXPECT_EQ(RunTool(dir, {"delete", file, "BOB BAKER", "2"}).exit, 0);
        r = RunTool(dir, {"dump", file});
        EXPECT_EQ(r.out, Pad25("ALAN ADAMS") + "\t1\n" + Pad25("BOB BAKER") + "\t3\n" + Pad25("CARL CLARK") + "\t4\n" +
                             Pad25("EARL EVANS") + "\t7\n");

        r = RunTool(dir, {"check", file});
        EXPECT_EQ(r.exit, 0) << r.out;
        // Four loaded, one added and one deleted gives 4 again. So few entries fit one page, which
        // is then both root and leaf, hence one level.
        EXPECT_NE(r.out.find("4 entries, 1 level, 1 page in the tree, 0 problems"), std::string::npos) << r.out;
    }
}

TEST_F(ToolTest, BadArgumentsAndFailedOperationsSayWhyAndExitNonZero) {
    const std::string file = dir / "NAMES";
    ASSERT_EQ(RunTool(dir, {"create", file, "--key-length", "5"}).exit, 0);
    ASSERT_EQ(RunTool(dir, {"add", file, "ABC", "1"}).exit, 0);
    WriteBytes(dir / "JUNK.NDX", Bytes(1024, 0xAB));
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exit;
        std::string says;
    } cases[] = {
        {{}, "", 2, "usage: cardcat-ndx"},
        {{"frob", file}, "", 2, "unknown command 'frob'"},
        {{"dump"}, "", 2, "dump: missing FILE"},
        {{"add", file, "ABC"}, "", 2, "add: missing RECNO"},
        {{"find", file}, "", 2, "find: missing TEXT"},
        {{"dump", file, "x"}, "", 2, "dump: too many arguments ('x')"},
        {{"dump", "--all", file}, "", 2, "dump: unknown option '--all'"},
        {{"create"}, "", 2, "create: missing FILE"},
        {{"create", dir / "NEW"}, "", 2, "create: missing --key-length N"},
        {{"create", dir / "NEW", "--key-length", "abc"}, "", 2, "needs a positive whole number"},
        {{"create", dir / "NEW", "--key-length", "200"}, "", 1, "does not fit the NDX layout (2 to 96)"},
        {{"create", dir / "NEW", "--key-length", "5", "--compact", "--unique"}, "", 2, "no unique flag"},
        {{"create", dir / "NEW", "--key-length", "5", "--expr", std::string(101, 'E')}, "", 1, "at most 100 bytes"},
        {{"create", dir / "NEW", "--key-length", "5", "--colour"}, "", 2, "create: unknown option '--colour'"},
        {{"create", file, "--key-length", "5"}, "", 1, "exists; add --force"},
        {{"dump", dir / "MISSING"}, "", 1, "file not found (status 2)"},
        {{"check", dir / "JUNK.NDX"}, "", 1, "not an index file, or the index is damaged (status 120)"},
        {{"find", file, "TOOLONG"}, "", 1, "'TOOLONG' is longer than the key length 5"},
        {{"find", file, "ZZ"}, "", 1, "no key begins with 'ZZ'"},
        {{"add", file, "ABC", "x1"}, "", 2, "RECNO must be a whole number, not 'x1'"},
        {{"add", file, "ABC", "-1"}, "", 1, "record number out of range (status 113)"},
        {{"add", file, "TOOLONG", "1"}, "", 1, "longer than the key length 5"},
        {{"delete", file, "ABC", "77"}, "", 1, "no entry 'ABC' with record 77"},
        {{"load", file}, "ABC\t2\nNOTAB\n", 1, "line 2: expected KEY<TAB>RECNO"},
        {{"load", file}, "TOOLONG\t3\n", 1, "line 1: 'TOOLONG': key length wrong"},
    };
    for (const Case& c : cases) {
        const ToolRun r = RunTool(dir, c.args, c.input);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exit, c.exit) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << "\n" << r.err;
    }
    // A mistake in the command line is one line and where the help is.
    const ToolRun missing = RunTool(dir, {"dump"});
    // Compared whole, unlike the table above, so that an extra line of output would fail the test.
    EXPECT_EQ(missing.err, "cardcat-ndx: dump: missing FILE\nTry 'cardcat-ndx --help' for more information.\n");
    // The failed commands changed nothing but what the load added before its bad line.
    EXPECT_EQ(RunTool(dir, {"dump", file}).out, "ABC  \t1\nABC  \t2\n");
    // With --force the create that was refused above succeeds and replaces the index by an empty
    // one, so both ABC entries are gone.
    ASSERT_EQ(RunTool(dir, {"create", file, "--key-length", "5", "--force"}).exit, 0);
    EXPECT_EQ(RunTool(dir, {"dump", file}).out, "");
}

TEST_F(ToolTest, VersionHelpAndOperandsAfterTheDoubleDash) {
    for (const char* v : {"--version", "-V"}) {
        const ToolRun r = RunTool(dir, {v});
        EXPECT_EQ(r.exit, 0);
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the output begins with the name.
        EXPECT_EQ(r.out.rfind("cardcat-ndx ", 0), 0u) << r.out;
    }
    const ToolRun help = RunTool(dir, {"--help"});
    EXPECT_EQ(help.exit, 0);
    std::istringstream lines(help.out);
    // At most 79 characters keeps a help line from wrapping on an 80-column terminal.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    // A key that starts with "-", after "--".
    const std::string file = dir / "DASH";
    ASSERT_EQ(RunTool(dir, {"create", "--key-length", "4", "--", file}).exit, 0);
    ASSERT_EQ(RunTool(dir, {"add", "--", file, "-AB", "1"}).exit, 0);
    EXPECT_EQ(RunTool(dir, {"dump", file}).out, "-AB \t1\n");
    // Without the double dash the key is taken for an option, so the command ends with 2 and adds
    // nothing. Keys read from the load's input need no such guard, as the next run shows.
    EXPECT_EQ(RunTool(dir, {"add", file, "-AB", "2"}).exit, 2);
    // One entry is counted in the singular.
    EXPECT_EQ(RunTool(dir, {"load", file}, "-CD\t2\n").err, "added 1 entry\n");
}

TEST_F(ToolTest, OpensAndCreatesExactlyThePathGiven) {
    std::filesystem::create_directory(dir / "my cards");
    // An index the catalog program would name CARDSX01.NDX, renamed by the user.
    ASSERT_EQ(RunTool(dir, {"create", dir / "CARDSX01.NDX", "--key-length", "5"}).exit, 0);
    ASSERT_EQ(RunTool(dir, {"add", dir / "CARDSX01.NDX", "ABC", "1"}).exit, 0);
    const std::string renamed = dir / "my cards/cards x01.ndx";
    // The rename happens outside the tool, so the dump works only if the index can be opened under
    // a name that it was not created with.
    std::filesystem::rename(dir / "CARDSX01.NDX", renamed);
    ToolRun r = RunTool(dir, {"dump", renamed});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "ABC  \t1\n");

    // Created where it is named, as it is named, and found there again.
    const std::string fresh = dir / "my cards/new index";
    r = RunTool(dir, {"create", fresh, "--key-length", "8", "--compact"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(fresh));
    // This is what the catalog's naming rule would make of "new index": upper case, blank removed,
    // extension added. The tool must not apply that rule.
    EXPECT_FALSE(std::filesystem::exists(dir / "my cards/NEWINDEX.NDX"));
    EXPECT_EQ(RunTool(dir, {"add", fresh, "T206", "9"}).exit, 0);
    EXPECT_EQ(RunTool(dir, {"find", fresh, "T2"}).out, "T206    \t9\n");
    EXPECT_EQ(RunTool(dir, {"check", fresh}).exit, 0);
    // Without its extension the name is another file.
    EXPECT_NE(RunTool(dir, {"dump", dir / "my cards/cards x01"}).err.find("file not found (status 2)"),
              std::string::npos);
}

TEST(IndexPathRule, TheProgramsNamesFollowTheRuleAndAToolsPathsStayAsGiven) {
    struct Case {
        std::string name;
        IndexPath rule;
        int status;
        std::string path;
    };
    // NameRule rewrites only the last part of the path: "my folder/cards x01" keeps its folder as
    // typed and ends in CARDSX01.NDX. AsGiven copies the path, but an empty one or one with a zero
    // byte gives status 102 and an empty result. The explicit length 3 is needed, or the string
    // would end at the zero byte and be the valid name "a".
    const Case cases[] = {
        {"my folder/cards x01", IndexPath::NameRule, 0, "my folder/CARDSX01.NDX"},
        {"B/cardsx02.ndx", IndexPath::NameRule, 0, "B/CARDSX02.NDX"},
        {"my folder/cards x01", IndexPath::AsGiven, 0, "my folder/cards x01"},
        {"/tmp/a b/c.ndx", IndexPath::AsGiven, 0, "/tmp/a b/c.ndx"},
        {"", IndexPath::AsGiven, 102, ""},
        {std::string("a\0b", 3), IndexPath::AsGiven, 102, ""},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that failed to set the status would be noticed.
        int status = -1;
        std::string path;
        IndexEngine::IndexFileName(status, c.name, path, c.rule);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
}

TEST_F(ToolTest, CheckPrintsEachProblemAndFails) {
    // Leaves [A B] [D C] under the root [B]: one leaf out of order.
    const std::vector<RawNode> nodes = {
        {{"A", "B"}, {1, 2}, {}},
        {{"D", "C"}, {3, 4}, {}},
        {{"B"}, {}, {1, 2}},
    };
    // The nodes become pages 1, 2 and 3, and the 3 passed here names the last as the root, whose
    // children are pages 1 and 2. Entries count from 0, so C after D is page 2 entry 1. That
    // single fault is reported twice, once within its page and once in the walk through the whole
    // tree.
    WriteBytes(dir / "BAD.NDX", BuildFile(RawLayout::Ndx(5), 3, nodes));
    const ToolRun r = RunTool(dir, {"check", dir / "BAD.NDX"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("page 2 entry 1: key is less than the key before it\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("page 2 entry 1: key is less than the entry before it in key order\n"), std::string::npos)
        << r.out;
    // Only leaf entries are counted: A, B, D and C make 4, and the B in the root is not a fifth.
    EXPECT_NE(r.out.find("4 entries, 2 levels, 3 pages in the tree, 2 problems"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace cardcat::test
