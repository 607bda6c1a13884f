#include "data/NumericValue.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace cardcat {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the text skipping spaces; the number is collected in the form that
// std::from_chars reads: no "+" sign in front, "e" for the exponent.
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
}  // namespace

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
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = DecimalOrder(number) > 0 ? std::numeric_limits<double>::max() : 0.0;
    else if (result.ec != std::errc{})
        value = 0.0;
    return negative ? -value : value;
}

}  // namespace cardcat
