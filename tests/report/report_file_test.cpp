// The report file is created as a plain file of the user's: a symbolic link,
// FIFO or folder at the report name is refused at once (error 75, as any name
// that cannot be used) and what it names is left alone; the mode is the
// usual one less the umask.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::RecordingSink;
using test::TempDir;

struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

TEST(ReportFileCreation, ALinkFifoOrFolderAtTheNameIsRefusedWithoutWaiting) {
    TempDir dir, elsewhere;
    test::WriteText(elsewhere / "precious", "KEEP");
    std::filesystem::create_symlink(elsewhere / "precious", dir / "LINK.DOC");
    std::filesystem::create_symlink(elsewhere / "missing", dir / "DANGLING.DOC");
    ASSERT_EQ(::mkfifo((dir / "PIPE.DOC").c_str(), 0666), 0);
    std::filesystem::create_directory(dir / "FOLDER.DOC");
    std::vector<const char*> names = {"LINK.DOC", "DANGLING.DOC", "PIPE.DOC", "FOLDER.DOC"};
    // A device node (the null device's numbers) where the system lets us make one.
    if (::mknod((dir / "DEVICE.DOC").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) names.push_back("DEVICE.DOC");
    PathResolver paths(dir.Path());
    for (const char* name : names) {
        RecordingSink sink;  // the user is asked for another name
        TextFile report(sink, paths);
        EXPECT_ANY_THROW(report.Create(name)) << name;
        EXPECT_EQ(sink.numbers, std::vector<int>{err::PathFileAccess}) << name;
        EXPECT_FALSE(report.IsOpen()) << name;
    }
    const std::vector<uint8_t> kept = test::ReadBytes(elsewhere / "precious");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "KEEP") << "the link's target is not emptied";
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "missing")) << "nothing is created through a link";
}

TEST(ReportFileCreation, AFifoWithAReaderIsRefusedToo) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "PIPE.DOC").c_str(), 0666), 0);
    const int reader = ::open((dir / "PIPE.DOC").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    PathResolver paths(dir.Path());
    RecordingSink sink;
    TextFile report(sink, paths);
    EXPECT_ANY_THROW(report.Create("PIPE.DOC"));
    EXPECT_EQ(sink.numbers, std::vector<int>{err::PathFileAccess});
    ::close(reader);
}

TEST(ReportFileCreation, APlainFileIsEmptiedAndANewOneTakesTheUmasksMode) {
    for (const mode_t mask : {mode_t{077}, mode_t{002}}) {
        TempDir dir;
        PathResolver paths(dir.Path());
        RecordingSink sink;
        TextFile report(sink, paths);
        {
            Umask umask(mask);
            report.Create("NEW.DOC");
        }
        report.WriteLine("LINE");
        report.Close();
        struct stat st {};
        ASSERT_EQ(::stat((dir / "NEW.DOC").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;

        test::WriteText(dir / "OLD.DOC", "A LONGER REPORT OF BEFORE\r\n");
        report.Create("OLD.DOC");
        report.WriteLine("NEW");
        report.Close();
        const std::vector<uint8_t> b = test::ReadBytes(dir / "OLD.DOC");
        EXPECT_EQ(std::string(b.begin(), b.end()), "NEW\r\n");
        EXPECT_TRUE(sink.numbers.empty());
    }
}

}  // namespace
}  // namespace cardcat
