/*
 * Drives a terminal program by running the tmux client once per operation. Spawn starts a process
 * and collects its output, Run adds the options that tie the call to this object's own server, and
 * the key, capture and format methods are built on Run. The constructor creates the session
 * "main", which the later pane commands name as their target, so nothing works on the pane until
 * it has succeeded. The waiting methods take a fresh look at the pane in a loop, and the
 * destructor ends the server and then removes its socket file.
 */
#include "Tmux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace cardcat::e2e {
namespace {

using Clock = std::chrono::steady_clock;
// The pause between two looks at the pane. Each look also starts a tmux process, so the real
// interval is longer.
constexpr auto PollInterval = std::chrono::milliseconds(10);

// The environment tmux itself runs with: ours, without the variables of a
// tmux the tests may be running in, and with a UTF-8 locale so that tmux
// reads and writes UTF-8.
std::vector<std::string> TmuxEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        // The "=" is part of each prefix, so just these exact names are dropped: "TMUX=" does not
        // match TMUX_TMPDIR, which is passed on.
        if (v.starts_with("TMUX=") || v.starts_with("TMUX_PANE=") || v.starts_with("LANG=") ||
            v.starts_with("LC_ALL=") || v.starts_with("LC_CTYPE="))
            continue;
        env.emplace_back(v);
    }
    // Added after the inherited values were left out, so neither name appears twice in the list.
    env.emplace_back("LANG=C.UTF-8");
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

// Runs a program and collects what it prints. The status is the exit status,
// or -1 when it could not run or did not exit normally.
struct Output {
    int status = -1;
    std::string out, err;
};

// Standard output and error go through two pipes that are read until both end, and then the child
// is reaped. The call blocks for as long as that takes. args must hold at least the program's
// name, which is looked up on PATH.
Output Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Output result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program; the copies made as
    // descriptors 1 and 2 do not carry the flag. A stray write end in a process that lives on
    // would keep the reader from seeing the end.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input the child cannot take input from the terminal the tests run in.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    // These arrays point into the strings of args and env, which must stay unchanged until the
    // spawn call returns. Both need a closing null pointer.
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends before reading, or read would never report the end
    // and the loop below would hang.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc == 0) {
        // Both pipes are watched together. Reading one to its end first could deadlock once the
        // child fills the other and blocks.
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open = 2;
        char buf[4096];
        while (open > 0) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not just POLLIN: a closed pipe may show as POLLHUP alone, and
                // the read that follows then returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // poll skips negative descriptors, so this retires the pipe. The descriptor
                    // itself is still held in outPipe or errPipe and is closed at the end.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        // A child ended by a signal has no exit status, so the result stays -1.
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
}

// The process id separates test programs running at once, and the atomic counter separates objects
// within one: process 4711 gets cardcat-e2e-4711-1, then cardcat-e2e-4711-2.
std::string UniqueSocketName() {
    static std::atomic<int> counter{0};
    return "cardcat-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool Tmux::Available() {
    // The static runs tmux once per process; later calls reuse the answer.
    static const bool available = Spawn({"tmux", "-V"}, TmuxEnvironment()).status == 0;
    return available;
}

bool Tmux::HasTerminfo(const std::string& name) {
    // An empty name must stop here, since name[0] is used below as a directory name.
    if (name.empty()) return false;
    const Output info = Spawn({"infocmp", name}, TmuxEnvironment());
    if (info.status == 0) return true;
    // A status above 0 other than 127 means infocmp ran and did not find the entry. Both -1 and
    // 127 can mean that it could not be started, so the directories are searched instead.
    if (info.status > 0 && info.status != 127) return false;
    // No infocmp: look where terminfo keeps its files.
    std::vector<std::string> dirs = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"};
    if (const char* home = std::getenv("HOME")) dirs.insert(dirs.begin(), std::string(home) + "/.terminfo");
    // Inserted last and so searched first, before the home directory and the system ones.
    if (const char* ti = std::getenv("TERMINFO")) dirs.insert(dirs.begin(), ti);
    // Entries lie in a subdirectory named by their first letter, as in
    // /usr/share/terminfo/t/tmux-256color.
    for (const std::string& d : dirs)
        if (FileExists(d + "/" + name[0] + "/" + name)) return true;
    return false;
}

std::string Tmux::DefaultTerm() {
    static const std::string term = HasTerminfo("tmux-256color") ? "tmux-256color" : "screen-256color";
    return term;
}

Tmux::Tmux(const std::string& command, TmuxOptions options) : socket_(UniqueSocketName()), height_(options.height) {
    const std::string term = options.term.empty() ? DefaultTerm() : options.term;
    std::string workdir = options.workdir;
    if (workdir.empty()) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) workdir = cwd;
    }
    // One invocation sets the server up before the pane exists: the pane
    // stays when the command ends (without tmux's "Pane is dead" line, which
    // would scroll the screen), there is no status line to take a row, and
    // the shell and TERM are fixed.
    std::vector<std::string> args = {
        "start-server",
        ";",
        "set-option",
        "-g",
        "remain-on-exit",
        "on",
        ";",
        "set-option",
        "-gq",
        "remain-on-exit-format",
        "",
        ";",
        "set-option",
        "-g",
        "status",
        "off",
        ";",
        "set-option",
        "-g",
        "default-terminal",
        term,
        ";",
        "set-option",
        "-g",
        "default-shell",
        "/bin/sh",
        ";",
        "new-session",
        "-d",
        "-s",
        "main",
        "-x",
        std::to_string(options.width),
        "-y",
        std::to_string(options.height),
        "-c",
        workdir,
        "-e",
        "LANG=" + options.locale,
        "-e",
        "LC_ALL=" + options.locale,
    };
    // Each pair becomes an -e option of new-session, so it has to come before the command, which
    // ends the options.
    for (const auto& [name, value] : options.env) {
        args.push_back("-e");
        args.push_back(name + "=" + value);
    }
    args.push_back(command);
    // No shell reads this list, so the ";" elements need no quoting: tmux itself takes them as
    // separators between its commands.
    const Result r = Run(args);
    running_ = r.status == 0;
    if (!running_) {
        error_ = "tmux did not start (status " + std::to_string(r.status) + "): " + r.err;
        return;
    }
    // Asked for now because the destructor needs the path after the server is gone. If the start
    // failed it stays empty and nothing is unlinked.
    socketPath_ = Display("#{socket_path}");
}

// tmux leaves its socket file behind when the server is killed.
Tmux::~Tmux() {
    Run({"kill-server"});
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
}

// The added options belong to tmux itself and must precede the command name. A failure shows in
// the returned status and error text; nothing is thrown.
Tmux::Result Tmux::Run(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
    full.insert(full.end(), args.begin(), args.end());
    const Output o = Spawn(full, TmuxEnvironment());
    return Result{o.status, o.out, o.err};
}

void Tmux::SendKeys(std::initializer_list<std::string_view> keys) {
    SendKeys(std::vector<std::string>(keys.begin(), keys.end()));
}

void Tmux::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
}

// With -l the text "Enter" is typed as five letters, where SendKeys would press the key.
void Tmux::SendText(std::string_view text) { Run({"send-keys", "-t", "main", "-l", std::string(text)}); }

Tmux::Lines Tmux::Capture() const { return CaptureLines(false); }

Tmux::Lines Tmux::CaptureCodes() const { return CaptureLines(true); }

Tmux::Lines Tmux::CaptureLines(bool codes) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "main"};
    if (codes) args.push_back("-e");
    const Result r = Run(args);
    Lines lines;
    // Splits at newlines without adding an empty row after the last one: "a\n\nb\n" gives "a", ""
    // and "b".
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(r.out.substr(start));
            break;
        }
        lines.push_back(r.out.substr(start, end - start));
        start = end + 1;
    }
    for (std::string& line : lines)
        while (!line.empty() && line.back() == ' ') line.pop_back();
    // Fills up with empty rows or cuts to the pane's height. Even a capture that failed yields
    // height_ rows, so a predicate can index a row within the height without checking the size.
    lines.resize(static_cast<size_t>(height_));
    return lines;
}

// Takes a new capture on each call, so two calls may see different states of the screen. A row
// number out of range gives an empty string.
std::string Tmux::Row(int n) const {
    const Lines lines = Capture();
    if (n < 1 || n > static_cast<int>(lines.size())) return {};
    return lines[static_cast<size_t>(n - 1)];
}

std::string Tmux::Screen() const {
    std::string all;
    int n = 0;
    for (const std::string& line : Capture()) {
        const std::string number = std::to_string(++n);
        // Right-aligns the number in three columns, as in "  7|" and " 25|". The min keeps the
        // unsigned subtraction from wrapping when a number has four digits.
        all += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "|" + line + "\n";
    }
    return all;
}

// The text must lie within one row; a match is not found across a row's end.
bool Tmux::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
    return WaitFor(
        [text](const Lines& lines) {
            for (const std::string& line : lines)
                if (line.find(text) != std::string::npos) return true;
            return false;
        },
        timeout);
}

bool Tmux::WaitFor(const std::function<bool(const Lines&)>& pred, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so the pane is looked at least once even with a timeout of
        // zero.
        if (pred(Capture())) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

bool Tmux::WaitForRow(int n, std::string_view text, std::chrono::milliseconds timeout) {
    return WaitFor(
        [n, text](const Lines& lines) {
            // Captured rows have lost their trailing spaces, so a text that ends in a space can
            // never match.
            return n >= 1 && n <= static_cast<int>(lines.size()) && lines[static_cast<size_t>(n - 1)] == text;
        },
        timeout);
}

std::optional<int> Tmux::WaitForExit(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::optional<Clock::time_point> deadSince;
    for (;;) {
        // A normal end reads "1|0|" and gives 0; an end by signal 9 reads "1||9" and gives 128 + 9
        // = 137. If tmux itself fails the string is empty, which counts as still running until the
        // timeout.
        const std::string state = Display("#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}");
        if (state.starts_with("1|")) {
            const size_t bar = state.find('|', 2);
            const std::string status = state.substr(2, bar - 2);
            const std::string signal = bar == std::string::npos ? "" : state.substr(bar + 1);
            if (!status.empty()) return std::atoi(status.c_str());
            if (!signal.empty()) return 128 + std::atoi(signal.c_str());
            // tmux can mark the pane dead (its output closed) before it has
            // collected the exit status, and sometimes never shows one: give
            // it a moment, then report an unknown status.
            if (!deadSince) deadSince = Clock::now();
            // Once the pane is dead this limit replaces the caller's timeout, so the call can
            // return up to about half a second after it.
            if (Clock::now() - *deadSince >= std::chrono::milliseconds(500)) return -1;
            std::this_thread::sleep_for(PollInterval);
            continue;
        }
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(PollInterval);
    }
}

void Tmux::Resize(int width, int height) {
    Run({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
    // Captures are cut or filled to height_, so it has to follow the new size.
    height_ = height;
}

// Removes the line end that tmux prints after the value, so callers can compare it directly. A
// failed call that prints nothing gives an empty string.
std::string Tmux::Display(std::string_view format) const {
    std::string out = Run({"display-message", "-p", "-t", "main", std::string(format)}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace cardcat::e2e
