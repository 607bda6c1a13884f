#include "exchange/Csv.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include "data/Bytes.h"
#include "data/Mbf.h"
#include "data/NumericValue.h"
#include "data/Records.h"
#include "exchange/Entries.h"
#include "platform/Cp437.h"

namespace cardcat::exchange {

namespace {

// ------------------------------------------------------------- characters

struct Utf8Form {
    uint8_t length;
    char bytes[3];
};

// The UTF-8 bytes of every code page 437 byte; byte 0 (padding other
// writers leave) as a space.
const std::array<Utf8Form, 256>& Utf8Table() {
    static const std::array<Utf8Form, 256> table = [] {
        std::array<Utf8Form, 256> t{};
        for (int b = 0; b < 256; ++b) {
            char32_t c = b == 0 ? U' ' : cp437::ToUnicode(static_cast<uint8_t>(b));
            Utf8Form& f = t[static_cast<size_t>(b)];
            if (c < 0x80) {
                f = {1, {static_cast<char>(c), 0, 0}};
            } else if (c < 0x800) {
                f = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
            } else {
                f = {3,
                     {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (c & 0x3F))}};
            }
        }
        return t;
    }();
    return table;
}

void AppendUtf8(std::string& out, std::string_view cp437Text) {
    const auto& table = Utf8Table();
    for (char ch : cp437Text) {
        const Utf8Form& f = table[static_cast<uint8_t>(ch)];
        out.append(f.bytes, f.length);
    }
}

std::string_view TrimPadding(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return TrimPadding(s);
}

std::string Folded(std::string_view cp437Text) {
    std::string out(TrimSpaces(cp437Text));
    for (char& c : out) c = static_cast<char>(FoldCase(static_cast<uint8_t>(c)));
    return out;
}

// One UTF-8 character from [p, end): its code point, or U+FFFD for a byte
// that does not begin a well-formed sequence (one byte is then taken).
char32_t DecodeUtf8(const char*& p, const char* end) {
    const auto b0 = static_cast<uint8_t>(*p++);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra) return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        const auto b = static_cast<uint8_t>(p[i]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    p += extra;
    return c;
}

// The code page byte for a character, if the code page has one. Control
// characters have none: bytes 1 to 31 and 127 are the screen's glyphs.
std::optional<uint8_t> ToCp437(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<uint8_t>(c);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    return cp437::FromUnicode(c);
}

std::string CodePoint(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// What converting one cell found.
struct CellProblems {
    size_t length = 0;  // characters in the cell, trailing spaces excluded
    bool cut = false;   // a character other than a space lay beyond the width
    std::vector<char32_t> missing;
};

// Converts a UTF-8 cell into `out` (code page 437, `width` bytes, padded with
// spaces). Characters without a code page form become "?".
void ConvertCell(std::string_view cell, uint8_t* out, size_t width, CellProblems* problems) {
    size_t n = 0, lastNonSpace = 0;
    const char* p = cell.data();
    const char* end = p + cell.size();
    while (p < end) {
        uint8_t b;
        const auto u = static_cast<uint8_t>(*p);
        if (u >= 0x20 && u < 0x7F) {
            b = u;
            ++p;
        } else {
            const char32_t c = DecodeUtf8(p, end);
            if (auto m = ToCp437(c)) {
                b = *m;
            } else {
                b = '?';
                if (problems) problems->missing.push_back(c);
            }
        }
        if (n < width) {
            out[n] = b;
        } else if (b != ' ' && problems) {
            problems->cut = true;
        }
        ++n;
        if (b != ' ') lastNonSpace = n;
    }
    for (size_t i = n; i < width; ++i) out[i] = ' ';
    if (problems) problems->length = lastNonSpace;
}

std::string HeadingToCp437(std::string_view utf8) {
    std::string out(utf8.size(), ' ');
    ConvertCell(utf8, reinterpret_cast<uint8_t*>(out.data()), out.size(), nullptr);
    return out;
}

void AppendCsvField(std::string& out, std::string_view cp437Text) {
    if (cp437Text.find_first_of(",\"") == std::string_view::npos) {
        AppendUtf8(out, cp437Text);
        return;
    }
    out += '"';
    size_t from = 0;
    for (size_t q; (q = cp437Text.find('"', from)) != std::string_view::npos; from = q + 1) {
        AppendUtf8(out, cp437Text.substr(from, q + 1 - from));
        out += '"';
    }
    AppendUtf8(out, cp437Text.substr(from));
    out += '"';
}

void AppendNumber(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// ---------------------------------------------------------------- columns

constexpr std::string_view kEntryHeading = "ENTRY";
constexpr std::string_view kStatusHeading = "STATUS";
constexpr std::string_view kValueAsNumberHeading = "VALUE AS NUMBER";

std::string DefaultHeading(const FieldDef& f) {
    return std::string(TrimSpaces(f.labelIndex ? DefaultLabel[f.labelIndex] : f.fixedLabel));
}

std::string OwnHeading(const FieldDef& f, const FieldLabels& labels) {
    return f.labelIndex ? std::string(TrimSpaces(labels.text[f.labelIndex])) : DefaultHeading(f);
}

bool IsValueField(const FieldDef& f) { return f.place == mainpart::Value && f.part == RecordPart::Main; }

// Every field's heading with this catalog's labels: its own label, unless that
// is blank or heads another column too, in which case its default (the
// defaults and fixed names never clash, so this ends).
std::array<std::string, FieldCount> Headings(const FieldLabels& labels) {
    std::array<std::string, FieldCount> names;
    std::array<bool, FieldCount> own{};
    for (int i = 0; i < FieldCount; ++i) {
        names[i] = OwnHeading(FieldTable[i], labels);
        own[i] = FieldTable[i].labelIndex != 0;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < FieldCount; ++i) {
            if (!own[i]) continue;
            const std::string f = Folded(names[i]);
            bool clash = f.empty() || f == kEntryHeading || f == kStatusHeading || f == kValueAsNumberHeading;
            for (int j = 0; j < FieldCount && !clash; ++j) clash = j != i && Folded(names[j]) == f;
            if (clash) {
                names[i] = DefaultHeading(FieldTable[i]);
                own[i] = false;
                changed = true;
            }
        }
    }
    return names;
}

bool FieldAtLevel(const FieldDef& f, LevelInfo level) {
    return f.page == 1 || (f.page == 2 && level.page2) || (f.page == 3 && level.page3);
}

std::string StatusText(int16_t status) {
    switch (status) {
    case StatusActive: return "active";
    case StatusDeleted: return "deleted";
    case StatusNone: return "empty";
    default: return std::to_string(status);
    }
}

}  // namespace

std::vector<CsvColumn> ExportColumns(const StoredCatalog& cat, bool valueAsNumber) {
    const auto headings = Headings(cat.master.labels);
    const LevelInfo level = cat.Level();
    std::vector<CsvColumn> cols;
    cols.push_back({CsvColumn::Entry, nullptr, std::string(kEntryHeading)});
    cols.push_back({CsvColumn::Status, nullptr, std::string(kStatusHeading)});
    for (int i = 0; i < FieldCount; ++i) {
        const FieldDef& f = FieldTable[i];
        if (!FieldAtLevel(f, level)) continue;
        cols.push_back({CsvColumn::Field, &f, headings[i]});
        if (valueAsNumber && IsValueField(f))
            cols.push_back({CsvColumn::ValueAsNumber, nullptr, std::string(kValueAsNumberHeading)});
    }
    return cols;
}

std::string Cp437ToUtf8(std::string_view text) {
    std::string out;
    AppendUtf8(out, text);
    return out;
}

std::string FieldToUtf8(std::string_view stored) {
    std::string out;
    AppendUtf8(out, TrimPadding(stored));
    return out;
}

// ------------------------------------------------------------------ export

Result ExportCsv(const StoredCatalog& cat, const std::filesystem::path& outPath, const ExportOptions& options,
                 const ProgressFn& progress, FaultPlan* faults) {
    Result result;
    const LevelInfo level = cat.Level();
    const auto cols = ExportColumns(cat, options.valueAsNumber);
    EntryReader reader;
    std::string why;
    if (reader.Open(cat, level.page2, level.page3, why)) {
        result.outcome = Outcome::Failed;
        result.message = why;
        return result;
    }
    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) {
        result.outcome = Outcome::Failed;
        result.message = io::Describe(outPath.string(), e);
        return result;
    }
    std::string line;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) line += ',';
        AppendCsvField(line, cols[i].heading);
    }
    line += "\r\n";
    int error = out.Write(line);

    int64_t entry = 0;
    const uint8_t* parts[3] = {};
    const uint64_t total = static_cast<uint64_t>(reader.Count());
    while (!error && reader.Next(entry, parts[0], parts[1], parts[2])) {
        line.clear();
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i) line += ',';
            const CsvColumn& c = cols[i];
            switch (c.kind) {
            case CsvColumn::Entry: AppendInt(line, entry); break;
            case CsvColumn::Status:
                line += StatusText(GetWord({parts[0], MainPartSize}, mainpart::Status.offset));
                break;
            case CsvColumn::ValueAsNumber:
                AppendNumber(line, NumericValue(std::string_view(
                                       reinterpret_cast<const char*>(parts[0]) + mainpart::Value.offset,
                                       mainpart::Value.width)));
                break;
            case CsvColumn::Field: {
                const uint8_t* rec = parts[static_cast<int>(c.field->part)];
                AppendCsvField(line,
                               TrimPadding(std::string_view(reinterpret_cast<const char*>(rec) + c.field->place.offset,
                                                            c.field->place.width)));
                break;
            }
            }
        }
        line += "\r\n";
        error = out.Write(line);
        ++result.entries;
        if (progress && (entry % 4096 == 0) && !progress(static_cast<uint64_t>(entry), total)) {
            result.outcome = Outcome::Cancelled;
            result.message = "Export stopped; no file was written.";
            return result;
        }
    }
    if (reader.Error()) {
        result.outcome = Outcome::Failed;
        result.message = reader.Why();
        return result;
    }
    if (!error) error = out.Commit();
    if (error) {
        result.outcome = Outcome::Failed;
        result.message = io::Describe(out.Name(), error) + "; no file was written.";
        return result;
    }
    if (progress) progress(total, total);
    result.message = "Exported " + Counted(result.entries, "entry", "entries") + " to " + out.Name() + ".";
    return result;
}

// ------------------------------------------------------------------ import

namespace {

// Reads RFC 4180 rows from a buffer. Line ends may be CR LF, LF or CR.
class CsvReader {
public:
    CsvReader(const char* begin, const char* end) : p_(begin), end_(end) {}

    // 1: a row in `fields`; 0: the end; -1: malformed (see Error, ErrorLine).
    int Next(std::vector<std::string_view>& fields) {
        fields.clear();
        while (p_ < end_ && (*p_ == '\n' || *p_ == '\r')) EndLine();
        if (p_ >= end_) return 0;
        rowLine_ = line_;
        for (size_t column = 1;; ++column) {
            if (*p_ == '"') {
                if (!Quoted(fields, column)) return -1;
                if (p_ < end_ && *p_ != ',' && *p_ != '\r' && *p_ != '\n')
                    return Fail(line_, "text after the closing quote of column " + std::to_string(column));
            } else {
                const char* start = p_;
                while (p_ < end_ && *p_ != ',' && *p_ != '\r' && *p_ != '\n') {
                    if (*p_ == '"')
                        return Fail(line_, "a quote inside column " + std::to_string(column) +
                                               ", which does not start with a quote");
                    ++p_;
                }
                fields.emplace_back(start, static_cast<size_t>(p_ - start));
            }
            if (p_ >= end_) return 1;
            if (*p_ == ',') {
                ++p_;
                if (p_ >= end_) {
                    fields.emplace_back();
                    return 1;
                }
                continue;
            }
            EndLine();
            return 1;
        }
    }

    uint64_t RowLine() const { return rowLine_; }
    uint64_t ErrorLine() const { return errorLine_; }
    const std::string& Error() const { return error_; }
    size_t Offset(const char* begin) const { return static_cast<size_t>(p_ - begin); }

private:
    void EndLine() {
        if (*p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n') ++p_;
        ++p_;
        ++line_;
    }

    bool Quoted(std::vector<std::string_view>& fields, size_t column) {
        const uint64_t startLine = line_;
        const char* start = ++p_;
        bool doubled = false;
        for (;;) {
            const auto* q = static_cast<const char*>(std::memchr(p_, '"', static_cast<size_t>(end_ - p_)));
            if (!q) {
                Fail(startLine, "the quote that opens column " + std::to_string(column) + " is never closed");
                return false;
            }
            line_ += static_cast<uint64_t>(std::count(p_, q, '\n'));
            if (q + 1 < end_ && q[1] == '"') {
                doubled = true;
                p_ = q + 2;
                continue;
            }
            p_ = q + 1;
            std::string_view text(start, static_cast<size_t>(q - start));
            if (doubled) {
                if (pool_.size() < column) pool_.resize(column);
                std::string& s = pool_[column - 1];
                s.clear();
                for (size_t i = 0; i < text.size(); ++i) {
                    s += text[i];
                    if (text[i] == '"') ++i;
                }
                text = s;
            }
            fields.push_back(text);
            return true;
        }
    }

    int Fail(uint64_t line, std::string why) {
        errorLine_ = line;
        error_ = std::move(why);
        return -1;
    }

    const char* p_;
    const char* end_;
    uint64_t line_ = 1, rowLine_ = 1, errorLine_ = 0;
    std::string error_;
    // Unquoted text of doubled-quote cells, one per column. A deque, because
    // growing it must not move the strings that the row's views point into.
    std::deque<std::string> pool_;
};

// The input file mapped into memory (standard input is first copied to an
// anonymous temporary file).
class MappedInput {
public:
    ~MappedInput() {
        if (data_ && size_) ::munmap(const_cast<char*>(data_), size_);
    }
    int Open(const std::filesystem::path& path, std::string& why) {
        io::Fd fd;
        if (path == "-") {
            FILE* tmp = std::tmpfile();
            if (!tmp) return Failed("a temporary file", err::DeviceIo, why);
            io::Fd copy(::dup(::fileno(tmp)));
            std::fclose(tmp);
            char buf[1 << 16];
            for (;;) {
                ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return Failed("standard input", MapOsError(errno), why);
                if (n == 0) break;
                if (int e = io::WriteStream(copy.Get(), buf, static_cast<size_t>(n), nullptr))
                    return Failed("a temporary file", e, why);
            }
            fd = std::move(copy);
        } else if (int e = io::OpenRead(path, fd, false)) {
            return Failed(path.string(), e, why);
        }
        size_ = static_cast<size_t>(io::FileSize(fd.Get()));
        if (size_ == 0) return 0;
        void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
        if (m == MAP_FAILED) {
            size_ = 0;
            return Failed(path.string(), MapOsError(errno), why);
        }
        ::madvise(m, size_, MADV_SEQUENTIAL);
        data_ = static_cast<const char*>(m);
        return 0;
    }
    const char* Begin() const { return data_; }
    const char* End() const { return data_ + size_; }
    size_t Size() const { return size_; }

    // Lets the pages before `upTo` go from memory (they are read again from
    // the file if touched), so a large file never stays resident as a whole.
    void Release(const char* upTo) {
        if (upTo <= data_) return;
        const size_t page = 4096;
        const size_t to = static_cast<size_t>(upTo - data_) / page * page;
        if (to > released_ + (size_t{16} << 20)) {
            ::madvise(const_cast<char*>(data_) + released_, to - released_, MADV_DONTNEED);
            released_ = to;
        }
    }
    void Rewind() { released_ = 0; }

private:
    static int Failed(const std::string& name, int e, std::string& why) {
        why = io::Describe(name, e);
        return e;
    }
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t released_ = 0;
};

// Where each cell of a row goes.
struct ImportPlan {
    struct Target {
        const FieldDef* field = nullptr;  // null: ignored
        std::string heading;              // UTF-8, for the notes
    };
    std::vector<Target> columns;
    int statusColumn = -1;
};

// Matches the heading row. False (with `why`) for a heading row that names
// no field, or names one twice.
bool PlanColumns(const StoredCatalog& cat, const std::vector<std::string_view>& headings, ImportPlan& plan,
                 Result& result, std::string& why) {
    const auto own = Headings(cat.master.labels);
    const LevelInfo level = cat.Level();
    plan.columns.assign(headings.size(), {});
    std::array<int, FieldCount> usedBy{};
    int entryColumn = 0, valueNumberColumn = 0, fields = 0;
    for (size_t c = 0; c < headings.size(); ++c) {
        const std::string name = Folded(HeadingToCp437(headings[c]));
        plan.columns[c].heading = std::string(headings[c]);
        const std::string col = "column " + std::to_string(c + 1) + " (\"" + std::string(headings[c]) + "\")";
        auto twice = [&](int earlier) {
            why = "line 1: columns " + std::to_string(earlier) + " and " + std::to_string(c + 1) + " both name " +
                  std::string(headings[c]);
            return false;
        };
        if (name == kStatusHeading) {
            if (plan.statusColumn >= 0) return twice(plan.statusColumn + 1);
            plan.statusColumn = static_cast<int>(c);
            continue;
        }
        if (name == kEntryHeading || name == kValueAsNumberHeading) {
            int& seen = name == kEntryHeading ? entryColumn : valueNumberColumn;
            if (seen) return twice(seen);
            seen = static_cast<int>(c + 1);
            continue;
        }
        int match = -1;
        for (int i = 0; i < FieldCount && match < 0; ++i)
            if (Folded(own[i]) == name) match = i;
        for (int i = 0; i < FieldCount && match < 0; ++i)
            if (Folded(DefaultHeading(FieldTable[i])) == name) match = i;
        if (match < 0) {
            result.Note(col + ": not a field of this catalog; ignored");
            continue;
        }
        if (usedBy[match]) return twice(usedBy[match]);
        usedBy[match] = static_cast<int>(c + 1);
        if (!FieldAtLevel(FieldTable[match], level)) {
            result.Note(col + ": the " + std::string(level.name) + " level has no such field; ignored");
            continue;
        }
        plan.columns[c].field = &FieldTable[match];
        ++fields;
    }
    if (fields == 0) {
        why = "line 1: no heading names a field of this catalog (the first line must name the columns)";
        return false;
    }
    return true;
}

bool ParseStatus(std::string_view cell, int16_t& status) {
    std::string s = Folded(HeadingToCp437(cell));
    if (s.empty() || s == "ACTIVE") {
        status = StatusActive;
    } else if (s == "DELETED") {
        status = StatusDeleted;
    } else if (s == "EMPTY") {
        status = StatusNone;
    } else {
        int v = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < -32768 || v > 32767) return false;
        status = static_cast<int16_t>(v);
    }
    return true;
}

// The three record images of one row.
struct RowRecords {
    MainPart main;
    InvestorPart investor;
    DetailPart detail;
};

void BlankRecords(RowRecords& r) {
    r.main.fill(' ');
    std::fill(r.main.begin() + mainpart::Reserved.offset,
              r.main.begin() + mainpart::Reserved.offset + mainpart::Reserved.width, uint8_t{0});
    r.investor.fill(' ');
    SetWord(r.investor, investorpart::Status.offset, StatusActive);
    r.detail.fill(' ');
    SetWord(r.detail, detailpart::Status.offset, StatusActive);
}

// Fills `r` from one row; with `result`, lists what was cut or replaced.
// False (with `why`) for a row the file must be refused for.
bool BuildRow(const ImportPlan& plan, const std::vector<std::string_view>& cells, uint64_t line, RowRecords& r,
              Result* result, std::string& why) {
    if (cells.size() > plan.columns.size()) {
        why = "line " + std::to_string(line) + ": " + std::to_string(cells.size()) + " cells, but only " +
              std::to_string(plan.columns.size()) + " headings";
        return false;
    }
    BlankRecords(r);
    int16_t status = StatusActive;
    if (plan.statusColumn >= 0 && static_cast<size_t>(plan.statusColumn) < cells.size() &&
        !ParseStatus(cells[static_cast<size_t>(plan.statusColumn)], status)) {
        why = "line " + std::to_string(line) + ": the status \"" +
              std::string(cells[static_cast<size_t>(plan.statusColumn)]) +
              "\" is not active, deleted, empty or a number";
        return false;
    }
    SetWord(r.main, mainpart::Status.offset, status);
    CellProblems problems;
    for (size_t c = 0; c < cells.size(); ++c) {
        const FieldDef* f = plan.columns[c].field;
        if (!f) continue;
        uint8_t* rec = f->part == RecordPart::Main       ? r.main.data()
                       : f->part == RecordPart::Investor ? r.investor.data()
                                                         : r.detail.data();
        if (!result) {
            ConvertCell(cells[c], rec + f->place.offset, f->place.width, nullptr);
            continue;
        }
        problems = {};
        ConvertCell(cells[c], rec + f->place.offset, f->place.width, &problems);
        const std::string where = "line " + std::to_string(line) + ", " + plan.columns[c].heading;
        if (problems.cut)
            result->Note(where + ": cut to " + std::to_string(f->place.width) + " characters (it had " +
                         std::to_string(problems.length) + ")");
        for (char32_t m : problems.missing)
            result->Note(where + ": " + CodePoint(m) + " has no code page 437 form; stored as \"?\"");
    }
    return true;
}

// One record file being appended to.
struct AppendFile {
    std::string name;
    std::filesystem::path path;
    size_t length = 0;
    io::Fd fd;
    bool existed = false;
    int64_t oldSize = 0;
    std::vector<uint8_t> block;
    int64_t blockFirst = 0;  // entry number of block's first record
    size_t blockRecords = 0;
};

constexpr size_t kWriteBlockRecords = 4096;

// One import, phase by phase: the plan (every row read and checked, the
// change opened in the catalog's journal, the files opened and what the rows
// and the counter will overwrite noted in it), the writing of the rows and
// then the counter, and on a failure or a stop the putting back of every
// file as it was (the journal's roll-back; after a kill or a power loss the
// next start does the same).
class Import {
public:
    Import(const StoredCatalog& cat, const std::filesystem::path& inPath, FaultPlan* faults, Journal* journal)
        : cat_(cat),
          faults_(faults),
          inPath_(inPath),
          inName_(inPath == "-" ? std::string("standard input") : inPath.string()),
          journal_(journal) {}

    // False when the import ends here with nothing to put back (`result`
    // says why, or that there was nothing to import).
    bool Plan(const ProgressFn& progress);
    // The rows into the record files, then the counter. False on a failure
    // or a stop, with the files still to be put back.
    bool Write(const ProgressFn& progress);
    // After Write failed: every file as it was.
    Result PutBack();
    Result Done(const ProgressFn& progress);

    Result result;

private:
    Result Refuse(Outcome o, std::string why) {
        result.outcome = o;
        result.message = std::move(why);
        result.entries = 0;
        return result;
    }
    bool Ends(Outcome o, std::string why) {
        Refuse(o, std::move(why));
        return false;
    }
    // Ends the import before anything was written: the change goes (and a
    // file created by opening it with it).
    bool EndsUnwritten(Outcome o, std::string why) {
        for (AppendFile& f : files_) f.fd.Reset();
        mdr_.Reset();
        (void)journal_->RollBack();
        return Ends(o, std::move(why));
    }
    bool ReadRows(const ProgressFn& progress);
    bool BeginChange();
    bool OpenRecordFiles();
    bool KeepWhatIsOverwritten();
    int Flush(AppendFile& f);

    const StoredCatalog& cat_;
    FaultPlan* faults_;
    std::filesystem::path inPath_;
    std::string inName_;
    Journal* journal_;
    MappedInput input_;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    ImportPlan plan_;
    size_t dataStart_ = 0;
    uint64_t total_ = 0;
    uint64_t rows_ = 0;
    AppendFile files_[3];
    int64_t first_ = 0, last_ = 0;
    io::Fd mdr_;
    MasterRecord oldRecord1_{};
    int error_ = 0;
    bool cancelled_ = false;
    std::string failedName_;
};

// Pass 1: read every row; nothing is written.
bool Import::ReadRows(const ProgressFn& progress) {
    std::string why;
    if (input_.Open(inPath_, why)) return Ends(Outcome::Failed, why);
    begin_ = input_.Begin();
    end_ = input_.End();
    if (input_.Size() >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) begin_ += 3;  // a byte order mark

    CsvReader reader(begin_, end_);
    std::vector<std::string_view> cells;
    int got = reader.Next(cells);
    if (got < 0)
        return Ends(Outcome::Refused, inName_ + " line " + std::to_string(reader.ErrorLine()) + ": " + reader.Error());
    if (got == 0) return Ends(Outcome::Refused, inName_ + " is empty: the first line must name the columns");
    if (!PlanColumns(cat_, cells, plan_, result, why)) return Ends(Outcome::Refused, inName_ + " " + why);
    dataStart_ = reader.Offset(begin_);
    total_ = static_cast<uint64_t>(end_ - begin_) * 2;
    RowRecords rec;
    while ((got = reader.Next(cells)) > 0) {
        if (!BuildRow(plan_, cells, reader.RowLine(), rec, &result, why))
            return Ends(Outcome::Refused, inName_ + " " + why + "; nothing was imported");
        if ((++rows_ & 4095) == 0) {
            input_.Release(begin_ + reader.Offset(begin_) - 65536);
            if (progress && !progress(reader.Offset(begin_), total_))
                return Ends(Outcome::Cancelled, "Import stopped; nothing was imported.");
        }
    }
    if (got < 0)
        return Ends(Outcome::Refused, inName_ + " line " + std::to_string(reader.ErrorLine()) + ": " + reader.Error() +
                                          "; nothing was imported");
    if (rows_ == 0) {
        result.message = inName_ + " holds no rows; nothing was imported.";
        return false;
    }
    return true;
}

// The change opened in the catalog's journal (unless the caller has one
// open for it), before anything is created or written.
bool Import::BeginChange() {
    if (journal_->IsOpen()) return true;
    if (int e = journal_->Begin("import")) {
        const std::string name = journal_->Path().filename().string();
        return Ends(Outcome::Failed, e == err::PathFileAccess
                                         ? "another change of " + cat_.names.CatalogBaseName +
                                               " is open or unfinished (" + name + "); nothing was imported"
                                         : io::Describe(name, e) + "; nothing was imported");
    }
    return true;
}

// The record files of the level, noted in the journal and opened (created
// when missing), and the first new entry: after the counter, past any record
// the catalog program would count as taken (status 1 to 12), as the entry
// screen does.
bool Import::OpenRecordFiles() {
    const LevelInfo level = cat_.Level();
    const std::string* names[3] = {&cat_.names.CatalogName, &cat_.names.InvestorFile, &cat_.names.DetailFile};
    const size_t lengths[3] = {MainPartSize, InvestorPartSize, DetailPartSize};
    const bool used[3] = {true, level.page2, level.page3};
    for (int i = 0; i < 3; ++i) {
        if (!used[i]) continue;
        AppendFile& f = files_[i];
        f.name = *names[i];
        f.length = lengths[i];
        int e = cat_.paths.Resolve(f.name, f.path);
        if (!e) {
            f.existed = std::filesystem::exists(f.path);
            e = journal_->Track(f.path);
        }
        if (!e) e = io::OpenWrite(f.path, f.fd, faults_);
        if (e) return EndsUnwritten(Outcome::Failed, io::Describe(f.name, e) + "; nothing was imported");
        f.oldSize = io::FileSize(f.fd.Get());
    }
    first_ = cat_.LastEntry() + 1;
    for (;; ++first_) {
        uint8_t status[2] = {0, 0};
        size_t n = 0;
        io::ReadAt(files_[0].fd.Get(), status, 2, (first_ - 1) * static_cast<int64_t>(MainPartSize) + 102, n);
        const int16_t s = GetWord(std::span<const uint8_t>(status, 2), 0);
        if (s < 1 || s > 12) break;
    }
    last_ = first_ + static_cast<int64_t>(rows_) - 1;
    if (last_ > MaxEntryNumber)
        return EndsUnwritten(Outcome::Refused, "the catalog can hold entries up to number " +
                                                   std::to_string(MaxEntryNumber) + "; " + std::to_string(rows_) +
                                                   " rows from entry " + std::to_string(first_) +
                                                   " would pass it; nothing was imported");
    return true;
}

// The master file opened, its first record read, and the old bytes of
// everything the import overwrites noted in the journal and put on the disk
// before the first write: the counter's record, and whatever lies at and
// after the first new record of each file (records past the counter that
// the catalog program does not count as taken). Appended records need no
// note: taking the change back cuts each file to its old length.
bool Import::KeepWhatIsOverwritten() {
    std::filesystem::path mdrPath;
    int e = cat_.paths.Resolve(cat_.names.MasterFile, mdrPath);
    if (!e) e = journal_->Keep(mdrPath, 0, MasterRecordSize);
    if (!e) e = io::OpenWrite(mdrPath, mdr_, faults_);
    if (!e) {
        size_t n = 0;
        e = io::ReadAt(mdr_.Get(), oldRecord1_.data(), MasterRecordSize, 0, n);
    }
    if (e) return EndsUnwritten(Outcome::Failed, io::Describe(cat_.names.MasterFile, e) + "; nothing was imported");
    for (AppendFile& f : files_) {
        if (!f.fd.IsOpen()) continue;
        const int64_t from = (first_ - 1) * static_cast<int64_t>(f.length);
        if (f.oldSize > from && (e = journal_->Keep(f.path, from, static_cast<size_t>(f.oldSize - from))))
            return EndsUnwritten(Outcome::Failed, io::Describe(f.name, e) + "; nothing was imported");
        f.block.resize(kWriteBlockRecords * f.length);
        f.blockFirst = first_;
    }
    if ((e = journal_->Flush()))
        return EndsUnwritten(Outcome::Failed,
                             io::Describe(journal_->Path().filename().string(), e) + "; nothing was imported");
    return true;
}

bool Import::Plan(const ProgressFn& progress) {
    return ReadRows(progress) && BeginChange() && OpenRecordFiles() && KeepWhatIsOverwritten();
}

int Import::Flush(AppendFile& f) {
    if (f.blockRecords == 0) return 0;
    int e = io::WriteAt(f.fd.Get(), f.block.data(), f.blockRecords * f.length,
                        (f.blockFirst - 1) * static_cast<int64_t>(f.length), faults_);
    if (e) failedName_ = f.name;
    f.blockFirst += static_cast<int64_t>(f.blockRecords);
    f.blockRecords = 0;
    return e;
}

// Pass 2: the same rows again, now into the record files.
bool Import::Write(const ProgressFn& progress) {
    std::vector<std::string_view> cells;
    std::string why;
    RowRecords rec;
    CsvReader again(begin_ + dataStart_, end_);
    input_.Rewind();
    int64_t entry = first_;
    while (!error_ && again.Next(cells) > 0) {
        BuildRow(plan_, cells, 0, rec, nullptr, why);
        const uint8_t* images[3] = {rec.main.data(), rec.investor.data(), rec.detail.data()};
        for (int i = 0; i < 3 && !error_; ++i) {
            AppendFile& f = files_[i];
            if (!f.fd.IsOpen()) continue;
            std::memcpy(f.block.data() + f.blockRecords * f.length, images[i], f.length);
            if (++f.blockRecords == kWriteBlockRecords) error_ = Flush(f);
        }
        if ((++entry & 4095) == 0) {
            const size_t at = dataStart_ + again.Offset(begin_ + dataStart_);
            input_.Release(begin_ + at - 65536);
            if (progress && !progress(static_cast<uint64_t>(end_ - begin_) + at, total_)) {
                cancelled_ = true;
                break;
            }
        }
    }
    for (AppendFile& f : files_)
        if (!error_ && !cancelled_ && f.fd.IsOpen()) error_ = Flush(f);
    for (AppendFile& f : files_)
        if (!error_ && !cancelled_ && f.fd.IsOpen() && (error_ = io::Sync(f.fd.Get()))) failedName_ = f.name;
    // The counter last: until it is written the catalog program does not
    // know the new entries exist.
    if (!error_ && !cancelled_ && last_ > cat_.LastEntry()) {
        MasterRecord rec1 = oldRecord1_;
        const auto bytes = DoubleToMbfDouble(static_cast<double>(last_));
        std::copy(bytes.begin(), bytes.end(), rec1.begin() + masterrec::Eight.offset);
        failedName_ = cat_.names.MasterFile;
        error_ = io::WriteAt(mdr_.Get(), rec1.data(), rec1.size(), 0, faults_);
        if (!error_) error_ = io::Sync(mdr_.Get());
    }
    return !error_ && !cancelled_;
}

// Puts every file back as it was (the journal takes the change back: the old
// lengths, the old bytes, a file the import created removed).
Result Import::PutBack() {
    for (AppendFile& f : files_) f.fd.Reset();
    mdr_.Reset();
    const int e = journal_->RollBack();
    result.notes.clear();
    result.noteCount = 0;
    if (e)
        return Refuse(Outcome::Failed, (error_ ? io::Describe(failedName_, error_) : std::string("Import stopped")) +
                                           "; the catalog could not be put back as it was (" +
                                           std::string(ErrorWords(e)) +
                                           "); the next start of either program puts it back from " +
                                           journal_->Path().filename().string());
    if (cancelled_) return Refuse(Outcome::Cancelled, "Import stopped; nothing was imported.");
    return Refuse(Outcome::Failed, io::Describe(failedName_, error_) + "; nothing was imported");
}

Result Import::Done(const ProgressFn& progress) {
    if (progress) progress(total_, total_);
    result.entries = rows_;
    result.firstEntry = first_;
    result.message = rows_ == 1 ? "Imported 1 entry from " + inName_ + " as entry " + std::to_string(first_) + "."
                                : "Imported " + std::to_string(rows_) + " entries from " + inName_ + " as entries " +
                                      std::to_string(first_) + " to " + std::to_string(last_) + ".";
    return result;
}

}  // namespace

std::filesystem::path CatalogJournalPath(const StoredCatalog& cat) {
    std::filesystem::path dat;
    if (cat.paths.Resolve(cat.names.CatalogName, dat)) return {};
    return JournalPathFor(dat);
}

Result ImportCsv(const StoredCatalog& cat, const std::filesystem::path& inPath, const ProgressFn& progress,
                 FaultPlan* faults, Journal* journal) {
    std::optional<Journal> own;
    if (!journal) {
        const std::filesystem::path path = CatalogJournalPath(cat);
        if (path.empty()) {
            Result r;
            r.outcome = Outcome::Failed;
            std::filesystem::path p;
            r.message = io::Describe(cat.names.CatalogName, cat.paths.Resolve(cat.names.CatalogName, p)) +
                        "; nothing was imported";
            return r;
        }
        journal = &own.emplace(path);
    }
    Import import(cat, inPath, faults, journal);
    if (!import.Plan(progress)) return import.result;
    if (!import.Write(progress)) return import.PutBack();
    Result r = import.Done(progress);
    if (own) {
        if (int e = own->Commit()) {
            (void)own->RollBack();
            r = Result{};
            r.outcome = Outcome::Failed;
            r.message = io::Describe(own->Path().filename().string(), e) + "; nothing was imported";
        }
    }
    return r;
}

}  // namespace cardcat::exchange
