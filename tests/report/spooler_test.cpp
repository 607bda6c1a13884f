// Printing through a real spooler: a private CUPS scheduler of the test's own
// (its configuration, spool and socket in a temporary folder, stopped at the
// end) with a raw queue whose backend keeps every job's bytes in a file. The
// program prints with the system's `lp` pointed at it by CUPS_SERVER, and each
// job must hold exactly the bytes of the report, less the form feed at its
// very end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Printer.h"
#include "support/Flow.h"

extern char** environ;

namespace cardcat {
namespace {

using test::Flow;

bool OnPath(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// The scheduler, for one test.
class PrivateCups {
public:
    test::TempDir dir;
    std::filesystem::path out = dir / "out";
    std::string error;  // why it could not be started

    bool Start() {
        const std::filesystem::path d = dir.Path();
        for (const char* sub : {"etc", "spool", "spool/tmp", "cache", "log", "state", "out", "lib/backend"})
            std::filesystem::create_directories(d / sub);
        // The system's helpers, and a backend of our own.
        for (const char* sub : {"daemon", "filter", "notifier", "cgi-bin", "monitor", "driver"})
            std::filesystem::create_directory_symlink(std::filesystem::path("/usr/lib/cups") / sub, d / "lib" / sub);
        // keep:DIR writes each job to DIR/job-ID (mode 0700: it runs as root,
        // as the scheduler requires of a backend that is not world-readable).
        test::WriteText(d / "lib/backend/keep",
                        "#!/bin/sh\n"
                        "if [ $# -eq 0 ]; then echo 'direct keep \"Unknown\" \"Job keeper\"'; exit 0; fi\n"
                        "dir=${DEVICE_URI#keep:}\n"
                        "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi >\"$dir/job-$1.part\" &&\n"
                        "  mv \"$dir/job-$1.part\" \"$dir/job-$1\"\n");
        ::chmod((d / "lib/backend/keep").c_str(), 0700);
        test::WriteText(d / "etc/cupsd.conf", "Listen " + Socket() +
                                                  "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                                  "DefaultAuthType None\nDefaultEncryption Never\n"
                                                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                  "    Allow all\n  </Limit>\n</Policy>\n");
        const std::string s = d.string();
        test::WriteText(d / "etc/cups-files.conf",
                        "ServerRoot " + s + "/etc\nRequestRoot " + s + "/spool\nTempDir " + s + "/spool/tmp\n" +
                            "CacheDir " + s + "/cache\nStateDir " + s + "/state\nAccessLog " + s +
                            "/log/access_log\nErrorLog " + s + "/log/error_log\nPageLog " + s + "/log/page_log\n" +
                            "ServerBin " + s + "/lib\nDataDir /usr/share/cups\nSandboxing Relaxed\n");
        const std::string conf = s + "/etc/cupsd.conf", files = s + "/etc/cups-files.conf";
        std::vector<std::string> argv = {"cupsd", "-f", "-c", conf, "-s", files};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (s + "/log/stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int rc = ::posix_spawnp(&pid_, "cupsd", &actions, nullptr, args.data(), ::environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            error = "cupsd could not be started";
            return false;
        }
        ::setenv("CUPS_SERVER", Socket().c_str(), 1);
        ::unsetenv("PRINTER");
        ::unsetenv("LPDEST");
        for (int i = 0; i < 100 && !std::filesystem::exists(Socket()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Sh("lpstat -r | grep -q 'is running'") != 0) {
            error = "the scheduler did not answer: " + Log();
            return false;
        }
        if (Sh("lpadmin -p cards -E -v keep:" + out.string() + " -m raw >/dev/null 2>&1 && lpadmin -d cards") != 0) {
            error = "lpadmin could not add the queue: " + Log();
            return false;
        }
        return true;
    }

    ~PrivateCups() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::unsetenv("CUPS_SERVER");
    }

    std::string Socket() const { return (dir / "cups.sock").string(); }

    // The jobs the queue has printed, in order, once `count` are there (or
    // what there is after ten seconds).
    std::vector<std::string> Jobs(size_t count) const {
        std::vector<std::pair<int, std::filesystem::path>> files;
        for (int i = 0; i < 200; ++i) {
            files.clear();
            for (const auto& e : std::filesystem::directory_iterator(out)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("job-", 0) == 0 && name.find('.') == std::string::npos)
                    files.emplace_back(std::stoi(name.substr(4)), e.path());
            }
            if (files.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> jobs;
        for (const auto& [id, path] : files) {
            const std::vector<uint8_t> b = test::ReadBytes(path);
            jobs.emplace_back(b.begin(), b.end());
        }
        return jobs;
    }

private:
    static int Sh(const std::string& command) { return std::system(command.c_str()); }
    std::string Log() const {
        const std::vector<uint8_t> b = test::ReadBytes(dir / "log" / "error_log");
        return std::string(b.begin(), b.end()).substr(0, 2000);
    }
    pid_t pid_ = -1;
};

// Twelve entries named PLAYER, more than a COLLECTOR sheet takes (nine).
KeySeq PlayerEntries() {
    KeySeq keys = Script("1");
    for (int i = 1; i <= 12; ++i) keys.Add(Script("PLAYER " + std::to_string(i), key::F5));
    keys.Add(Script(key::Escape));
    return keys;
}

struct Report {
    const char* what;
    KeySeq keys;  // from the main menu
    size_t jobs;
};

TEST(RealSpooler, ContinuousAndSingleReportsArriveAsTheirBytesLessTheLastFormFeed) {
    if (::geteuid() != 0) GTEST_SKIP() << "the private scheduler runs its backend as root";
    if (!OnPath("cupsd") || !OnPath("lp") || !OnPath("lpadmin"))
        GTEST_SKIP() << "CUPS is not installed (scripts/setup.sh installs cups and cups-client)";
    const Report reports[] = {
        // The twelve players: CONTINUOUS is one job with a form feed inside;
        // SINGLE hands each sheet over before its new-sheet prompt.
        {"CONTINUOUS", Script("3", key::F2, "PLAYER", key::F6), 1},
        {"SINGLE", Script("3", key::F2, key::F2, "PLAYER", key::F6, "x"), 2},
    };
    for (const Report& r : reports) {
        PrivateCups cups;
        ASSERT_TRUE(cups.Start()) << cups.error;

        // The report as the program defines it, on the fake printer.
        Flow defined;
        defined.CopySample("collector");  // COLLECTOR level
        defined.Run(PlayerEntries());
        defined.Run(r.keys);
        ASSERT_EQ(defined.printer->jobs.size(), r.jobs) << r.what << defined.Dump();

        // The same through lp.
        Flow f;
        f.CopySample("collector");
        f.Run(PlayerEntries());
        f.app->printer = MakeConfiguredPrinter("", "", f.dir.Path(), "/usr/bin:/bin", f.app->trap);
        f.Run(r.keys);
        EXPECT_EQ(f.At(18, 48, 22), "NO OTHER MATCHES FOUND") << r.what << f.Dump();

        const std::vector<std::string> jobs = cups.Jobs(r.jobs);
        ASSERT_EQ(jobs.size(), r.jobs) << r.what;
        for (size_t i = 0; i < jobs.size(); ++i) {
            const std::string& bytes = defined.printer->jobs[i];
            ASSERT_GE(bytes.size(), 3u);
            ASSERT_EQ(bytes.substr(bytes.size() - 3), "\f\r\n") << r.what << ": each run ends on a form feed";
            EXPECT_EQ(jobs[i], bytes.substr(0, bytes.size() - 3)) << r.what << ", job " << i + 1;
        }
        EXPECT_EQ(jobs.front().rfind("LISTING OF CARDS THAT MATCH THE FOLLOWING:\r\n", 0), 0u) << r.what;
        EXPECT_NE(jobs.back().find("\r\nTOTAL VALUE: $"), std::string::npos) << r.what;
    }
}

}  // namespace
}  // namespace cardcat
