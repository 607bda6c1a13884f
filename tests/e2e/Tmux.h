// A command running in a tmux pane of its own, for real-terminal tests.
//
// Each Tmux starts its own tmux server (its own -L socket, no user
// configuration), so tests neither see nor disturb each other or the user's
// sessions; the destructor kills the server and whatever still runs in it.
// The pane is 80 x 25 unless asked otherwise, without a status line, with
// TERM=tmux-256color (screen-256color where that is not installed) and a UTF-8
// locale set explicitly. When the command ends the pane stays, showing what
// was left on it, and WaitForExit reports how it ended.
//
// Tests wait for what the screen must show, polling the pane, never for a
// fixed time:
//
//     if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
//     Tmux tmux(CARDCAT_PATH, TmuxOptions().Workdir(dir));
//     ASSERT_TRUE(tmux.WaitFor("Select a function:")) << tmux.Screen();
//     tmux.SendKeys({"Down", "Enter"});
//     EXPECT_TRUE(tmux.WaitFor([](const Tmux::Lines& s) { return s[17].find("LOADING") != std::string::npos; }));
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cardcat::e2e {

// How the pane is set up; chain the setters: TmuxOptions().Size(60, 20).Env("HOME", dir).
struct TmuxOptions {
    int width = 80;
    int height = 25;
    std::string workdir;                                   // empty: the test's current directory
    std::vector<std::pair<std::string, std::string>> env;  // more environment for the command
    std::string term;                                      // empty: Tmux::DefaultTerm()
    std::string locale = "C.UTF-8";                        // LANG and LC_ALL of the command

    TmuxOptions& Size(int w, int h) {
        width = w;
        height = h;
        return *this;
    }
    TmuxOptions& Workdir(std::string dir) {
        workdir = std::move(dir);
        return *this;
    }
    TmuxOptions& Env(std::string name, std::string value) {
        env.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    TmuxOptions& Term(std::string name) {
        term = std::move(name);
        return *this;
    }
    TmuxOptions& Locale(std::string name) {
        locale = std::move(name);
        return *this;
    }
};

class Tmux {
public:
    using Lines = std::vector<std::string>;
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};

    // Whether tmux can be run at all.
    static bool Available();
    // Whether the terminal description `name` is installed.
    static bool HasTerminfo(const std::string& name);
    // tmux-256color when installed, else screen-256color.
    static std::string DefaultTerm();

    // Starts `command`, a shell command line run by /bin/sh, in a new pane.
    explicit Tmux(const std::string& command, TmuxOptions options = {});
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Whether the server and the pane started; Error() says why not.
    bool Running() const { return running_; }
    const std::string& Error() const { return error_; }

    // Keys by tmux name: "F1", "Down", "PPage", "IC", "BSpace", "Enter",
    // "Escape", "C-c"; a name tmux does not know is typed as text.
    void SendKeys(std::initializer_list<std::string_view> keys);
    void SendKeys(const std::vector<std::string>& keys);
    // Text typed literally (send-keys -l), UTF-8.
    void SendText(std::string_view text);

    // The pane's rows as UTF-8 strings, trailing blanks removed; always
    // `height` of them.
    Lines Capture() const;
    // The same with tmux's description of attributes and colours: SGR
    // sequences ("\x1b[97m\x1b[44m") before the cells they apply to, and
    // SO/SI ("\x0e" "\x0f") around cells drawn in the alternate character set.
    Lines CaptureCodes() const;
    // Row n, 1-based as on the program's screen.
    std::string Row(int n) const;
    // The whole pane, rows joined by newlines, for failure messages.
    std::string Screen() const;

    // Polls the pane until it shows `text` (anywhere) or `pred` holds, or the
    // timeout passes. False on timeout.
    bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = DefaultTimeout);
    bool WaitFor(const std::function<bool(const Lines&)>& pred, std::chrono::milliseconds timeout = DefaultTimeout);
    // Polls until row n (1-based) is exactly `text`.
    bool WaitForRow(int n, std::string_view text, std::chrono::milliseconds timeout = DefaultTimeout);
    // Waits for the command to end: its exit status, 128 + the signal number
    // if a signal ended it, -1 when tmux shows neither, nothing on timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = DefaultTimeout);

    // Resizes the pane (the program gets SIGWINCH).
    void Resize(int width, int height);
    // A tmux format evaluated for the pane, e.g. "#{cursor_flag}" (1 while
    // the cursor is shown) or "#{alternate_on}" (1 on the alternate screen).
    std::string Display(std::string_view format) const;

private:
    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };
    Result Run(const std::vector<std::string>& args) const;
    Lines CaptureLines(bool codes) const;

    std::string socket_;
    std::string socketPath_;  // the socket file, removed at the end
    bool running_ = false;
    std::string error_;
    int height_ = 25;
};

}  // namespace cardcat::e2e
