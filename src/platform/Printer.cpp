#include "platform/Printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace cardcat {

namespace {

std::string WithLineEnd(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line += "\r\n";
    return line;
}

// What a printer device's failure means to the user.
int DeviceError(int osError) { return osError == ENOSPC ? err::OutOfPaper : err::DeviceFault; }

bool IsExecutableFile(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// An unnamed file in the temporary folder, gone when closed; -1 on failure.
int OpenSpoolFile() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = (tmp && *tmp) ? tmp : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string tmpl = dir + "/cardcat-print-XXXXXX";
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(tmpl.c_str());
    return fd;
}

// Writes all of `line` from `done` on; `done` follows what reached the file,
// so a retry goes on with the first byte that did not. 0 or an errno.
int WriteFrom(int fd, const std::string& line, size_t& done) {
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::vector<std::string> SplitOnSpaces(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        const size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

}  // namespace

// ------------------------------------------------------------ DevicePrinter

DevicePrinter::DevicePrinter(std::filesystem::path device, ErrorSink& sink, FaultPlan* faults)
    : device_(std::move(device)), sink_(sink), faults_(faults) {}

DevicePrinter::~DevicePrinter() {
    if (fd_ >= 0) ::close(fd_);
}

void DevicePrinter::PrintLine(std::string_view text) {
    const std::string line = WithLineEnd(text);
    size_t done = 0;
    bool injected = false;
    for (;;) {
        int e = 0;
        if (fd_ < 0) {
            // O_NOCTTY: a terminal named as the device must not become ours.
            fd_ = ::open(device_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd_ < 0) e = err::DeviceFault;
        }
        if (!e && faults_ && !injected) {
            injected = true;
            e = faults_->OnWrite();
        }
        if (!e) {
            const int os = WriteFrom(fd_, line, done);
            if (os == 0) return;
            e = DeviceError(os);
        }
        try {
            sink_.Report(e);
        } catch (...) {
            EndJob();
            throw;
        }
    }
}

void DevicePrinter::EndJob() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ----------------------------------------------------------- CommandPrinter

CommandPrinter::CommandPrinter(std::vector<std::string> argv, std::string searchPath, std::filesystem::path baseDir,
                               ErrorSink& sink)
    : argv_(std::move(argv)), searchPath_(std::move(searchPath)), baseDir_(std::move(baseDir)), sink_(sink) {}

CommandPrinter::~CommandPrinter() { DropRun(); }

void CommandPrinter::DropRun() {
    if (spool_ >= 0) ::close(spool_);
    spool_ = -1;
}

// Finds the command and opens the spool file: 0 or a program error number.
int CommandPrinter::StartRun() {
    if (argv_.empty()) return err::DeviceFault;
    const std::string& name = argv_.front();
    program_.clear();
    if (name.find('/') != std::string::npos) {
        std::filesystem::path p(name);
        if (p.is_relative()) p = baseDir_ / p;
        if (IsExecutableFile(p)) program_ = p;
    } else {
        size_t i = 0;
        while (program_.empty() && i <= searchPath_.size()) {
            const size_t colon = std::min(searchPath_.find(':', i), searchPath_.size());
            const std::string dir = searchPath_.substr(i, colon - i);
            i = colon + 1;
            if (dir.empty()) continue;  // an empty entry would mean the catalog folder: never
            const std::filesystem::path p = std::filesystem::path(dir) / name;
            if (IsExecutableFile(p)) program_ = p;
        }
    }
    if (program_.empty()) return err::DeviceFault;
    spool_ = OpenSpoolFile();
    if (spool_ < 0) return MapOsError(errno);
    return 0;
}

void CommandPrinter::PrintLine(std::string_view text) {
    const std::string line = WithLineEnd(text);
    size_t done = 0;
    for (;;) {
        int e = spool_ < 0 ? StartRun() : 0;
        if (!e) {
            const int os = WriteFrom(spool_, line, done);
            if (os == 0) return;
            e = MapOsError(os);  // the temporary folder's disk, not the printer
        }
        try {
            sink_.Report(e);
        } catch (...) {
            DropRun();
            throw;
        }
    }
}

// Runs the command once on the whole run: 0, or 25 when it cannot be started
// or does not end with status 0.
int CommandPrinter::HandOver() {
    if (::lseek(spool_, 0, SEEK_SET) < 0) return MapOsError(errno);
    std::vector<char*> args;
    for (std::string& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, spool_, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, baseDir_.c_str());  // the folder the program runs in
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, args.data(), ::environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return err::DeviceFault;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return err::DeviceFault;
    }
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : err::DeviceFault;
}

void CommandPrinter::EndJob() {
    if (spool_ < 0) return;
    for (;;) {
        // The command may have gone since the run started: look it up again.
        int e = IsExecutableFile(program_) ? HandOver() : err::DeviceFault;
        if (!e) break;
        try {
            sink_.Report(e);
        } catch (...) {
            DropRun();
            throw;
        }
    }
    DropRun();
}

// --------------------------------------------------------------- choosing

std::unique_ptr<Printer> MakeConfiguredPrinter(const std::string& device, const std::string& command,
                                               const std::filesystem::path& baseDir, const std::string& searchPath,
                                               ErrorSink& sink) {
    if (!device.empty()) {
        std::filesystem::path p(device);
        if (p.is_relative()) p = baseDir / p;
        return std::make_unique<DevicePrinter>(p, sink);
    }
    std::vector<std::string> argv = command.empty() ? std::vector<std::string>{"lp"} : SplitOnSpaces(command);
    return std::make_unique<CommandPrinter>(std::move(argv), searchPath, baseDir, sink);
}

// -------------------------------------------------------------- FakePrinter

void FakePrinter::PrintLine(std::string_view text) {
    open_ = true;
    current += WithLineEnd(text);
}

void FakePrinter::EndJob() {
    if (!open_) return;
    jobs.push_back(std::move(current));
    current.clear();
    open_ = false;
}

std::string FakePrinter::All() const {
    std::string all;
    for (const std::string& j : jobs) all += j;
    return all + current;
}

}  // namespace cardcat
