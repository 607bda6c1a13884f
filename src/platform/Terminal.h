// The keyboard and the visible screen, behind one small interface.
//
// Two backends implement it: the real terminal (ncurses) and a scripted one
// for tests. Both deliver exactly the program's key codes (Keys.h).
#pragma once

#include <optional>

#include "platform/Keys.h"

namespace cardcat {

class Screen;

class Terminal {
public:
    virtual ~Terminal() = default;

    // A key that is already waiting, or nothing; never blocks. May bring the
    // visible screen up to date when a refresh is due.
    virtual std::optional<Key> Poll(Screen& screen) = 0;
    // Brings the visible screen up to date, then waits for a key.
    virtual Key Wait(Screen& screen) = 0;
    // Whether display pages 1 to 3 can be shown (they are emulated in the
    // screen model, so every backend of ours has them unless told otherwise).
    virtual bool HasPages() const { return true; }
    // Brings the visible screen up to date now, as a wait would: before the
    // program is replaced by another, which never waits in its place.
    virtual void Flush(Screen&) {}
    // Drops the Enter that F10 delivers after its Escape while it is still
    // waiting to be read; any other waiting key stays. (A backend that never
    // splits F10 has nothing to drop.)
    virtual void DropF10Enter() {}
};

}  // namespace cardcat
