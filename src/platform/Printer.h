// The printer: a line printer that takes text lines and form feeds.
//
// The program prints one line at a time; each line reaches the printer with
// carriage return and line feed after it, its code page 437 bytes as they
// are. Lines are grouped into print runs: a run starts with its first line
// and ends with EndJob (the report's last line, the end of a listing, an
// interrupted report, the end of the program). A run is one job for the
// printer, never cut in the middle of a page.
//
// Failures go to the ErrorSink (ErrorSink.h) and the operation is performed
// again when the sink returns:
//
//   25  device fault: the device cannot be opened or written, the command or
//       spooler is missing, or it refuses the job (ends with a failure status
//       or is killed)
//   27  out of paper: the device reports that it takes no more (ENOSPC, which
//       is what the parallel-port printer driver answers when its paper-out
//       line is up; a printer device that is a file on a full disk answers the
//       same, and a retry after room was made goes on where it stopped)
//
// A retry never loses or doubles a line: a device is written on from the
// first byte that did not reach it, a job for a command is handed over whole
// again. When the sink does not return (the user starts over or gives up on
// printing), the run is dropped and the next line starts a new one: what
// reached a device stays there, a command's job is never handed over.
//
// A device gets exactly the lines printed. A command (the spooler) gets them
// less a form-feed line at the very end of the run: the spooler's page
// printer ends every job on a fresh sheet anyway, and would eject an empty
// one for the report's last form feed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorSink.h"
#include "platform/Files.h"

namespace cardcat {

// How the program waits for a printer command that is slow to take a job:
// after a few seconds it says so, and from then on the user may give up on
// the job (the command is stopped).
class JobWait {
public:
    virtual ~JobWait() = default;
    // The command `name` has not finished within the grace time.
    virtual void Show(std::string_view name) = 0;
    // Asked every few hundredths of a second after Show: true gives up.
    virtual bool GiveUp() = 0;
    // The command ended or was stopped: the message goes.
    virtual void Hide() = 0;
};

class Printer {
public:
    virtual ~Printer() = default;
    // Prints `text` and a line end; the first line after EndJob starts a run.
    virtual void PrintLine(std::string_view text) = 0;
    // Ends the current run, if one is open.
    virtual void EndJob() = 0;
    virtual bool JobOpen() const = 0;
    // One line saying why the last failure reported to the sink happened, in
    // code page 437 and printable (the spooler's first line of error output,
    // "lp: command not found", the device's system error), or empty.
    virtual std::string FailureText() const { return {}; }
    // Sets how a command's end is waited for; none waits without a word.
    virtual void SetJobWait(std::unique_ptr<JobWait> wait) { (void)wait; }
    virtual bool HasJobWait() const { return true; }  // nothing to set
};

// Appends every line to a file or device, as it is printed. The device is
// opened (a missing file is created) with the first line of a run and closed
// when the run ends.
class DevicePrinter final : public Printer {
public:
    DevicePrinter(std::filesystem::path device, ErrorSink& sink, FaultPlan* faults = nullptr);
    ~DevicePrinter() override;
    void PrintLine(std::string_view text) override;
    void EndJob() override;
    bool JobOpen() const override { return fd_ >= 0; }
    std::string FailureText() const override { return failure_; }

private:
    std::filesystem::path device_;
    ErrorSink& sink_;
    FaultPlan* faults_;
    int fd_ = -1;
    std::string failure_;
};

// Runs a command, without a shell, once per run with the run's lines on its
// standard input; its own output is kept away from the screen (the first
// line of its error output says why it refused a job). The run is kept in an
// unnamed temporary file until it ends, so that a job the command refuses can
// be handed over again whole, and so that the command reads it at its own
// pace: nothing the program does waits on a pipe.
//
// The command runs in a process group of its own. Its end is waited for
// while the JobWait is asked, after the grace time, whether to give up; on
// giving up the group is stopped (SIGTERM, then SIGKILL) and the run is
// dropped without an error.
//
// The command's name is looked up when a run starts, so that a missing
// command or spooler is reported before the first line rather than after the
// last: a name with a "/" as a path (relative names from `baseDir`), any
// other name in the folders of `searchPath` (":"-separated, as PATH).
class CommandPrinter final : public Printer {
public:
    CommandPrinter(std::vector<std::string> argv, std::string searchPath, std::filesystem::path baseDir,
                   ErrorSink& sink);
    ~CommandPrinter() override;
    void PrintLine(std::string_view text) override;
    void EndJob() override;
    bool JobOpen() const override { return spool_ >= 0; }
    std::string FailureText() const override { return failure_; }
    void SetJobWait(std::unique_ptr<JobWait> wait) override { wait_ = std::move(wait); }
    bool HasJobWait() const override { return wait_ != nullptr; }
    // How long a command runs before the JobWait is told (3 seconds).
    void SetGraceMs(int ms) { graceMs_ = ms; }

private:
    int StartRun();
    int HandOver();
    void DropRun();
    std::string Name() const;

    std::vector<std::string> argv_;
    std::string searchPath_;
    std::filesystem::path baseDir_;
    ErrorSink& sink_;
    std::filesystem::path program_;  // found when the run started
    int spool_ = -1;
    bool endsWithFormFeed_ = false;  // the run's last line is a form feed
    std::string failure_;
    std::unique_ptr<JobWait> wait_;
    int graceMs_ = 3000;
};

// The printer the user's configuration names:
//   device set          DevicePrinter (a relative path from `baseDir`)
//   else command set    CommandPrinter with the command split on spaces
//   else                CommandPrinter running "lp" (the system spooler)
// `searchPath` is where commands without a "/" are looked for (the PATH).
std::unique_ptr<Printer> MakeConfiguredPrinter(const std::string& device, const std::string& command,
                                               const std::filesystem::path& baseDir, const std::string& searchPath,
                                               ErrorSink& sink);

// A printer for tests: keeps every run as one string of bytes (lines with
// their line ends).
class FakePrinter final : public Printer {
public:
    void PrintLine(std::string_view text) override;
    void EndJob() override;
    bool JobOpen() const override { return open_; }

    // After `after` more lines print, the printer answers `error` to `sink`
    // `times` times (-1: for good) before the next line prints, as a device
    // out of paper does; when the sink does not return, the run ends as far
    // as it got.
    void Fail(ErrorSink& sink, int error, int times = -1, int after = 0);

    std::vector<std::string> jobs;  // ended runs, in order
    std::string current;            // the open run
    // Every byte printed so far, ended runs and the open one.
    std::string All() const;

private:
    bool open_ = false;
    ErrorSink* sink_ = nullptr;
    int error_ = 0;
    int failures_ = 0;
    int after_ = 0;
};

}  // namespace cardcat
