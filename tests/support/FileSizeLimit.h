// A file-size limit for the running test process (`ulimit -f` from inside):
// while it stands, a write that would make any file longer than `bytes`
// fails with EFBIG instead of raising SIGXFSZ. Restored when it goes.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace cardcat::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        Set(bytes);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Moves the limit (never above the hard limit the process started with).
    void Set(rlim_t bytes) {
        rlimit limit = saved_;
        limit.rlim_cur = saved_.rlim_max == RLIM_INFINITY || bytes < saved_.rlim_max ? bytes : saved_.rlim_max;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
    }
    // Lifts the limit back to where it was.
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

}  // namespace cardcat::test
