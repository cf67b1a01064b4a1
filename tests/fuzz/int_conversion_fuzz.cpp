// The text-to-number conversions against a reference computed another way: the strict
// integer through std::from_chars, the lenient one in 128-bit arithmetic; and the texts the
// settings file gets for a number read back as that number.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/errors/error.h"
#include "platform/ini/settings_table.h"
#include "platform/text/int_conversion.h"

namespace {

void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// Skips spaces only, not tabs. For text that is all spaces it returns the size, which substr still
// accepts as a start and answers with an empty string.
size_t SkipBlanks(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    return i;
}

// Empty input counts as a failure, so a prefix or sign with nothing after it, such as "$" or "-",
// is no number.
bool AllOf(const std::string& digits, bool hex) {
    for (const char c : digits) {
        const bool decimal = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!decimal && !(hex && letter)) {
            return false;
        }
    }
    return !digits.empty();
}

// Returns nothing unless the whole text after the leading spaces is one number: a trailing space,
// a second sign or a value out of range refuses it.
std::optional<int32_t> ReferenceStrict(const std::string& text) {
    const std::string rest = text.substr(SkipBlanks(text));
    std::string digits;
    bool hex = false;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        hex = true;
        digits = rest.substr(1);
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        hex = true;
        digits = rest.substr(2);
    }
    if (hex) {
        // Unsigned, so that all 32 bits can be given in hex: "$FFFFFFFF" is read as 4294967295 and
        // the cast below turns it into -1.
        uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (!AllOf(digits, true) || error != std::errc() || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return static_cast<int32_t>(value);
    }
    // from_chars takes a "-" but no "+".
    const bool plus = !rest.empty() && rest[0] == '+';
    const std::string number = plus ? rest.substr(1) : rest;
    // A minus counts only where no plus was taken off, so "+-5" keeps its "-" for AllOf to refuse.
    const bool minus = !plus && !number.empty() && number[0] == '-';
    if (!AllOf(minus ? number.substr(1) : number, false)) {
        return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, 10);
    // Decimal is held to the signed range: "-2147483648" passes, while "2147483648" gives
    // result_out_of_range.
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

// The -1 for a character that is no digit in this base is what ends the loop in ReferenceLenient.
int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Never fails: it reads digits up to the first character that is none, gives 0 when there are
// none, and reduces the result to 32 bits.
uint32_t ReferenceLenient(const std::string& text) {
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // Unlike in ReferenceStrict, a sign may stand before the prefix, and a bare "x" is no prefix.
    if (i < text.size() && text[i] == '$') {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // The largest value that still takes another digit. In hex, (2^60 - 1) * 16 + 15 is 2^64 - 1,
    // so the value never outgrows 64 bits; digits after that point are ignored, not reported.
    const __int128 stop = hex ? (__int128{1} << 60) - 1 : __int128{INT64_MAX} / 10;
    __int128 value = 0;
    for (; i < text.size() && value <= stop && DigitValue(text[i], hex) >= 0; ++i) {
        value = value * (hex ? 16 : 10) + DigitValue(text[i], hex);
    }
    const __int128 modulus = __int128{1} << 32;
    // The remainder in C++ keeps the sign of the dividend, so the modulus is added once: for "-1"
    // this is -1 + 4294967296 = 4294967295.
    const __int128 low = ((negative ? -value : value) % modulus + modulus) % modulus;
    return static_cast<uint32_t>(low);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<int32_t> strict = ParseStrictInt(text);
    Require(strict == ReferenceStrict(text));
    try {
        // The throwing form must agree with the optional one both ways: an empty optional never
        // equals a returned number, and an exception is accepted only when the optional is empty.
        const int32_t converted = StrictIntConversion(text);
        Require(strict == converted);
    } catch (const Error&) {
        Require(!strict);
    }
    Require(TextToDword(text) == ReferenceLenient(text));

    uint32_t number = 0;
    // Input shorter than four bytes fills only the first bytes of number; the others stay zero.
    std::memcpy(&number, data, std::min(size, sizeof number));
    Require(TextToDword(SettingsText(TSettingsForm::HexDword, number)) == number);
    // A number above INT32_MAX has to come back as its negative counterpart: 4294967295 as -1.
    Require(ParseStrictInt(SettingsText(TSettingsForm::SignedDecimal, number)) ==
            static_cast<int32_t>(number));
    return 0;
}
