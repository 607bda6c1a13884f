#include "platform/ScriptedTerminal.h"

namespace cardcat {

void ScriptedTerminal::Feed(const KeySeq& script) {
    queue_.insert(queue_.end(), script.keys.begin(), script.keys.end());
}

std::optional<Key> ScriptedTerminal::Poll(Screen&) {
    ++polls_;
    if (queue_.empty() || !queue_.front().ahead) return std::nullopt;
    Key k = queue_.front().key;
    queue_.pop_front();
    return k;
}

void ScriptedTerminal::DropF10Enter() {
    if (!queue_.empty() && queue_.front().f10Enter) queue_.pop_front();
}

Key ScriptedTerminal::Wait(Screen&) {
    ++waits_;
    if (queue_.empty()) throw ScriptEnd{};
    Key k = queue_.front().key;
    queue_.pop_front();
    return k;
}

}  // namespace cardcat
