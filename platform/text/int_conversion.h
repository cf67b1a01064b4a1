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
