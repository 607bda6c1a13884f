// Printing numbers and fixed-width texts: through a mask (PictureFormat) or
// in the plain number form.
//
// A mask holds literal characters and one field. The field is found at the
// first "#" (or ".#"), or at a backslash that, after any number of spaces, is
// closed by a second backslash. Every character before and after the field is
// printed unchanged.
//
// Number fields:
//   "#"    one digit position.
//   ","    among or right after the digit positions (before the "."): commas
//          between every group of three digits; counts as one more position.
//   ".##"  a decimal point and as many decimals as "#" follow it. A "." that
//          no "#" follows is a literal.
//   The number is rounded to the decimals (half away from zero, on its
//   decimal digits, so 1.005 gives 1.01) and right-aligned in the positions;
//   a minus sign takes one of them. A number less than 1 shows "0" before the
//   point when there is an integer position for it.
//
//   A number too wide for its positions is printed whole, with a "%" in
//   front, and the rest of the mask follows it (the line grows):
//     PictureFormat("##", 123.0)  ->  "%123"
//
// Text fields: a backslash, n spaces and a backslash print the text in exactly
// n + 2 characters, cut or padded with spaces.
//
// Examples:
//   PictureFormat(" ENTRY: #########,", 1234)  ->  " ENTRY:      1,234"
//   PictureFormat("TOTAL VALUE: $#######,.##", 1388.25)
//                                      ->  "TOTAL VALUE: $   1,388.25"
//   PictureFormat("\\  \\ ", "ABCDEF")  ->  "ABCD "
//
// A value of the other kind than the mask's field (a text for a number field,
// a number for a text field) is printed in the field's place in its plain
// form, cut or padded to the field's width. A mask without a field is printed
// as it is and the value is dropped. Non-finite numbers count as too wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cardcat {

std::string PictureFormat(std::string_view mask, double value);
std::string PictureFormat(std::string_view mask, std::string_view text);

// The plain number form of a whole number: a space for the sign of a number
// that is not negative (else "-"), the digits, one trailing space:
//   PlainNumber(63) -> " 63 "    PlainNumber(-5) -> "-5 "
std::string PlainNumber(int64_t value);

// The plain number form of a single-precision number: the sign position, up
// to 7 significant digits without trailing zeros, one trailing space. A
// magnitude below 1 has no "0" before the point; from 10,000,000 up and
// below 0.01 the number is shown with an exponent:
//   12.5 -> " 12.5 "   0.5 -> " .5 "   12345678 -> " 1.234568E+07 "
//   0.001 -> " 1E-03 "   -0.25 -> "-.25 "
std::string PlainSingle(float value);

}  // namespace cardcat
