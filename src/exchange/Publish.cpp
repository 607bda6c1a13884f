/*
 * Builds one HTML page from either the catalog's active entries or the cards a checklist lacks,
 * and writes it through an OutputFile that is committed at the end. PublishPage gathers small
 * pieces of text in a buffer, while catalog rows are formatted in large chunks by
 * FormatEntriesInOrder and written in entry order. The script placed after the table works on what
 * the rows carry: a data-v attribute on numeric cells and the table's data-value-col. Cell and
 * AppendCell turn code page 437 text into escaped UTF-8 on its way into the page. A write error is
 * remembered, stops further writing and is reported once, before anything is committed.
 */
#include "exchange/Publish.h"

#include <charconv>
#include <cstdio>

#include "data/Records.h"
#include "exchange/Collector.h"
#include "exchange/Csv.h"
#include "exchange/Entries.h"
#include "platform/Cp437.h"

namespace cardcat::exchange {

namespace {

// The page around the table. The script reads only the table it finds in
// the page: filtering hides rows whose text lacks the filter, a click on a
// heading sorts by that column (numbers by their data-v value), and the
// summary line counts the rows shown and adds their values.
constexpr std::string_view kStyle = R"(<style>
:root{color-scheme:light dark;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
body{margin:0 auto;max-width:72rem;padding:1rem}
h1{font-size:1.4rem;margin:.2rem 0}
.sets{margin:.4rem 0;padding-left:1.2rem}
#filter{width:100%;box-sizing:border-box;font-size:1rem;padding:.5rem;margin:.6rem 0}
.wrap{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.95rem}
th,td{padding:.35rem .5rem;border-bottom:1px solid #8884;text-align:left;white-space:nowrap}
th{position:sticky;top:0;background:Canvas;cursor:pointer;user-select:none}
th[aria-sort=ascending]::after{content:" \25B2"}
th[aria-sort=descending]::after{content:" \25BC"}
td.n,th.n{text-align:right}
tbody tr:nth-child(even){background:#8881}
@media print{#filter{display:none}th{position:static}body{max-width:none}}
</style>
)";

// Relies on the ids "cards", "filter" and "summary" and on data-value-col, which PublishPage must
// keep writing. `rows` and `texts` are parallel: texts[i] is the lower-cased text of rows[i], so a
// sort reorders both, or the filter would hide the wrong rows. Equal keys are ordered by their
// present position, reversed for a descending sort. A data-value-col of -1 leaves the money total
// out; money(-1234.5) gives "-$1,234.50".
constexpr std::string_view kScript = R"(<script>
(function(){
var table=document.getElementById('cards'),body=table.tBodies[0];
var rows=Array.prototype.slice.call(body.rows),filter=document.getElementById('filter');
var summary=document.getElementById('summary'),valueCol=+table.getAttribute('data-value-col');
function money(v){var s=Math.abs(v).toFixed(2).replace(/\B(?=(\d{3})+(?!\d))/g,',');return (v<0?'-$':'$')+s;}
function show(){var n=0,t=0;for(var i=0;i<rows.length;i++){if(!rows[i].hidden){n++;
if(valueCol>=0)t+=parseFloat(rows[i].cells[valueCol].getAttribute('data-v'))||0;}}
summary.textContent=n+(n===1?' card':' cards')+(n===rows.length?'':' of '+rows.length)+(valueCol>=0?', '+money(t):'');}
var texts=rows.map(function(r){return r.textContent.toLowerCase();});
filter.addEventListener('input',function(){var q=filter.value.toLowerCase().trim();
for(var i=0;i<rows.length;i++)rows[i].hidden=q!==''&&texts[i].indexOf(q)<0;show();});
var heads=table.tHead.rows[0].cells;
Array.prototype.forEach.call(heads,function(th,col){th.tabIndex=0;function sort(){
var asc=th.getAttribute('aria-sort')!=='ascending',num=th.classList.contains('n');
Array.prototype.forEach.call(heads,function(h){h.removeAttribute('aria-sort');});
th.setAttribute('aria-sort',asc?'ascending':'descending');
var keyed=rows.map(function(r,i){var c=r.cells[col];return {r:r,i:i,t:texts[i],
k:num?(parseFloat(c.getAttribute('data-v'))||0):c.textContent.toLowerCase()};});
keyed.sort(function(a,b){var d=a.k<b.k?-1:a.k>b.k?1:a.i-b.i;return asc?d:-d;});
rows=keyed.map(function(x){return x.r;});texts=keyed.map(function(x){return x.t;});
var f=document.createDocumentFragment();rows.forEach(function(r){f.appendChild(r);});body.appendChild(f);}
th.addEventListener('click',sort);th.addEventListener('keydown',function(e){if(e.key==='Enter')sort();});});
show();
})();
</script>
)";

// Escaping after the conversion is sound because the bytes of a multi-byte UTF-8 character are
// 0x80 or above and cannot be mistaken for markup.
std::string Cell(std::string_view cp437Text) { return HtmlEscaped(cp437::ToUtf8(cp437Text)); }

// Appends code page 437 text as escaped UTF-8, without a copy of its own.
void AppendCell(std::string& out, std::string_view s) {
    // One pass: runs of plain printable ASCII go over at once; the five
    // characters of HTML markup become references, and the rest of code
    // page 437 its UTF-8.
    size_t i = 0;
    // "A&B" goes over as the run "A", then "&amp;", then the run "B", which ends the text and
    // returns from inside the loop.
    while (i < s.size()) {
        const size_t run = i;
        for (; i < s.size(); ++i) {
            const auto b = static_cast<uint8_t>(s[i]);
            if (b < 0x20 || b >= 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'') break;
        }
        out.append(s.data() + run, i - run);
        // The run reached the end of the text, so there is no special character at s[i] to look
        // at.
        if (i == s.size()) return;
        switch (s[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // Control characters, 0x7F and bytes from 0x80 up come here and are converted one byte at
        // a time.
        default: cp437::AppendAsUtf8(out, s.substr(i, 1));
        }
        ++i;
    }
}

// "%.2f" of the value (to_chars gives printf's digits without its cost).
void AppendNumber(std::string& out, double v) {
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // that is 313 characters, so both ways of formatting fit.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    if (r.ec == std::errc()) {
        out.append(buf, static_cast<size_t>(r.ptr - buf));
        return;
    }
    const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
    out.append(buf, static_cast<size_t>(n));
}

std::string NumberAttr(double v) {
    std::string out;
    AppendNumber(out, v);
    return out;
}

// Both tests are needed, since a field of another record part could have the same place within its
// own record.
bool IsValue(const FieldDef& f) { return f.part == RecordPart::Main && f.place == mainpart::Value; }

}  // namespace

// Both kinds of quote are replaced as well, so the result can stand inside an attribute value.
// Other bytes pass unchanged, which keeps UTF-8 text whole.
std::string HtmlEscaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Once the file is open, a failed write does not return at once: it is kept in `error`, later
// writes are skipped, and the check after the commit step reports it. The early returns are for an
// open that fails, entries that cannot be read and a stop asked for by `progress`.
Result PublishPage(const StoredCatalog& cat, const std::filesystem::path& outPath, const PublishOptions& options,
                   const ProgressFn& progress, FaultPlan* faults) {
    Result result;
    auto fail = [&](Outcome o, std::string why) {
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };
    // Both pointers are needed for the list of wanted cards; with just one of them set the page
    // shows the collection.
    const bool wants = options.checklist != nullptr && options.compared != nullptr;
    std::vector<const FieldDef*> fields = options.fields;
    if (fields.empty())
        for (const FieldDef& f : FieldsOfPage(1)) fields.push_back(&f);

    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) return fail(Outcome::Failed, io::Describe(outPath.string(), e));
    int error = 0;
    std::string buf;
    // Writes once 65536 bytes have gathered. The buffer is emptied even after an error, so it does
    // not grow while the rest of the page is still being made.
    auto put = [&](std::string_view s) {
        buf += s;
        if (buf.size() >= (1 << 16)) {
            if (!error) error = out.Write(buf);
            buf.clear();
        }
    };
    // Already escaped here, so it goes as it is into both the title element and the heading.
    const std::string title = Cell(Trimmed(cat.names.CatalogName)) + (wants ? " - cards wanted" : "");
    put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    put(title);
    put("</title>\n");
    put(kStyle);
    put("</head>\n<body>\n<h1>");
    put(title);
    put("</h1>\n");

    int valueColumn = -1;
    uint64_t rows = 0;
    if (wants) {
        const Checklist& list = *options.checklist;
        const ChecklistResult& r = *options.compared;
        put("<ul class=\"sets\">\n");
        for (const SetCompletion& s : r.sets) put("<li>" + Cell(CompletionLine(s)) + "</li>\n");
        put("</ul>\n");
        put("<p id=\"summary\"></p>\n<input id=\"filter\" type=\"search\" placeholder=\"Filter\" "
            "aria-label=\"Filter\">\n<div class=\"wrap\">\n<table id=\"cards\" data-value-col=\"-1\">\n<thead><tr>"
            "<th>SET</th><th "
            "class=\"n\">NUMBER</th><th>NAME</th><th>COMPANY</th><th>YEAR</th></tr></thead>\n<tbody>\n");
        for (size_t i = 0; i < list.cards.size(); ++i) {
            // Keeps the cards with nothing held. The same index is used for the list and for the
            // comparison, so `compared` must have been made from this very checklist.
            if (!r.held.Empty(i)) continue;
            const ChecklistCard& c = list.cards[i];
            // The card number is shown as it was typed, while data-v carries the amount read from
            // it, which lets the script sort this column by number.
            put("<tr><td>" + Cell(list.SetOf(i)) + "</td><td class=\"n\" data-v=\"" +
                NumberAttr(ReadCardValue(c.number).amount) + "\">" + Cell(c.number) + "</td><td>" + Cell(c.name) +
                "</td><td>" + Cell(c.company) + "</td><td>" + Cell(c.year) + "</td></tr>\n");
            ++rows;
        }
    } else {
        put("<p id=\"summary\"></p>\n<input id=\"filter\" type=\"search\" placeholder=\"Filter\" "
            "aria-label=\"Filter\">\n<div class=\"wrap\">\n");
        // The "#" column is cell 0, so field i stands in cell i + 1: VALUE as the third field (i =
        // 2) gives 3. Without VALUE the column stays -1 and no total is shown.
        for (size_t i = 0; i < fields.size(); ++i)
            if (IsValue(*fields[i])) valueColumn = static_cast<int>(i) + 1;
        put("<table id=\"cards\" data-value-col=\"" + std::to_string(valueColumn) +
            "\">\n<thead><tr><th class=\"n\">#</th>");
        // The "n" class on a heading is what makes the script sort by data-v, so it must match the
        // cells that carry that attribute. Other fields sort as text.
        for (const FieldDef* f : fields)
            put(std::string("<th") + (IsValue(*f) ? " class=\"n\"" : "") + ">" + Cell(FieldHeading(cat, *f)) + "</th>");
        put("</tr></thead>\n<tbody>\n");
        const LevelInfo level = cat.Level();
        bool investor = false, detail = false;
        // The investor and detail parts are asked for below only when a shown field lives in them
        // and the catalog's level has that page.
        for (const FieldDef* f : fields) {
            investor = investor || f->part == RecordPart::Investor;
            detail = detail || f->part == RecordPart::Detail;
        }
        // The rows made on several threads a chunk at a time, written in
        // entry order.
        auto format = [&](EntryReader& reader, std::string& text, uint64_t& count) {
            int64_t entry = 0;
            const uint8_t *main = nullptr, *inv = nullptr, *det = nullptr;
            while (reader.Next(entry, main, inv, det)) {
                // Inactive entries give no row and are not counted, so the row count can be lower
                // than the number of entries that progress reports.
                if (!IsActiveEntry(main)) continue;
                char number[24];
                const auto numberEnd = std::to_chars(number, number + sizeof number, entry).ptr;
                const std::string_view n(number, static_cast<size_t>(numberEnd - number));
                text += "<tr><td class=\"n\" data-v=\"";
                text += n;
                text += "\">";
                text += n;
                text += "</td>";
                for (const FieldDef* f : fields) {
                    const uint8_t* rec = f->part == RecordPart::Main       ? main
                                         : f->part == RecordPart::Investor ? inv
                                                                           : det;
                    // A part that was not read gives an empty cell instead of none: the script
                    // finds cells by column number, so each row needs the same number of them.
                    const std::string_view cell =
                        rec ? TrimmedView({reinterpret_cast<const char*>(rec) + f->place.offset, f->place.width})
                            : std::string_view();
                    if (IsValue(*f)) {
                        const CardValue v = ReadCardValue(cell);
                        text += "<td class=\"n\" data-v=\"";
                        AppendNumber(text, v.amount);
                        // The dollar sign depends on whether ReadCardValue calls the text priced;
                        // data-v is written either way, and the text itself is not reformatted.
                        text += v.priced ? "\">$" : "\">";
                    } else {
                        text += "<td>";
                    }
                    AppendCell(text, cell);
                    text += "</td>";
                }
                text += "</tr>\n";
                ++count;
            }
        };
        auto take = [&](std::string& text, uint64_t count, uint64_t done, uint64_t total) {
            // A chunk is large: written as it is, after what was gathered.
            if (!error && !buf.empty()) error = out.Write(buf);
            buf.clear();
            if (!error) error = out.Write(text);
            rows += count;
            // Returning false ends the run, either for a write error or because `progress` asked
            // to stop.
            return !error && (!progress || progress(done, total));
        };
        bool stopped = false;
        std::string why;
        if (FormatEntriesInOrder(cat, investor && level.page2, detail && level.page3, format, take, stopped, why))
            return fail(Outcome::Failed, why);
        // A stop caused by a write error is not a cancellation; it falls through to the common
        // error report at the end.
        if (stopped && !error) return fail(Outcome::Cancelled, "Page stopped; no file was written.");
    }
    put("</tbody>\n</table>\n</div>\n");
    // Comes after the table because the script runs as soon as it is parsed and looks the table up
    // right away.
    put(kScript);
    put("</body>\n</html>\n");
    if (!error && !buf.empty()) error = out.Write(buf);
    // Reached without an error only when the whole page has been written, so a partial page is not
    // committed.
    if (!error) error = out.Commit();
    if (error) return fail(Outcome::Failed, io::Describe(out.Name(), error) + "; no page was written");
    result.entries = rows;
    result.message =
        "The page of " + Counted(rows, "card", "cards") + (wants ? " wanted" : "") + " is in " + out.Name() + ".";
    return result;
}

}  // namespace cardcat::exchange
