/*
 * Turns grids of field texts into report lines: a heading that lists the search criteria, a block
 * or single line for an entry, and the total. Page-1 fields sit at even grid rows and the later
 * pages at odd ones, and the level decides how many pages are written. The block builders
 * overwrite the caller's list, so its lines must be output before the next entry is built. The
 * sheet counts are kept apart from the number of strings produced.
 */
#include "report/ReportFormat.h"

#include "data/Names.h"

#include "data/NumericValue.h"
#include "paint/PictureFormat.h"

namespace cardcat {

namespace {

// Label indexes (Labels.h).
enum : int { Note = 1, Team, Set, Other, Condition, Update, Rookie, Error, ShortPrinted, Wanted, Note2 };

std::string Spaces(size_t n) { return std::string(n, ' '); }

// Builds one line from pieces without temporaries per piece.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
    std::string s;
    // Sizes the string once for all pieces. This fold has no value for an empty pack, so at least
    // one piece is required.
    s.reserve((std::string_view(parts).size() + ...));
    (s.append(std::string_view(parts)), ...);
    return s;
}

// Fills `out` from its start, reusing the strings it already holds.
class LineSink {
public:
    explicit LineSink(ReportLines& out) : out_(out) {}
    // Drops lines left from a longer earlier block: 18 old lines and 5 new ones leave 5. Until
    // this runs, the list may still end in old text.
    ~LineSink() { out_.resize(used_); }
    template <typename... Parts>
    void operator()(const Parts&... parts) {
        // Grows the list before taking the reference, since growth can move the strings. A piece
        // must not point into the line being filled, because it is cleared first.
        if (used_ == out_.size()) out_.emplace_back();
        std::string& s = out_[used_++];
        s.clear();
        (s.append(std::string_view(parts)), ...);
    }

private:
    ReportLines& out_;
    size_t used_ = 0;
};

}  // namespace

ReportLines ReportHeading(const GridTexts& ct, const FieldLabels& labels, const LevelInfo& level, ReportDevice device) {
    const auto& L = labels.text;
    ReportLines lines;
    lines.push_back("LISTING OF CARDS THAT MATCH THE FOLLOWING:");
    lines.push_back(device == ReportDevice::File ? " " : "");
    lines.push_back(Cat("            NAME: ", ct[4]));
    lines.push_back(Cat("         COMPANY: ", ct[6]));
    lines.push_back(Cat("          NUMBER: ", ct[8]));
    lines.push_back(Cat("            YEAR: ", ct[10]));
    // Indent and label width add up to 16, which puts the colon in column 17: 12 + 4 here, 3 + 13
    // for ShortPrinted. A new label width needs a new indent.
    lines.push_back(Cat(Spaces(12), FitLabel(Note, L[Note]), ": ", ct[12]));
    lines.push_back(Cat("           VALUE: ", ct[14]));
    if (level.page2) {
        lines.push_back(Cat(Spaces(12), L[Team], ": ", ct[1]));
        lines.push_back(Cat(Spaces(13), L[Set], ": ", ct[3]));
        lines.push_back(Cat(Spaces(11), FitLabel(Other, L[Other]), ": ", ct[5]));
        lines.push_back(Cat(Spaces(7), L[Condition], ": ", ct[7]));
        lines.push_back(Cat(Spaces(10), L[Update], ": ", ct[9]));
        lines.push_back(Cat(Spaces(10), L[Rookie], ": ", ct[11]));
        lines.push_back(Cat(Spaces(11), L[Error], ": ", ct[13]));
        lines.push_back(Cat(Spaces(3), L[ShortPrinted], ": ", ct[15]));
        lines.push_back(Cat(Spaces(4), L[Wanted], ": ", ct[17]));
    }
    // With page 2 the list now holds 8 + 9 = 17 lines, matching HeadingLinesBeforeEscapePoll; a
    // line added above shifts that point.
    if (level.page3) {
        lines.push_back(Cat("        LOCATION: ", ct[19]));
        lines.push_back(Cat("    VALUE CHANGE: ", ct[21]));
        lines.push_back(Cat("             HOT: ", ct[23]));
        lines.push_back(Cat("            COLD: ", ct[25]));
        lines.push_back(Cat("          NOTE-1: ", ct[27]));
        const std::string note2 = device == ReportDevice::Printer ? FitLabel(Note2, L[Note2]) : L[Note2];
        lines.push_back(Cat(Spaces(8), note2, ": ", ct[29]));
    }
    for (int i = 0; i < 4; ++i) lines.emplace_back();
    return lines;
}

// Both block builders repeat these pieces to fill a reused string directly, so a format change
// belongs in all three places.
std::string EntryLine(const GridTexts& ft) { return Cat(ft[4], " - ", ft[6], " - ", ft[8], " - ", ft[10]); }

void PrinterBlock(const GridTexts& ft, const FieldLabels& labels, const LevelInfo& level, int64_t n, ReportLines& out) {
    const auto& L = labels.text;
    LineSink line(out);
    line(ft[4], " - ", ft[6], " - ", ft[8], " - ", ft[10]);
    line();
    line("       ", L[Note], ": ", ft[12]);
    // The number only decides whether VALUE appears; what is printed is the field text itself, at
    // its full width.
    if (NumericValue(ft[14]) > 0)
        line("    ENTRY #: ", PlainNumber(n), "          VALUE: $", ft[14]);
    else
        line("    ENTRY #: ", PlainNumber(n));
    if (!level.page2) {
        line(SeparatorLine);
        return;
    }
    line("       ", L[Team], ": ", ft[1]);
    line("        ", L[Set], ": ", ft[3]);
    line("      ", FitLabel(Other, L[Other]), ": ", ft[5]);
    line("  ", L[Condition], ": ", ft[7]);
    line("     ", L[Update], ": ", ft[9], "    ", L[Rookie], ":", ft[11]);
    line("      ", L[Error], ": ", ft[13]);
    // The colon moves from column 12 to 14 from here on, as this label is 13 wide even without an
    // indent.
    line(L[ShortPrinted], ": ", ft[15]);
    line(" ", L[Wanted], ": ", ft[17]);
    if (!level.page3) {
        line(SeparatorLine);
        return;
    }
    line("     LOCATION: ", ft[19], "   ", "  VALUE CHG: ", ft[21]);
    line("          HOT: ", ft[23]);
    line("         COLD: ", ft[25]);
    line("       NOTE-1: ", ft[27]);
    line("     ", FitLabel(Note2, L[Note2]), ": ", ft[29]);
    line(SeparatorLine);
}

// Page 2 takes 7 lines against the printer's 8, because Team and Set share one.
void FileBlock(const GridTexts& ft, const FieldLabels& labels, const LevelInfo& level, int64_t n, ReportLines& out) {
    const auto& L = labels.text;
    LineSink line(out);
    line(ft[4], " - ", ft[6], " - ", ft[8], " - ", ft[10]);
    line();
    line("       ", L[Note], ": ", ft[12]);
    line("    ENTRY #: ", PlainNumber(n), "       VALUE: $", ft[14]);
    if (!level.page2) {
        line(SeparatorLine);
        return;
    }
    line("       ", L[Team], ": ", ft[1], "        ", L[Set], ": ", ft[3]);
    line("      ", L[Other], ": ", ft[5]);
    line("  ", L[Condition], ": ", ft[7]);
    line("     ", L[Update], ": ", ft[9], "     ", L[Rookie], ": ", ft[11]);
    line("      ", L[Error], ": ", ft[13]);
    line(L[ShortPrinted], ": ", ft[15]);
    line(" ", L[Wanted], ": ", ft[17]);
    if (!level.page3) {
        line(SeparatorLine);
        return;
    }
    line("     LOCATION: ", ft[19]);
    line("    VALUE CHG: ", ft[21]);
    line("          HOT: ", ft[23], "         COLD: ", ft[25]);
    line("       NOTE-1: ", ft[27]);
    line("     ", L[Note2], ": ", ft[29]);
    line(SeparatorLine);
}

std::string TotalLine(double total) { return PictureFormat("TOTAL VALUE: $#######,.##", total); }

int BlockLineCount(const LevelInfo& level) { return 4 + (level.page2 ? 7 : 0) + (level.page3 ? 5 : 0); }

// Page 3 is tested first because a level with both pages needs the lower limit. Starting at 4 and
// adding 16 a block gives 20, then 36, so two blocks fill a DETAIL sheet.
bool BlockSheetFull(const LevelInfo& level, int count) {
    if (level.page3) return count > 35;
    if (level.page2) return count > 40;
    return count >= 47;
}

// The 9 and 6 match the criterion lines ReportHeading adds for pages 2 and 3.
int HeadingLineCount(const LevelInfo& level) { return 14 + (level.page2 ? 9 : 0) + (level.page3 ? 6 : 0); }

// A refusal leaves name unchanged, as it is assigned only after every test has passed.
bool ReportFileName(std::string_view typed, std::string& name) {
    if (typed.empty()) {
        name = "CARD.DOC";
        return true;
    }
    for (char c : typed)
        if (c == '.' || !CatalogNameCharacterIsUsable(static_cast<unsigned char>(c))) return false;
    std::string full = std::string(typed) + ".DOC";
    // Index 1 exists because the text is not empty and ".DOC" follows it. The limits are 8 + 4 =
    // 12, or 14 with a drive prefix, so nine plain letters make 13 and are refused.
    const size_t limit = full[1] == ':' ? 14 : 12;
    if (full.size() > limit) return false;
    name = std::move(full);
    return true;
}

}  // namespace cardcat
