// Reading a VALUE text as a number, for searches and totals.
#pragma once

#include <string_view>
#include <system_error>

namespace cardcat {

// Spaces anywhere in the text are skipped. From the start it then reads an
// optional sign, digits, an optional "." with more digits, and an optional
// exponent ("E" or "D" in either case, an optional sign, digits); it stops at
// the first character that cannot continue the number. A text without a
// number is 0, and so is an exponent letter without digits after it:
//
//   "12.50" -> 12.5   "1 250" -> 1250   "7A" -> 7   "A5" -> 0   "1E2" -> 100
//   "1E" -> 1   "-3" -> -3   ".5" -> 0.5   "   " -> 0
//
// A magnitude beyond the double's range gives the largest double of its sign;
// one too small for it gives 0. The result is never NaN or infinite.
double NumericValue(std::string_view text);

// The whole of `text` as a plain decimal number: digits, an optional "." and
// digits (at least one digit in all), an optional "e" or "E", sign and
// digits; no sign in front, no spaces. Gives std::errc{} and sets `value` to
// the nearest double; std::errc::result_out_of_range, leaving `value`, for a
// magnitude beyond the doubles or one that rounds to zero; and
// std::errc::invalid_argument for anything else. (As std::from_chars, which
// would bring the maths library into the programs for its rounding-mode
// calls.)
std::errc ReadDecimal(std::string_view text, double& value);

}  // namespace cardcat
