// Inside the platform layer: recovering from SIGBUS in a window of mapped
// bytes. A shared mapping of a file faults where the file no longer holds
// the page (another program cut it short) and, for a store, where the file
// system must find room for the page and finds none. Code that touches such
// a window sets up a BusWindow with sigsetjmp and makes it the thread's
// active one; a SIGBUS inside it leaves by siglongjmp, with the window no
// longer active, and any other SIGBUS is handled as it would have been.
#pragma once

#include <setjmp.h>

#include <cstddef>
#include <cstdint>

namespace cardcat::io {

struct BusWindow {
    sigjmp_buf env;
    const std::uint8_t* from;
    const std::uint8_t* to;
};
extern thread_local BusWindow* activeBusWindow;

// Copies `n` bytes from `from` to `to`, one of which lies in the mapped
// window [windowFrom, windowTo); false when a fault in the window stopped
// the copy. Bytes before the fault may have been copied.
bool GuardedCopy(const std::uint8_t* windowFrom, const std::uint8_t* windowTo, const void* from, std::size_t n,
                 void* to) noexcept;

}  // namespace cardcat::io
