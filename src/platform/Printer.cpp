#include "platform/Printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/Cp437.h"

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

// The form-feed line as it reaches the printer.
constexpr std::string_view FormFeedBytes = "\f\r\n";

// The first line of `text` (UTF-8, as other programs write) as printable code
// page 437: characters it lacks and control characters become '?', tabs
// spaces; leading and trailing blanks go, and the line is cut to 79.
std::string PrintableLine(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size() && out.size() < 79) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b == '\n' || b == '\r') {
            if (!out.empty()) break;  // the first line that says something
            ++i;
            continue;
        }
        char32_t ch = b;
        size_t len = 1;
        if (b >= 0x80) {
            len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            ch = len == 4 ? b & 0x07 : len == 3 ? b & 0x0F : b & 0x1F;
            bool ok = len > 0 && i + len <= text.size();
            for (size_t k = 1; ok && k < len; ++k) {
                const auto c = static_cast<uint8_t>(text[i + k]);
                ok = (c & 0xC0) == 0x80;
                ch = (ch << 6) | (c & 0x3F);
            }
            if (!ok) {
                ch = U'?';
                len = 1;
            }
        }
        i += len;
        if (ch == U'\t') ch = U' ';
        if (ch < 32 || ch == 127) ch = U'?';
        if (ch < 128) {
            if (ch != U' ' || !out.empty()) out += static_cast<char>(ch);
            continue;
        }
        const std::optional<uint8_t> c = cp437::FromUnicode(ch);
        out += c && *c >= 128 && *c != 255 ? static_cast<char>(*c) : '?';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string SystemError(const std::string& what, int osError) {
    return PrintableLine(what + ": " + std::strerror(osError));
}

// The first line of the error output kept in `fd`, or empty.
std::string FirstLineOf(int fd) {
    char buf[512];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? PrintableLine(std::string_view(buf, static_cast<size_t>(n))) : std::string();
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
            if (fd_ < 0) {
                e = err::DeviceFault;
                failure_ = SystemError(device_.string(), errno);
            }
        }
        if (!e && faults_ && !injected) {
            injected = true;
            e = faults_->OnWrite();
        }
        if (!e) {
            const int os = WriteFrom(fd_, line, done);
            if (os == 0) return;
            e = DeviceError(os);
            failure_ = SystemError(device_.string(), os);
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
    endsWithFormFeed_ = false;
}

// The command as the user knows it: its file name, without the folder.
std::string CommandPrinter::Name() const {
    if (argv_.empty()) return "printer command";
    const std::string name = std::filesystem::path(argv_.front()).filename().string();
    return name.empty() ? argv_.front() : name;
}

// Finds the command and opens the spool file: 0 or a program error number.
int CommandPrinter::StartRun() {
    failure_.clear();
    if (argv_.empty()) {
        failure_ = "No printer command is set.";
        return err::DeviceFault;
    }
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
    if (program_.empty()) {
        failure_ = PrintableLine(name + ": command not found");
        return err::DeviceFault;
    }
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
            if (os == 0) {
                endsWithFormFeed_ = line == FormFeedBytes;
                return;
            }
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

namespace {

// What HandOver answers when the user gave up on the command.
constexpr int GivenUp = -1;

// Stops the command's process group and collects the command.
void StopGroup(pid_t pid) {
    ::kill(-pid, SIGTERM);
    ::kill(-pid, SIGCONT);  // one stopped by the terminal (it read from it) must see the SIGTERM
    int status = 0;
    for (int i = 0; i < 100; ++i) {  // a second to go quietly
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            ::kill(-pid, SIGKILL);  // whatever it left behind in its group
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

// Runs the command once on the whole run: 0, 25 when it cannot be started or
// does not end with status 0, or GivenUp.
int CommandPrinter::HandOver() {
    failure_.clear();
    if (::lseek(spool_, 0, SEEK_SET) < 0) return MapOsError(errno);
    const int errors = OpenSpoolFile();  // the command's error output
    std::vector<char*> args;
    for (std::string& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, spool_, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errors >= 0)
        posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, baseDir_.c_str());  // the folder the program runs in
    // A group of its own: giving up stops whatever the command started, and
    // no key typed at the terminal reaches it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program_.c_str(), &actions, &attr, args.data(), ::environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (errors >= 0) ::close(errors);
        failure_ = SystemError(Name(), rc);
        return err::DeviceFault;
    }

    // Most commands take a job at once: look often at first, then every
    // 20 ms; after the grace time the user is told, and may give up.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto pause = std::chrono::microseconds(200);
    bool shown = false;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (wait_ && !shown && Clock::now() - start >= std::chrono::milliseconds(graceMs_)) {
            shown = true;
            wait_->Show(Name());
        }
        if (shown && wait_->GiveUp()) {
            StopGroup(pid);
            wait_->Hide();
            if (errors >= 0) ::close(errors);
            return GivenUp;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    if (shown) wait_->Hide();

    const bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        failure_ = errors >= 0 ? FirstLineOf(errors) : std::string();
        if (failure_.empty() && status != -1) {
            failure_ = WIFSIGNALED(status)
                           ? PrintableLine(Name() + " was stopped by signal " + std::to_string(WTERMSIG(status)))
                           : PrintableLine(Name() + " ended with status " + std::to_string(WEXITSTATUS(status)));
        }
    }
    if (errors >= 0) ::close(errors);
    return ok ? 0 : err::DeviceFault;
}

void CommandPrinter::EndJob() {
    if (spool_ < 0) return;
    if (endsWithFormFeed_) {
        // The page printer ends the job on a fresh sheet by itself.
        struct stat st {};
        if (::fstat(spool_, &st) == 0 && st.st_size >= static_cast<off_t>(FormFeedBytes.size()))
            (void)::ftruncate(spool_, st.st_size - static_cast<off_t>(FormFeedBytes.size()));
        endsWithFormFeed_ = false;
    }
    for (;;) {
        // The command may have gone since the run started: look it up again.
        int e = err::DeviceFault;
        if (IsExecutableFile(program_))
            e = HandOver();
        else
            failure_ = PrintableLine(Name() + ": command not found");
        if (e == 0 || e == GivenUp) break;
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

void FakePrinter::Fail(ErrorSink& sink, int error, int times, int after) {
    sink_ = &sink;
    error_ = error;
    failures_ = times;
    after_ = after;
}

void FakePrinter::PrintLine(std::string_view text) {
    if (after_ > 0) {
        --after_;
    } else {
        while (sink_ && error_ && failures_ != 0) {
            if (failures_ > 0) --failures_;
            try {
                sink_->Report(error_);
            } catch (...) {
                EndJob();
                throw;
            }
        }
    }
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
