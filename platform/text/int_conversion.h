#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The strict conversion of a typed integer: optional leading blanks (character 32 only),
// then an optional "+" or "-" and one or more decimal digits in the 32-bit signed range,
// or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and one or more hexadecimal digits
// that fit in 32 bits, taken as a two's-complement pattern ("$FFFFFFFF" is -1). Nothing
// may follow the digits.
// Throws Error "'<text>' は整数ではありません" for anything else, the empty text included.
int32_t StrictIntConversion(const std::string& text);

// The same rule without the error: nullopt where StrictIntConversion throws.
std::optional<int32_t> ParseStrictInt(const std::string& text);

// The lenient number of a text: blanks (character 32 only), one optional "+" or "-", then
// decimal digits, or hexadecimal ones after "$", "0x" or "0X"; stops at the first other
// character or before a digit once the value passes 2^60 - 1 (hexadecimal) or
// (2^63 - 1) / 10 (decimal); the low 32 bits of the (negated) value. Never fails.
uint32_t TextToDword(const std::string& text);
