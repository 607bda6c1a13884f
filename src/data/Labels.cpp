/*
 * Fits label texts to their fixed widths and supplies the default set.
 */
#include "data/Labels.h"

#include <cassert>

namespace cardcat {

// Stops the build if a default's length differs from its width, since DefaultLabels copies the
// texts unfitted.
static_assert([] {
    for (int i = 1; i <= LabelCount; ++i)
        if (DefaultLabel[i].size() != static_cast<size_t>(LabelWidth[i])) return false;
    return true;
}());

std::string FitLabel(int index, std::string_view text) {
    assert(index >= 1 && index <= LabelCount);
    // With asserts off, a bad index returns the text unfitted.
    if (index < 1 || index > LabelCount) return std::string(text);
    std::string out(text.substr(0, static_cast<size_t>(LabelWidth[index])));
    out.resize(static_cast<size_t>(LabelWidth[index]), ' ');
    return out;
}

FieldLabels DefaultLabels() {
    FieldLabels labels;
    for (int i = 1; i <= LabelCount; ++i) labels.text[i] = std::string(DefaultLabel[i]);
    return labels;
}

}  // namespace cardcat
