// A terminal for tests: keys come from a script, nothing is shown.
//
// A scripted key is delivered when the program waits for a key. A key marked
// "ahead" was typed before the program asked, so a non-waiting poll sees it
// too (F10's Enter always is: the keyboard delivers it together with Escape).
// When the script runs out and the program waits for another key, Wait throws
// ScriptEnd, which ends the run in a defined way that tests can catch.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Terminal.h"

namespace cardcat {

struct ScriptEnd {};

struct ScriptKey {
    Key key;
    bool ahead = false;
    bool f10Enter = false;  // the Enter of an F10, which DropF10Enter drops
};

// Builds key scripts: Script("12", key::Enter, F10()).
struct KeySeq {
    std::vector<ScriptKey> keys;
    KeySeq() = default;
    KeySeq(const char* text) { AddText(text); }
    KeySeq(std::string_view text) { AddText(text); }
    KeySeq(const std::string& text) { AddText(text); }
    KeySeq(Key k) { keys.push_back({k, false}); }
    KeySeq(uint8_t c) { keys.push_back({key::Char(c), false}); }
    KeySeq(int c) { keys.push_back({key::Char(static_cast<uint8_t>(c)), false}); }
    // Text is typed: its characters are never function keys, whatever their
    // codes (key::F1 and the rest are the function keys).
    void AddText(std::string_view text) {
        for (char c : text) keys.push_back({key::Typed(static_cast<uint8_t>(c)), false});
    }
    void Add(const KeySeq& more) { keys.insert(keys.end(), more.keys.begin(), more.keys.end()); }
};

// F10 as the keyboard delivers it: Escape, then an Enter that is already waiting.
inline KeySeq F10() {
    KeySeq s;
    s.keys = {{key::Char(key::Escape), false, false}, {key::Char(key::Enter), true, true}};
    return s;
}

// Keys typed ahead: a poll sees them.
template <typename... Parts>
KeySeq Ahead(const Parts&... parts) {
    KeySeq all;
    (all.Add(KeySeq(parts)), ...);
    for (auto& k : all.keys) k.ahead = true;
    return all;
}

template <typename... Parts>
KeySeq Script(const Parts&... parts) {
    KeySeq all;
    (all.Add(KeySeq(parts)), ...);
    return all;
}

class ScriptedTerminal final : public Terminal {
public:
    ScriptedTerminal() = default;
    explicit ScriptedTerminal(const KeySeq& script) { Feed(script); }

    void Feed(const KeySeq& script);
    std::optional<Key> Poll(Screen& screen) override;
    Key Wait(Screen& screen) override;
    bool HasPages() const override { return hasPages_; }
    void DropF10Enter() override;
    // Records what the flush would show: the displayed page's rows.
    void Flush(Screen& screen) override;

    void SetHasPages(bool has) { hasPages_ = has; }
    size_t Remaining() const { return queue_.size(); }
    uint64_t Waits() const { return waits_; }
    uint64_t Polls() const { return polls_; }
    uint64_t Flushes() const { return flushes_; }
    // The rows of the displayed page at the last Flush (25 strings of 80
    // code page 437 bytes); empty before any.
    const std::vector<std::string>& Flushed() const { return flushed_; }

private:
    std::deque<ScriptKey> queue_;
    bool hasPages_ = true;
    uint64_t waits_ = 0;
    uint64_t polls_ = 0;
    uint64_t flushes_ = 0;
    std::vector<std::string> flushed_;
};

}  // namespace cardcat
