#include "data/NumericValue.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include <locale.h>

namespace cardcat {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the text skipping spaces; the number is collected in the form that
// ReadDecimal reads: no "+" sign in front, "e" for the exponent.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) { Skip(); }

    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void Take(std::string& out, char as) {
        out.push_back(as);
        Next();
    }
    void Next() {
        ++pos_;
        Skip();
    }
    // Position of the scanner, for undoing a look-ahead.
    size_t Mark() const { return pos_; }
    void Reset(size_t mark) { pos_ = mark; }

private:
    void Skip() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    std::string_view text_;
    size_t pos_ = 0;
};
// The power of ten of the leading digit of a number in the form collected
// above (at least one non-zero digit, since it did not fit a double).
long DecimalOrder(std::string_view number) {
    const size_t ePos = number.find('e');
    const std::string_view mantissa = number.substr(0, ePos);
    long exponent = 0;
    if (ePos != std::string_view::npos) {
        size_t i = ePos + 1;
        const bool minus = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 1000000L);
        if (minus) exponent = -exponent;
    }
    const size_t dot = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return 0;
    const long order = first < dot ? static_cast<long>(dot - first) - 1 : -static_cast<long>(first - dot);
    return order + exponent;
}
// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The C library's reading, in the C locale whatever the program's, for the
// numbers that the exact path below cannot take.
std::errc ReadDecimalSlowly(std::string_view text, double& value) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c == locale_t{}) return std::errc::not_enough_memory;
    const std::string copy(text);  // strtod wants a terminated string
    errno = 0;
    char* end = nullptr;
    const double v = strtod_l(copy.c_str(), &end, c);
    if (end != copy.c_str() + copy.size()) return std::errc::invalid_argument;
    // Past the largest double, or rounded to zero; a result below the normal
    // doubles but not zero is still a result.
    if (errno == ERANGE && (v == 0.0 || std::isinf(v))) return std::errc::result_out_of_range;
    value = v;
    return std::errc{};
}
}  // namespace

std::errc ReadDecimal(std::string_view text, double& value) {
    // Up to 19 significant digits as a whole number, and the power of ten
    // that scales it.
    uint64_t whole = 0;
    int kept = 0;
    long scale = 0;
    bool any = false, dropped = false;
    size_t i = 0;
    const size_t n = text.size();
    auto digit = [&](char c, bool fraction) {
        any = true;
        if (whole == 0 && c == '0') {
            if (fraction) --scale;
            return;
        }
        if (kept < 19) {
            whole = whole * 10 + static_cast<uint64_t>(c - '0');
            ++kept;
            if (fraction) --scale;
        } else {
            if (!fraction) ++scale;
            dropped = dropped || c != '0';
        }
    };
    for (; i < n && IsDigit(text[i]); ++i) digit(text[i], false);
    if (i < n && text[i] == '.')
        for (++i; i < n && IsDigit(text[i]); ++i) digit(text[i], true);
    if (!any) return std::errc::invalid_argument;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool minus = i < n && text[i] == '-';
        if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
        if (i == n) return std::errc::invalid_argument;
        for (; i < n && IsDigit(text[i]); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 100000L);
        if (minus) exponent = -exponent;
    }
    if (i != n) return std::errc::invalid_argument;
    if (whole == 0) {
        value = 0.0;
        return std::errc{};
    }
    // Both the digits and the power of ten exact: one division or
    // multiplication, and so one correct rounding.
    const long power = scale + exponent;
    if (!dropped && whole <= (uint64_t{1} << 53) && power >= -22 && power <= 22) {
        const double w = static_cast<double>(whole);
        value = power < 0 ? w / kExactPowers[-power] : w * kExactPowers[power];
        return std::errc{};
    }
    return ReadDecimalSlowly(text, value);
}

double NumericValue(std::string_view text) {
    Scanner in(text);
    std::string number;
    bool negative = false;
    if (in.Peek() == '+' || in.Peek() == '-') {
        negative = in.Peek() == '-';
        in.Next();
    }
    bool anyDigit = false;
    while (IsDigit(in.Peek())) {
        in.Take(number, in.Peek());
        anyDigit = true;
    }
    if (in.Peek() == '.') {
        in.Take(number, '.');
        while (IsDigit(in.Peek())) {
            in.Take(number, in.Peek());
            anyDigit = true;
        }
    }
    if (!anyDigit) return 0.0;
    const char letter = in.Peek();
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        const size_t mark = in.Mark();
        const size_t lengthBefore = number.size();
        in.Take(number, 'e');
        if (in.Peek() == '+' || in.Peek() == '-') in.Take(number, in.Peek());
        bool expDigit = false;
        while (IsDigit(in.Peek())) {
            in.Take(number, in.Peek());
            expDigit = true;
        }
        if (!expDigit) {  // "1E" and "1E+" read as 1
            number.resize(lengthBefore);
            in.Reset(mark);
        }
    }
    if (number == ".") return 0.0;

    double value = 0.0;
    const std::errc result = ReadDecimal(number, value);
    if (result == std::errc::result_out_of_range)
        value = DecimalOrder(number) > 0 ? std::numeric_limits<double>::max() : 0.0;
    else if (result != std::errc{})
        value = 0.0;
    return negative ? -value : value;
}

}  // namespace cardcat
