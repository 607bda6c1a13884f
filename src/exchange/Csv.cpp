#include "exchange/Csv.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <thread>

#include "data/Bytes.h"
#include "data/Mbf.h"
#include "data/NumericValue.h"
#include "data/Records.h"
#include "exchange/Collector.h"
#include "exchange/Entries.h"
#include "platform/Cp437.h"

namespace cardcat::exchange {

namespace {

// ------------------------------------------------------------- characters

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
    size_t length = 0;               // characters in the cell, trailing spaces excluded
    bool cut = false;                // a character other than a space lay beyond the width
    std::vector<char32_t> missing;   // stored as "?"
    std::vector<char32_t> replaced;  // stored as their close form, each once
};

// Converts a UTF-8 cell into `out` (code page 437, `width` bytes, padded with
// spaces). A character without a code page form becomes its close form or,
// without one, "?" (as does a byte that is not UTF-8, which the import has
// refused before it converts).
// Returns the number of bytes the cell makes, cut or not.
size_t ConvertCell(std::string_view cell, uint8_t* out, size_t width, CellProblems* problems) {
    size_t n = 0, lastNonSpace = 0;
    auto put = [&](uint8_t b) {
        if (n < width) {
            out[n] = b;
        } else if (b != ' ' && problems) {
            problems->cut = true;
        }
        ++n;
        if (b != ' ') lastNonSpace = n;
    };
    const char* p = cell.data();
    const char* end = p + cell.size();
    while (p < end) {
        const auto u = static_cast<uint8_t>(*p);
        if (u >= 0x20 && u < 0x7F) {
            put(u);
            ++p;
            continue;
        }
        const auto c = cp437::NextUtf8(p, end);
        if (const auto m = c ? ToCp437(*c) : std::nullopt) {
            put(*m);
            continue;
        }
        const std::string_view close = c ? cp437::CloseForm(*c) : std::string_view{};
        for (char b : close) put(static_cast<uint8_t>(b));
        if (close.empty()) put('?');
        if (!problems) continue;
        auto& list = close.empty() ? problems->missing : problems->replaced;
        const char32_t shown = c ? *c : 0xFFFD;
        if (!close.empty() && std::find(list.begin(), list.end(), shown) != list.end()) continue;
        list.push_back(shown);
    }
    for (size_t i = n; i < width; ++i) out[i] = ' ';
    if (problems) problems->length = lastNonSpace;
    return n;
}

// A whole cell in code page 437 (no close form is longer than three bytes,
// nor shorter than one, per UTF-8 byte).
std::string HeadingToCp437(std::string_view utf8) {
    std::string out(utf8.size() * 3, ' ');
    out.resize(ConvertCell(utf8, reinterpret_cast<uint8_t*>(out.data()), out.size(), nullptr));
    return out;
}

// ----------------------------------------------------------- formula guard

// A price or a percentage: what a spreadsheet reads as a number rather than a
// formula, although it begins with "+" or "-".
bool IsPlainNumber(std::string_view cp437Text) {
    if (!cp437Text.empty() && cp437Text.back() == '%') cp437Text.remove_suffix(1);
    return PriceValue(cp437Text).has_value();
}

bool StartsFormula(std::string_view cp437Text) {
    if (cp437Text.empty()) return false;
    const char c = cp437Text.front();
    return (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r') && !IsPlainNumber(cp437Text);
}

// Whether the export puts a "'" in front of this text: formula text, or
// formula text behind "'"s (which without one more would lose its first "'"
// on the way back).
bool NeedsGuard(std::string_view cp437Text) {
    const size_t at = cp437Text.find_first_not_of('\'');
    return at != std::string_view::npos && StartsFormula(cp437Text.substr(at));
}

// A cell as the import stores it: without the one "'" the export put in
// front. `cell` is UTF-8; the test is made on its code page 437 form, as the
// export made it.
std::string_view Unguarded(std::string_view cell) {
    if (cell.size() < 2 || cell.front() != '\'') return cell;
    return NeedsGuard(HeadingToCp437(cell.substr(1))) ? cell.substr(1) : cell;
}

// ------------------------------------------------------------------ output

// Where the file's bytes go: UTF-8 as it is, or through iconv into another
// encoding. A character the encoding lacks is written as the ASCII stand-in
// of its code page byte.
class Encoder {
public:
    ~Encoder() {
        if (cd_ != kNone) ::iconv_close(cd_);
    }
    // False when iconv does not know `name`.
    bool Open(const std::string& name) {
        if (IsUtf8Name(name)) return true;
        cd_ = ::iconv_open(name.c_str(), "UTF-8");
        return cd_ != kNone;
    }
    uint64_t StandIns() const { return standIns_; }

    // `text` in the file's encoding; false when iconv fails otherwise.
    bool Encode(std::string_view text, std::string& out) {
        if (cd_ == kNone) {
            out.assign(text);
            return true;
        }
        out.clear();
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        while (inLeft > 0) {
            char buf[4096];
            char* o = buf;
            size_t outLeft = sizeof buf;
            const size_t r = ::iconv(cd_, &in, &inLeft, &o, &outLeft);
            out.append(buf, static_cast<size_t>(o - buf));
            if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
            if (errno != EILSEQ) return false;
            // The character there has no form in the encoding: its stand-in.
            const char* p = in;
            const auto c = cp437::NextUtf8(p, in + inLeft);
            const auto b = c ? cp437::FromUnicode(*c) : std::nullopt;
            char standIn = b ? cp437::AsciiStandIn(*b) : '?';
            char* s = &standIn;
            size_t sLeft = 1;
            o = buf;
            outLeft = sizeof buf;
            if (::iconv(cd_, &s, &sLeft, &o, &outLeft) == static_cast<size_t>(-1)) return false;
            out.append(buf, static_cast<size_t>(o - buf));
            ++standIns_;
            inLeft -= static_cast<size_t>(p - in);
            in = const_cast<char*>(p);
        }
        return true;
    }

    // The bytes that end the file in an encoding with shift states.
    bool Finish(std::string& out) {
        out.clear();
        if (cd_ == kNone) return true;
        char buf[64];
        char* o = buf;
        size_t outLeft = sizeof buf;
        if (::iconv(cd_, nullptr, nullptr, &o, &outLeft) == static_cast<size_t>(-1)) return false;
        out.assign(buf, static_cast<size_t>(o - buf));
        return true;
    }

    static bool IsUtf8Name(const std::string& name) {
        std::string n;
        for (char c : name)
            if (c != '-' && c != '_') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return n.empty() || n == "UTF8";
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t cd_ = kNone;
    uint64_t standIns_ = 0;
};

void AppendCsvField(std::string& out, std::string_view cp437Text, char delimiter, bool guard) {
    const bool quote =
        cp437Text.find_first_of(delimiter) != std::string_view::npos || cp437Text.find('"') != std::string_view::npos;
    if (quote) out += '"';
    if (guard && NeedsGuard(cp437Text)) out += '\'';
    size_t from = 0;
    for (size_t q; quote && (q = cp437Text.find('"', from)) != std::string_view::npos; from = q + 1) {
        cp437::AppendAsUtf8(out, cp437Text.substr(from, q + 1 - from));
        out += '"';
    }
    cp437::AppendAsUtf8(out, cp437Text.substr(from));
    if (quote) out += '"';
}

void AppendPrice(std::string& out, std::optional<double> v, char decimal) {
    if (!v) return;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, *v == 0 ? 0.0 : *v);
    if (decimal != '.') std::replace(buf, r.ptr, '.', decimal);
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

std::string FieldToUtf8(std::string_view stored) { return cp437::ToUtf8(TrimPadding(stored)); }

std::string EncodingToTry(const Result& r) {
    constexpr std::string_view kTry = "; try --encoding ";
    const size_t at = r.message.rfind(kTry);
    if (r.outcome != Outcome::Refused || r.message.find(NotUtf8) == std::string::npos || at == std::string::npos)
        return {};
    return r.message.substr(at + kTry.size());
}

bool IsUtf8(const std::string& name) { return Encoder::IsUtf8Name(name); }

bool KnownEncoding(const std::string& name) {
    Encoder e;
    return e.Open(name);
}

std::optional<double> PriceValue(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    auto space = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\0')) ++i;
    };
    auto currency = [&] {
        if (i < n &&
            (text[i] == '$' || (static_cast<uint8_t>(text[i]) >= 155 && static_cast<uint8_t>(text[i]) <= 158))) {
            ++i;
            return true;
        }
        return false;
    };
    bool negative = false, sign = false, sawCurrency = false;
    auto readSign = [&] {
        if (sign || i >= n || (text[i] != '-' && text[i] != '+')) return;
        negative = text[i] == '-';
        sign = true;
        ++i;
        space();
    };
    space();
    readSign();
    if (currency()) {
        sawCurrency = true;
        space();
        readSign();
    }
    // Digits: plain, or in groups of three after a first group of one to
    // three, all separated by the same comma or space.
    std::string digits;
    auto isDigit = [&](size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
    while (isDigit(i)) digits += text[i++];
    if (!digits.empty() && digits.size() <= 3 && i < n && (text[i] == ',' || text[i] == ' ') && isDigit(i + 1)) {
        const char separator = text[i];
        while (i < n && text[i] == separator) {
            if (!isDigit(i + 1) || !isDigit(i + 2) || !isDigit(i + 3) || isDigit(i + 4)) {
                if (separator == ',') return std::nullopt;  // "1,25": not thousands
                break;                                      // a space after the number
            }
            digits.append(text.substr(i + 1, 3));
            i += 4;
        }
    }
    bool any = !digits.empty();
    if (i < n && text[i] == '.') {
        ++i;
        digits += '.';
        while (isDigit(i)) {
            digits += text[i++];
            any = true;
        }
    }
    if (!any) return std::nullopt;
    space();
    if (!sawCurrency && currency()) space();
    if (i != n) return std::nullopt;
    double v = 0;
    const std::errc r = ReadDecimal(digits, v);
    if (r == std::errc::result_out_of_range)  // the largest double, or 0 for one that rounds to zero
        v = NumericValue(digits);
    else if (r != std::errc())
        return std::nullopt;
    return negative ? -v : v;
}

// ------------------------------------------------------------------ export

Result ExportCsv(const StoredCatalog& cat, const std::filesystem::path& outPath, const ExportOptions& options,
                 const ProgressFn& progress, FaultPlan* faults) {
    Result result;
    auto fail = [&](std::string why) {
        result.outcome = Outcome::Failed;
        result.message = std::move(why);
        return result;
    };
    const char delimiter = options.delimiter;
    const char decimal = delimiter == ';' ? ',' : '.';
    Encoder encoder;
    if (!encoder.Open(options.encoding)) return fail("iconv knows no encoding \"" + options.encoding + "\"");
    const LevelInfo level = cat.Level();
    const auto cols = ExportColumns(cat, options.valueAsNumber);
    EntryReader reader;
    std::string why;
    if (reader.Open(cat, level.page2, level.page3, why)) return fail(why);
    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) return fail(io::Describe(outPath.string(), e));
    std::string line, encoded;
    if (options.byteOrderMark && Encoder::IsUtf8Name(options.encoding)) line = "\xEF\xBB\xBF";
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) line += delimiter;
        AppendCsvField(line, cols[i].heading, delimiter, options.formulaGuard);
    }
    line += "\r\n";
    int error = encoder.Encode(line, encoded) ? out.Write(encoded) : err::DeviceIo;

    int64_t entry = 0;
    const uint8_t* parts[3] = {};
    const uint64_t total = static_cast<uint64_t>(reader.Count());
    while (!error && reader.Next(entry, parts[0], parts[1], parts[2])) {
        line.clear();
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i) line += delimiter;
            const CsvColumn& c = cols[i];
            switch (c.kind) {
            case CsvColumn::Entry: AppendInt(line, entry); break;
            case CsvColumn::Status:
                line += StatusText(GetWord({parts[0], MainPartSize}, mainpart::Status.offset));
                break;
            case CsvColumn::ValueAsNumber:
                AppendPrice(
                    line,
                    PriceValue(std::string_view(reinterpret_cast<const char*>(parts[0]) + mainpart::Value.offset,
                                                mainpart::Value.width)),
                    decimal);
                break;
            case CsvColumn::Field: {
                const uint8_t* rec = parts[static_cast<int>(c.field->part)];
                AppendCsvField(line,
                               TrimPadding(std::string_view(reinterpret_cast<const char*>(rec) + c.field->place.offset,
                                                            c.field->place.width)),
                               delimiter, options.formulaGuard);
                break;
            }
            }
        }
        line += "\r\n";
        error = encoder.Encode(line, encoded) ? out.Write(encoded) : err::DeviceIo;
        ++result.entries;
        if (progress && (entry % 4096 == 0) && !progress(static_cast<uint64_t>(entry), total)) {
            result.outcome = Outcome::Cancelled;
            result.message = "Export stopped; no file was written.";
            return result;
        }
    }
    if (reader.Error()) return fail(reader.Why());
    if (!error) error = encoder.Finish(encoded) ? out.Write(encoded) : err::DeviceIo;
    if (!error) error = out.Commit();
    if (error) return fail(io::Describe(out.Name(), error) + "; no file was written.");
    if (progress) progress(total, total);
    result.message = "Exported " + Counted(result.entries, "entry", "entries") + " to " + out.Name() + ".";
    if (encoder.StandIns())
        result.Note(Counted(encoder.StandIns(), "character", "characters") + " with no " + options.encoding +
                    " form written as the nearest ASCII character");
    return result;
}

// ------------------------------------------------------------------ import

namespace {

// Reads RFC 4180 rows from a buffer, cells separated by `delimiter`. Line
// ends may be CR LF, LF or CR.
class CsvReader {
public:
    CsvReader(const char* begin, const char* end, char delimiter, uint64_t firstLine = 1)
        : p_(begin), end_(end), delimiter_(delimiter), line_(firstLine), rowLine_(firstLine) {}

    // 1: a row in `fields`; 0: the end; -1: malformed (see Error, ErrorLine).
    int Next(std::vector<std::string_view>& fields) {
        fields.clear();
        while (p_ < end_ && (*p_ == '\n' || *p_ == '\r')) EndLine();
        if (p_ >= end_) return 0;
        rowLine_ = line_;
        for (size_t column = 1;; ++column) {
            if (*p_ == '"') {
                if (!Quoted(fields, column)) return -1;
                if (p_ < end_ && *p_ != delimiter_ && *p_ != '\r' && *p_ != '\n')
                    return Fail(line_, "text after the closing quote of column " + std::to_string(column));
            } else {
                const char* start = p_;
                while (p_ < end_ && *p_ != delimiter_ && *p_ != '\r' && *p_ != '\n') {
                    if (*p_ == '"')
                        return Fail(line_, "a quote inside column " + std::to_string(column) +
                                               ", which does not start with a quote");
                    ++p_;
                }
                fields.emplace_back(start, static_cast<size_t>(p_ - start));
            }
            if (p_ >= end_) return 1;
            if (*p_ == delimiter_) {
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
    // The line the reading has come to.
    uint64_t Line() const { return line_; }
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
    char delimiter_;
    uint64_t line_, rowLine_, errorLine_ = 0;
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
        return Map(fd, path.string(), why);
    }
    const char* Begin() const { return data_; }
    const char* End() const { return data_ + size_; }
    size_t Size() const { return size_; }

    // Replaces the bytes by their UTF-8 form, read as `encoding` through
    // iconv (into an anonymous temporary file, mapped in their place).
    // 0, an error number, or -1 (with `why`) for an encoding iconv does not
    // know or bytes that are not of it.
    int Recode(const std::string& encoding, std::string& why) {
        const iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            why = "cannot be read: iconv knows no encoding \"" + encoding + "\"";
            return -1;
        }
        FILE* tmp = std::tmpfile();
        if (!tmp) {
            ::iconv_close(cd);
            return Failed("a temporary file", err::DeviceIo, why);
        }
        io::Fd copy(::dup(::fileno(tmp)));
        std::fclose(tmp);
        char* in = const_cast<char*>(data_);
        size_t inLeft = size_;
        uint64_t line = 1;
        int error = 0;
        for (bool last = false; !error && !last;) {
            char buf[1 << 16];
            char* o = buf;
            size_t outLeft = sizeof buf;
            // The end: once more without input, for encodings with a state.
            last = inLeft == 0;
            const size_t r =
                last ? ::iconv(cd, nullptr, nullptr, &o, &outLeft) : ::iconv(cd, &in, &inLeft, &o, &outLeft);
            const int failure = r == static_cast<size_t>(-1) && errno != E2BIG ? errno : 0;
            line += static_cast<uint64_t>(std::count(buf, o, '\n'));
            if (o > buf) error = io::WriteStream(copy.Get(), buf, static_cast<size_t>(o - buf), nullptr);
            if (failure && !error) {
                why = "line " + std::to_string(line) + " is not " + encoding + " (nothing was imported)";
                error = -1;
            }
        }
        ::iconv_close(cd);
        if (error > 0) return Failed("a temporary file", error, why);
        if (error) return error;
        if (data_ && size_) ::munmap(const_cast<char*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
        return Map(copy, "a temporary file", why);
    }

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
    int Map(const io::Fd& fd, const std::string& name, std::string& why) {
        size_ = static_cast<size_t>(io::FileSize(fd.Get()));
        if (size_ == 0) return 0;
        void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
        if (m == MAP_FAILED) {
            size_ = 0;
            return Failed(name, MapOsError(errno), why);
        }
        ::madvise(m, size_, MADV_SEQUENTIAL);
        data_ = static_cast<const char*>(m);
        return 0;
    }
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t released_ = 0;
};

// False (with `why`) when [begin, end) is not UTF-8: names the line of the
// first byte that is not, and the encoding the file is likely in: code page
// 437 when it holds bytes that Windows-1252 lacks and code page 437 uses for
// letters (ü, ì, Å, É, ¥), else Windows-1252 (which Latin-1 text is too);
// UTF-16 for a zero byte among text.
// The file is [begin, end); the bytes checked are [from, to), which moves on
// row by row with the reading, so that no page is touched out of turn.
bool CheckUtf8(const char* begin, const char*& from, const char* to, const char* end, std::string& why) {
    const size_t at = cp437::FirstNonUtf8(std::string_view(from, static_cast<size_t>(to - from)));
    if (at == std::string_view::npos) {
        from = to;
        return true;
    }
    const char* bad = from + at;
    uint64_t line = 1;
    for (const char* p = begin; p < bad; ++p)
        if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) ++line;
    std::string encoding = "windows-1252";
    if (*bad == 0) {
        encoding = "utf-16";
    } else {
        for (const char* p = bad; p < end && p < bad + (size_t{1} << 20); ++p) {
            const auto b = static_cast<uint8_t>(*p);
            if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
                encoding = "cp437";
                break;
            }
        }
    }
    why = "line " + std::to_string(line) + std::string(NotUtf8) + " (nothing was imported); try --encoding " + encoding;
    return false;
}

// The delimiter the heading line uses most outside quotes: a comma, a
// semicolon or a tab (a comma when it uses none, or ties).
// The file's text as UTF-8 from `begin` to `end`: read in `encoding` (through
// iconv), or as UTF-16 or UTF-32 after such a byte order mark when none is
// given, and past a UTF-8 byte order mark. 0, an error number, or -1 with
// the reason when the file cannot be read in that encoding.
int PrepareInput(MappedInput& input, std::string encoding, const char*& begin, const char*& end, std::string& why) {
    if (encoding.empty() && input.Size() >= 2) {  // a UTF-16 or UTF-32 byte order mark
        const std::string_view start(input.Begin(), std::min<size_t>(input.Size(), 4));
        if (start == std::string_view("\xFF\xFE\0\0", 4) || start == std::string_view("\0\0\xFE\xFF", 4))
            encoding = "UTF-32";
        else if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF"))
            encoding = "UTF-16";
    }
    if (!Encoder::IsUtf8Name(encoding))
        if (int e = input.Recode(encoding, why)) return e;
    begin = input.Begin();
    end = input.End();
    if (input.Size() >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;  // a byte order mark
    return 0;
}

char DetectDelimiter(const char* p, const char* end) {
    constexpr char kDelimiters[] = {',', ';', '\t'};
    size_t counts[3] = {};
    bool quoted = false;
    for (; p < end; ++p) {
        if (*p == '"') quoted = !quoted;
        if (quoted) continue;
        if (*p == '\n' || *p == '\r') break;
        for (int i = 0; i < 3; ++i) counts[i] += *p == kDelimiters[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best]) best = i;
    return kDelimiters[best];
}

// Where each cell of a row goes.
struct ImportPlan {
    struct Target {
        const FieldDef* field = nullptr;  // null: ignored
        std::string heading;              // UTF-8, for the notes
    };
    std::vector<Target> columns;
    int statusColumn = -1;
    bool formulaGuard = true;  // a cell loses the "'" the export's guard added

    std::string_view Cell(std::string_view cell) const {
        return formulaGuard && !cell.empty() && cell.front() == '\'' ? Unguarded(cell) : cell;
    }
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
        const std::string name = Folded(HeadingToCp437(plan.Cell(headings[c])));
        plan.columns[c].heading = std::string(plan.Cell(headings[c]));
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
        const std::string_view cell = plan.Cell(cells[c]);
        if (!result) {
            ConvertCell(cell, rec + f->place.offset, f->place.width, nullptr);
            continue;
        }
        problems = {};
        ConvertCell(cell, rec + f->place.offset, f->place.width, &problems);
        if (!problems.cut && problems.missing.empty() && problems.replaced.empty()) continue;
        const std::string where = "line " + std::to_string(line) + ", " + plan.columns[c].heading;
        if (problems.cut)
            result->Note(where + ": cut to " + std::to_string(f->place.width) + " characters (it had " +
                         std::to_string(problems.length) + ")");
        for (char32_t m : problems.missing)
            result->Note(where + ": " + CodePoint(m) + " has no code page 437 form; stored as \"?\"");
        for (char32_t m : problems.replaced)
            result->Note(where + ": " + CodePoint(m) + " has no code page 437 form; stored as \"" +
                         std::string(cp437::CloseForm(m)) + "\"");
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
    Import(const StoredCatalog& cat, const std::filesystem::path& inPath, FaultPlan* faults, Journal* journal,
           const ImportOptions& options)
        : cat_(cat),
          options_(options),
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
    const ImportOptions& options_;
    FaultPlan* faults_;
    char delimiter_ = ',';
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
    if (int e = PrepareInput(input_, options_.encoding, begin_, end_, why))
        return Ends(e < 0 ? Outcome::Refused : Outcome::Failed, inName_ + " " + why);
    delimiter_ = DetectDelimiter(begin_, end_);
    plan_.formulaGuard = options_.formulaGuard;

    CsvReader reader(begin_, end_, delimiter_);
    std::vector<std::string_view> cells;
    int got = reader.Next(cells);
    const char* checked = begin_;  // the bytes before are UTF-8
    if (!CheckUtf8(begin_, checked, begin_ + reader.Offset(begin_), end_, why))
        return Ends(Outcome::Refused, inName_ + " " + why);
    if (got < 0)
        return Ends(Outcome::Refused, inName_ + " line " + std::to_string(reader.ErrorLine()) + ": " + reader.Error());
    if (got == 0) return Ends(Outcome::Refused, inName_ + " is empty: the first line must name the columns");
    if (!PlanColumns(cat_, cells, plan_, result, why)) return Ends(Outcome::Refused, inName_ + " " + why);
    dataStart_ = reader.Offset(begin_);
    total_ = static_cast<uint64_t>(end_ - begin_) * 2;
    RowRecords rec;
    while ((got = reader.Next(cells)) > 0) {
        if (!CheckUtf8(begin_, checked, begin_ + reader.Offset(begin_), end_, why))
            return Ends(Outcome::Refused, inName_ + " " + why);
        if (!BuildRow(plan_, cells, reader.RowLine(), rec, &result, why))
            return Ends(Outcome::Refused, inName_ + " " + why + "; nothing was imported");
        if ((++rows_ & 4095) == 0) {
            input_.Release(begin_ + reader.Offset(begin_) - 65536);
            if (progress && !progress(reader.Offset(begin_), total_))
                return Ends(Outcome::Cancelled, "Import stopped; nothing was imported.");
        }
    }
    if (got == 0 && !CheckUtf8(begin_, checked, end_, end_, why)) return Ends(Outcome::Refused, inName_ + " " + why);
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
    CsvReader again(begin_ + dataStart_, end_, delimiter_);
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
                 FaultPlan* faults, const ImportOptions& options, Journal* journal) {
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
    Import import(cat, inPath, faults, journal, options);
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

// ------------------------------------------------------------------ small tables

void AppendCsvCell(std::string& out, std::string_view cp437Text) { AppendCsvField(out, cp437Text, ',', true); }

namespace {

// A cell of a table in code page 437 at the end of `text`, without its
// trailing spaces, with a note for each character it had to change.
void ConvertTableCell(std::string_view cell, uint64_t line, std::string& text, Result& result) {
    cell = Unguarded(cell);
    // Most cells are printable ASCII, the same in code page 437.
    size_t kept = 0, i = 0;
    for (; i < cell.size(); ++i) {
        const auto u = static_cast<uint8_t>(cell[i]);
        if (u < 0x20 || u >= 0x7F) break;
        if (u != ' ') kept = i + 1;
    }
    if (i == cell.size()) {
        text.append(cell.data(), kept);
        return;
    }
    // Converted in place: code page 437 with close forms is never longer
    // than three bytes a UTF-8 byte.
    const size_t at = text.size();
    text.resize(at + 3 * cell.size());
    CellProblems problems;
    ConvertCell(cell, reinterpret_cast<uint8_t*>(text.data() + at), 3 * cell.size(), &problems);
    text.resize(at + problems.length);
    for (char32_t c : problems.replaced)
        result.Note("line " + std::to_string(line) + ": " + CodePoint(c) +
                    " has no code page 437 form; its close form is kept");
    for (char32_t c : problems.missing)
        result.Note("line " + std::to_string(line) + ": " + CodePoint(c) + " has no code page 437 form; \"?\" is kept");
}

// The rows of [from, to) of a file [begin, end) into `out`, the first of them
// on line `line`; refused (false, with `why`) at the first row that is
// malformed or not UTF-8, or that has more cells than `headings`.
bool ReadTableRows(const char* begin, const char* from, const char* to, const char* end, char delimiter, uint64_t line,
                   size_t headings, const std::string& inName, CsvTable& out, Result& result, std::string& why) {
    CsvReader reader(from, to, delimiter, line);
    std::vector<std::string_view> cells;
    std::string& text = out.Text();
    const char* checked = from;
    int got = 0;
    while ((got = reader.Next(cells)) > 0) {
        if (!CheckUtf8(begin, checked, from + reader.Offset(from), end, why)) {
            why = inName + " " + why;
            return false;
        }
        if (cells.size() > headings) {
            why = inName + " line " + std::to_string(reader.RowLine()) + ": " + std::to_string(cells.size()) +
                  " cells under " + std::to_string(headings) + " headings";
            return false;
        }
        const uint64_t row = reader.RowLine();
        out.AddRow(row);
        for (size_t c = 0; c < headings; ++c) {
            if (c < cells.size()) ConvertTableCell(cells[c], row, text, result);
            out.EndCell();
        }
    }
    if (got == 0 && !CheckUtf8(begin, checked, to, end, why)) {
        why = inName + " " + why;
        return false;
    }
    if (got < 0) {
        why = inName + " line " + std::to_string(reader.ErrorLine()) + ": " + reader.Error();
        return false;
    }
    return true;
}

// Where the rows of [from, end) are split to be read side by side: after
// line ends outside quotes, a part of at least 256 KiB each. One part (read
// in one go) for a small file, or for one with a CR that ends a line on its
// own, whose line numbers only a reading from the start can tell. In a file
// read without fault up to a line end, the quotes before it come in pairs
// exactly when the line end lies outside quotes; a fault before a split is
// found by the part it lies in, which starts where a reading from the start
// would be, so the first fault of the parts is the first of the file.
struct TablePart {
    const char* from;
    uint64_t line;
};
std::vector<TablePart> SplitTableRows(const char* from, const char* end, uint64_t line) {
    std::vector<TablePart> parts{{from, line}};
    const auto size = static_cast<size_t>(end - from);
    const size_t count = PartsSideBySide(size, size_t{1} << 18);
    if (count < 2) return parts;
    for (const char* cr = from; (cr = static_cast<const char*>(std::memchr(cr, '\r', static_cast<size_t>(end - cr))));
         ++cr)
        if (cr + 1 == end || cr[1] != '\n') return parts;
    bool quoted = false;  // at `at`
    const char* at = from;
    for (size_t k = 1; k < count; ++k) {
        const char* target = from + size * k / count;
        if (target <= at) continue;
        quoted ^= (std::count(at, target, '"') & 1) != 0;
        line += static_cast<uint64_t>(std::count(at, target, '\n'));
        at = target;
        // On to the next line end outside quotes.
        while (at < end && (quoted || *at != '\n')) {
            if (*at == '"') quoted = !quoted;
            if (*at == '\n') ++line;
            ++at;
        }
        if (at >= end) break;
        ++at;
        ++line;
        parts.push_back({at, line});
    }
    return parts;
}

}  // namespace

void CsvTable::Reserve(size_t rows, size_t columns, size_t bytes) {
    lines_.reserve(rows);
    ends_.reserve(rows * columns);
    text_->reserve(bytes);
}

void CsvTable::Append(const CsvTable& part) {
    const size_t offset = text_->size();
    *text_ += *part.text_;
    for (size_t e : part.ends_) ends_.push_back(e + offset);
    lines_.insert(lines_.end(), part.lines_.begin(), part.lines_.end());
}

Result ReadCsvTable(const std::filesystem::path& inPath, CsvTable& out) {
    Result result;
    out = {};
    auto refuse = [&](Outcome o, std::string why) {
        out = {};
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };
    const std::string inName = inPath == "-" ? std::string("standard input") : inPath.string();
    MappedInput input;
    std::string why;
    if (input.Open(inPath, why)) return refuse(Outcome::Failed, why);
    const char* begin = nullptr;
    const char* end = nullptr;
    if (int e = PrepareInput(input, {}, begin, end, why))
        return refuse(e < 0 ? Outcome::Refused : Outcome::Failed, inName + " " + why);
    const char delimiter = DetectDelimiter(begin, end);
    CsvReader reader(begin, end, delimiter);
    std::vector<std::string_view> cells;
    const char* checked = begin;
    int got = reader.Next(cells);
    if (!CheckUtf8(begin, checked, begin + reader.Offset(begin), end, why))
        return refuse(Outcome::Refused, inName + " " + why);
    if (got < 0)
        return refuse(Outcome::Refused, inName + " line " + std::to_string(reader.ErrorLine()) + ": " + reader.Error());
    if (got == 0) return refuse(Outcome::Refused, inName + " is empty: the first line must name the columns");
    std::string heading;
    for (std::string_view c : cells) {
        heading.clear();
        ConvertTableCell(c, reader.RowLine(), heading, result);
        out.headings.push_back(Trimmed(heading));
    }
    const char* rows = begin + reader.Offset(begin);
    const std::vector<TablePart> split = SplitTableRows(rows, end, reader.Line());
    // Every part read into a table of its own (the first into `out`), then
    // the tables put together in order, with their notes.
    std::vector<CsvTable> tables(split.size());
    std::vector<Result> notes(split.size());
    std::vector<std::string> whys(split.size());
    std::vector<char> ok(split.size(), 0);
    auto read = [&](size_t k) {
        const char* to = k + 1 < split.size() ? split[k + 1].from : end;
        CsvTable& t = k == 0 ? out : tables[k];
        // At most a row a line, and no more text than the file has.
        t.Reserve(static_cast<size_t>(std::count(split[k].from, to, '\n')) + 1, out.headings.size(),
                  static_cast<size_t>(to - split[k].from));
        ok[k] = ReadTableRows(begin, split[k].from, to, end, delimiter, split[k].line, out.headings.size(), inName, t,
                              notes[k], whys[k]);
    };
    RunParts(split.size(), read);
    size_t rowCount = 0, textBytes = 0;
    for (size_t k = 0; k < split.size(); ++k) {
        CsvTable& t = k == 0 ? out : tables[k];
        rowCount += t.Rows();
        textBytes += t.Text().size();
    }
    out.Reserve(rowCount, out.headings.size(), textBytes);
    for (size_t k = 0; k < split.size(); ++k) {
        for (std::string& n : notes[k].notes) result.Note(std::move(n));
        result.noteCount += notes[k].noteCount - notes[k].notes.size();
        if (!ok[k]) return refuse(Outcome::Refused, std::move(whys[k]));
        if (k > 0) {
            out.Append(tables[k]);
            tables[k] = {};
        }
    }
    result.entries = out.Rows();
    return result;
}

}  // namespace cardcat::exchange
