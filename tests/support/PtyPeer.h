// The far end of a pseudo-terminal, for running the real terminal backend in
// tests and benchmarks: it reads all the time (so the terminal never blocks
// on a full buffer), types keys, resizes, and hands back what was sent.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/NcursesTerminal.h"

namespace cardcat::test {

class PtyPeer {
public:
    explicit PtyPeer(int rows = 25, int cols = 80) {
        winsize ws = Size(rows, cols);
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
            master_ = slave_ = -1;
            return;
        }
        reader_ = std::thread([this] { Read(); });
    }
    ~PtyPeer() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Ok() const { return slave_ >= 0; }
    int Slave() const { return slave_; }
    // The terminal side, for NcursesTerminal::Start; no signal handlers.
    TerminalDevice Device(const char* type = "xterm-256color") const { return {slave_, slave_, type, false}; }

    void Resize(int rows, int cols) {
        winsize ws = Size(rows, cols);
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    // Bytes typed at the keyboard; false if they could not all be written.
    bool Type(std::string_view bytes) {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Everything the terminal was sent since the last call, once all of it
    // has come through (a marker written behind it shows when); nothing if
    // the marker did not arrive in time.
    std::optional<std::string> Output(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const std::string marker = "<<mark " + std::to_string(++marks_) + ">>";
        if (::write(slave_, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) return std::nullopt;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return received_.find(marker) != std::string::npos; }))
            return std::nullopt;
        const size_t at = received_.find(marker);
        std::string out = received_.substr(0, at);
        received_.erase(0, at + marker.size());
        total_ += out.size();
        return out;
    }
    // Bytes the terminal was sent since the peer was made, once they have
    // all come through.
    uint64_t SentBytes() {
        (void)Output();
        return total_;
    }

private:
    static winsize Size(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        return ws;
    }
    void Read() {
        char buf[65536];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buf, static_cast<size_t>(n));
            arrived_.notify_all();
        }
    }

    int master_ = -1, slave_ = -1;
    int marks_ = 0;
    uint64_t total_ = 0;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string received_;
};

}  // namespace cardcat::test
