#include "paint/PictureFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cardcat {

namespace {

// Where the one field of a mask lies and what it asks for.
struct MaskField {
    enum class Kind { None, Number, Text };
    Kind kind = Kind::None;
    size_t begin = 0;  // first character of the field in the mask
    size_t end = 0;    // one past its last character
    // Number fields.
    int intPositions = 0;  // "#" and "," before the point
    bool commas = false;
    bool point = false;
    int decimals = 0;
    // Both kinds: the characters the field occupies.
    int Width() const {
        return kind == Kind::Text ? static_cast<int>(end - begin) : intPositions + (point ? 1 + decimals : 0);
    }
};

// A backslash at `i` that, after spaces only, a second backslash closes.
bool TextFieldAt(std::string_view mask, size_t i, size_t& end) {
    if (mask[i] != '\\') return false;
    size_t j = i + 1;
    while (j < mask.size() && mask[j] == ' ') ++j;
    if (j >= mask.size() || mask[j] != '\\') return false;
    end = j + 1;
    return true;
}

MaskField FindField(std::string_view mask) {
    MaskField f;
    for (size_t i = 0; i < mask.size(); ++i) {
        size_t textEnd = 0;
        if (TextFieldAt(mask, i, textEnd)) {
            f.kind = MaskField::Kind::Text;
            f.begin = i;
            f.end = textEnd;
            return f;
        }
        const bool digit = mask[i] == '#';
        const bool pointFirst = mask[i] == '.' && i + 1 < mask.size() && mask[i + 1] == '#';
        if (!digit && !pointFirst) continue;
        f.kind = MaskField::Kind::Number;
        f.begin = i;
        size_t j = i;
        while (j < mask.size() && (mask[j] == '#' || mask[j] == ',')) {
            if (mask[j] == ',') f.commas = true;
            ++f.intPositions;
            ++j;
        }
        if (j + 1 < mask.size() && mask[j] == '.' && mask[j + 1] == '#') {
            f.point = true;
            ++j;
            while (j < mask.size() && mask[j] == '#') {
                ++f.decimals;
                ++j;
            }
        }
        f.end = j;
        return f;
    }
    return f;
}

std::string Fit(std::string_view text, int width) {
    std::string s(text.substr(0, static_cast<size_t>(width)));
    s.resize(static_cast<size_t>(width), ' ');
    return s;
}

// The digits of a finite, non-negative value rounded to `decimals` places,
// as the integer part (no leading zeros, possibly empty) and the decimals.
// The rounding works on the value's 15 significant decimal digits, so that
// a value such as 1.005 rounds as it reads.
void RoundedDigits(double value, int decimals, std::string& intPart, std::string& fracPart) {
    // A whole number below 10^15 is its own 15 digits: nothing to round.
    if (value == std::floor(value) && value < 1e15) {
        intPart = value == 0 ? std::string() : std::to_string(static_cast<int64_t>(value));
        fracPart.assign(static_cast<size_t>(std::max(decimals, 0)), '0');
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    int pointAt = exponent + 1;  // digits before the decimal point
    if (value == 0) {
        digits = "0";
        pointAt = 1;
    }

    const int keep = pointAt + decimals;  // digits kept from the start
    if (keep < 0) {
        digits.clear();
    } else if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (digits[static_cast<size_t>(i)] == '9') {
                    digits[static_cast<size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<size_t>(i)];
                    break;
                }
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++pointAt;
            }
        }
    }
    // Lay the kept digits out around the point.
    intPart.clear();
    fracPart.clear();
    for (int pos = 0; pos < pointAt; ++pos)
        intPart.push_back(pos < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(pos)] : '0');
    for (int pos = pointAt; pos < pointAt + decimals; ++pos)
        fracPart.push_back(pos >= 0 && pos < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(pos)] : '0');
    const size_t nonZero = intPart.find_first_not_of('0');
    intPart.erase(0, nonZero == std::string::npos ? intPart.size() : nonZero);
}

std::string WithCommas(const std::string& digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string FormatNumberField(const MaskField& f, double value) {
    const int width = f.Width();
    if (!std::isfinite(value)) return std::string("%") + (std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF");

    std::string intPart, fracPart;
    RoundedDigits(std::fabs(value), f.decimals, intPart, fracPart);
    const bool zero = intPart.empty() && fracPart.find_first_not_of('0') == std::string::npos;
    const std::string sign = value < 0 && !zero ? "-" : "";
    const std::string tail = f.point ? "." + fracPart : "";
    const std::string digits = f.commas ? WithCommas(intPart) : intPart;

    std::string body;
    if (!intPart.empty())
        body = sign + digits + tail;
    else if (f.intPositions > 0 && static_cast<int>(sign.size() + 1 + tail.size()) <= width)
        body = sign + "0" + tail;  // a leading 0 where there is room for it
    else
        body = sign + (tail.empty() ? "0" : tail);

    if (static_cast<int>(body.size()) > width) return "%" + body;
    return std::string(static_cast<size_t>(width) - body.size(), ' ') + body;
}

// The plain form of a number, without the space of its sign position and
// the trailing space: for a number given to a text field.
std::string PlainTrimmed(double value) {
    std::string plain = value == std::floor(value) && std::fabs(value) < 9e18 ? PlainNumber(static_cast<int64_t>(value))
                                                                              : PlainSingle(static_cast<float>(value));
    if (!plain.empty() && plain.front() == ' ') plain.erase(0, 1);
    if (!plain.empty() && plain.back() == ' ') plain.pop_back();
    return plain;
}

}  // namespace

std::string PictureFormat(std::string_view mask, double value) {
    const MaskField f = FindField(mask);
    if (f.kind == MaskField::Kind::None) return std::string(mask);
    std::string field;
    if (f.kind == MaskField::Kind::Number) {
        field = FormatNumberField(f, value);
    } else {
        field = Fit(PlainTrimmed(value), f.Width());
    }
    return std::string(mask.substr(0, f.begin)) + field + std::string(mask.substr(f.end));
}

std::string PictureFormat(std::string_view mask, std::string_view text) {
    const MaskField f = FindField(mask);
    if (f.kind == MaskField::Kind::None) return std::string(mask);
    return std::string(mask.substr(0, f.begin)) + Fit(text, f.Width()) + std::string(mask.substr(f.end));
}

std::string PlainNumber(int64_t value) {
    const std::string digits = std::to_string(value);
    return (value < 0 ? "" : " ") + digits + " ";
}

std::string PlainSingle(float value) {
    const std::string sign = value < 0 ? "-" : " ";
    const double v = std::fabs(static_cast<double>(value));
    if (!std::isfinite(v)) return sign + (std::isnan(v) ? "NAN" : "INF") + " ";
    if (v == 0) return " 0 ";

    // Seven significant digits and the decimal exponent of the first one.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6e", v);
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string body;
    if (exponent >= 7 || exponent < -2) {
        body = digits.substr(0, 1);
        if (digits.size() > 1) body += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        body += e;
    } else if (exponent < 0) {
        body = "." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            body = digits + std::string(intDigits - digits.size(), '0');
        } else {
            body = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    }
    return sign + body + " ";
}

}  // namespace cardcat
