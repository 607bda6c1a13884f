/*
 * Groups a catalog's active entries by one field, totals their values and lays the result out as a
 * text report. ComputeStats makes a single pass, feeding each active entry to its group, to the
 * grand total and to the list of top cards, and sorts the groups only afterwards. StatsLines
 * formats that finished result without reading the catalog again, and WriteStatsReport writes the
 * lines out. Text stays in code page 437 until it is written, so a byte is a column in the width
 * helpers.
 */
#include "exchange/Stats.h"

#include <algorithm>
#include <unordered_map>

#include "data/Records.h"
#include "exchange/Csv.h"
#include "exchange/Entries.h"
#include "platform/Cp437.h"

namespace cardcat::exchange {

namespace {

StatsCard CardOf(int64_t entry, double value, const uint8_t* main) {
    StatsCard c;
    c.entry = entry;
    c.value = value;
    auto text = [&](FieldPlace f) { return Trimmed({reinterpret_cast<const char*>(main) + f.offset, f.width}); };
    c.name = text(mainpart::Name);
    c.company = text(mainpart::Company);
    c.year = text(mainpart::Year);
    c.number = text(mainpart::Number);
    return c;
}

// Used for a group and for the grand total alike. The first entry becomes the best card even at
// value 0; after that only a strictly higher value replaces it, so values 0, 5, 5 leave the second
// entry as best.
void Count(StatsGroup& g, const CardValue& v, int64_t entry, const uint8_t* main) {
    ++g.count;
    g.total += v.amount;
    if (!v.priced) ++g.unpriced;
    if (g.count == 1 || v.amount > g.best.value) g.best = CardOf(entry, v.amount, main);
}

// Keeps the ten most valuable cards: a small heap would do, but ten is few.
void Offer(std::vector<StatsCard>& top, double value, int64_t entry, const uint8_t* main) {
    // Once the list is full, a value equal to the last one is turned away, so the earlier entry
    // keeps its place.
    if (top.size() == TopCardCount && value <= top.back().value) return;
    StatsCard c = CardOf(entry, value, main);
    // The list runs from high to low, hence the reversed comparison. A new card goes after its
    // equals: 5 offered to 9, 5, 5, 2 lands just before the 2.
    auto at = std::upper_bound(top.begin(), top.end(), value,
                               [](double v, const StatsCard& other) { return v > other.value; });
    top.insert(at, std::move(c));
    if (top.size() > TopCardCount) top.pop_back();
}

std::string Cut(std::string s, size_t width) {
    if (s.size() > width) s.resize(width);
    return s;
}
std::string Left(std::string s, size_t width) {
    s = Cut(std::move(s), width);
    s.resize(width, ' ');
    return s;
}
// Unlike Left it never cuts: a number too wide for its column shifts the row rather than losing
// digits.
std::string Right(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string CardText(const StatsCard& c) {
    std::string s = "#" + std::to_string(c.entry) + " " + c.name;
    if (!c.company.empty() || !c.year.empty()) s += " (" + c.year + (c.year.empty() ? "" : " ") + c.company + ")";
    return s;
}

// In a group's row, where the column is narrow: the entry and its NAME.
std::string ShortCardText(const StatsCard& c) { return "#" + std::to_string(c.entry) + " " + c.name; }

}  // namespace

// The result keeps a pointer to `by`, so that field definition must outlive any use of out.by. On
// cancellation or a read error `out` is emptied, so partial totals never reach the caller.
Result ComputeStats(const StoredCatalog& cat, const FieldDef& by, CatalogStats& out, const ProgressFn& progress) {
    Result result;
    out = {};
    out.by = &by;
    out.heading = FieldHeading(cat, by);
    const LevelInfo level = cat.Level();
    EntryReader reader;
    std::string why;
    const bool investor = by.part == RecordPart::Investor, detail = by.part == RecordPart::Detail;
    // Open returns true on failure. The INVESTOR or DETAIL part is requested only when the
    // grouping field lies in it and the catalog's level has it.
    if (reader.Open(cat, investor && level.page2, detail && level.page3, why)) {
        result.outcome = Outcome::Failed;
        result.message = why;
        return result;
    }
    std::unordered_map<std::string, size_t> index;
    const uint64_t total = static_cast<uint64_t>(reader.Count());
    int64_t entry = 0;
    const uint8_t *main = nullptr, *inv = nullptr, *det = nullptr;
    while (reader.Next(entry, main, inv, det)) {
        // Progress is reported at entry numbers divisible by 16384. This comes before the active
        // check, so inactive entries at those numbers still give a chance to cancel.
        if ((entry & 16383) == 0 && progress && !progress(static_cast<uint64_t>(entry), total)) {
            out = {};
            result.outcome = Outcome::Cancelled;
            result.message = "Statistics stopped.";
            return result;
        }
        if (!IsActiveEntry(main)) continue;
        const CardValue v =
            ReadCardValue({reinterpret_cast<const char*>(main) + mainpart::Value.offset, mainpart::Value.width});
        std::string text = FieldText(by, main, inv, det);
        // Grouping goes by the folded text, while the group shows the text of its first entry. The
        // key must be made before `text` is moved into the group.
        std::string key = FoldedText(text);
        // The map holds positions, not pointers, because out.groups may reallocate as it grows.
        // The size taken here is the index the new group is about to get.
        auto [it, added] = index.try_emplace(std::move(key), out.groups.size());
        if (added) {
            out.groups.emplace_back();
            out.groups.back().text = std::move(text);
        }
        Count(out.groups[it->second], v, entry, main);
        Count(out.all, v, entry, main);
        Offer(out.top, v.amount, entry, main);
    }
    // Next also ends the loop when a read fails, so this check has to come before the totals are
    // used.
    if (reader.Error()) {
        out = {};
        result.outcome = Outcome::Failed;
        result.message = reader.Why();
        return result;
    }
    // Highest total first, equal totals by folded text. Sorting moves the groups, so the positions
    // in `index` no longer hold after this.
    std::stable_sort(out.groups.begin(), out.groups.end(), [](const StatsGroup& a, const StatsGroup& b) {
        if (a.total != b.total) return a.total > b.total;
        return FoldedText(a.text) < FoldedText(b.text);
    });
    // The answer is ignored: the work is done and there is nothing left to cancel.
    if (progress) progress(total, total);
    result.entries = out.all.count;
    result.message = Counted(out.all.count, "active entry", "active entries") + " in " +
                     Counted(out.groups.size(), "group", "groups") + " by " + out.heading + ", worth " +
                     Dollars(out.all.total) + ".";
    return result;
}

std::vector<std::string> StatsLines(const CatalogStats& s) {
    // 18 + 1 + 7 + 1 + 14 + 1 + 12 + 1 + 24 = 79 columns.
    std::vector<std::string> lines;
    auto row = [&](const std::string& group, const std::string& count, const std::string& total,
                   const std::string& average, const std::string& best) {
        lines.push_back(Left(group, 18) + " " + Right(count, 7) + " " + Right(total, 14) + " " + Right(average, 12) +
                        " " + Cut(best, 24));
    };
    lines.push_back("COLLECTION BY " + s.heading);
    lines.push_back(" ");
    row(Cut(s.heading, 18), "CARDS", "TOTAL VALUE", "AVERAGE", "MOST VALUABLE");
    for (const StatsGroup& g : s.groups)
        row(g.text.empty() ? "(blank)" : g.text, std::to_string(g.count), Dollars(g.total), Dollars(g.Average()),
            ShortCardText(g.best));
    // An empty catalog has no best card, so its cell is left blank instead of showing a default
    // one.
    row("ALL", std::to_string(s.all.count), Dollars(s.all.total), Dollars(s.all.Average()),
        s.all.count ? ShortCardText(s.all.best) : "");
    if (s.all.unpriced)
        lines.push_back(Counted(s.all.unpriced, "card has", "cards have") + " no price in VALUE and count 0.");
    lines.push_back(" ");
    lines.push_back("THE " + std::to_string(s.top.size()) + " MOST VALUABLE CARDS");
    // These rows also fill 79 columns: 2 + 2 + 14 + 2 + 59.
    for (size_t i = 0; i < s.top.size(); ++i)
        lines.push_back(Right(std::to_string(i + 1), 2) + ". " + Right(Dollars(s.top[i].value), 14) + "  " +
                        Cut(CardText(s.top[i]), 59));
    return lines;
}

Result WriteStatsReport(const CatalogStats& stats, const std::filesystem::path& outPath, FaultPlan* faults) {
    Result result;
    const bool utf8 = outPath == "-";
    io::OutputFile out(faults);
    int error = out.Open(outPath);
    // After the first failed write the remaining lines are skipped, and Commit below runs only if
    // no step failed.
    if (!error)
        for (const std::string& line : StatsLines(stats))
            if (!error) error = out.Write((utf8 ? cp437::ToUtf8(line) : line) + "\r\n");
    if (!error) error = out.Commit();
    if (error) {
        result.outcome = Outcome::Failed;
        // The output may have no name yet when an error occurs; the requested path then stands in
        // for it.
        result.message =
            io::Describe(out.Name().empty() ? outPath.string() : out.Name(), error) + "; no report was written";
        return result;
    }
    // Counts groups here, whereas ComputeStats reports cards in the same field.
    result.entries = stats.groups.size();
    result.message = "The statistics by " + stats.heading + " are in " + out.Name() + ".";
    return result;
}

}  // namespace cardcat::exchange
