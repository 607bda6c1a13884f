/*
 * Serves Poll and Wait from one queue of scripted keys, so both take keys in script order, and
 * copies the visual page's characters, without colours, at each Flush.
 */
#include "platform/ScriptedTerminal.h"

#include "platform/Screen.h"

namespace cardcat {

void ScriptedTerminal::Feed(const KeySeq& script) {
    queue_.insert(queue_.end(), script.keys.begin(), script.keys.end());
}

std::optional<Key> ScriptedTerminal::Poll(Screen&) {
    ++polls_;
    // Only the front key is looked at: one not marked ahead holds back later ones that are, until
    // Wait takes it.
    if (queue_.empty() || !queue_.front().ahead) return std::nullopt;
    Key k = queue_.front().key;
    queue_.pop_front();
    return k;
}

void ScriptedTerminal::DropF10Enter() {
    if (!queue_.empty() && queue_.front().f10Enter) queue_.pop_front();
}

void ScriptedTerminal::Flush(Screen& screen) {
    ++flushes_;
    flushed_.clear();
    const PageCells& page = screen.Page(screen.VisualPage());
    for (const auto& row : page) {
        std::string text;
        for (const Cell& c : row) text.push_back(static_cast<char>(c.ch));
        flushed_.push_back(std::move(text));
    }
}

Key ScriptedTerminal::Wait(Screen&) {
    ++waits_;
    // The wait that finds no key is already counted in waits_.
    if (queue_.empty()) throw ScriptEnd{};
    Key k = queue_.front().key;
    queue_.pop_front();
    return k;
}

}  // namespace cardcat
