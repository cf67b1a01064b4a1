/*
 * Reads integers from text in two ways. ParseStrictInt picks the base by prefix, and parseHex or
 * parseDecimal refuses the whole text at a stray character, which StrictIntConversion turns into
 * an Error. TextToDword keeps what it has read up to there.
 */
#include "platform/text/int_conversion.h"

#include "platform/errors/error.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads from index i to the end; no digits gives nullopt. The limit is tested after each digit, so
// the 64-bit value cannot overflow. "$80000000" gives -2147483648.
std::optional<int32_t> parseHex(const std::string& text, size_t i) {
    if (i >= text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::optional<int32_t> parseDecimal(const std::string& text, size_t i) {
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<int32_t> ParseStrictInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // A prefix is looked for only where no sign stands: "-$10" goes to parseDecimal, which refuses
    // it at the "$".
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        return parseHex(text, i + 1);
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        return parseHex(text, i + 2);
    }
    return parseDecimal(text, i);
}

int32_t StrictIntConversion(const std::string& text) {
    if (auto value = ParseStrictInt(text))
        return *value;
    throw Error("'" + text + "' は整数ではありません");
}

uint32_t TextToDword(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Unsigned arithmetic: the stop limits keep it below 2^64, and its low 32 bits are
    // those of the signed value the number stands for.
    uint64_t value = 0;
    // A bare "x" is no prefix here, so "x10" gives 0, but a sign may precede one: "-$10" gives
    // 0xFFFFFFF0.
    const bool hex =
        i < text.size() && (text[i] == '$' || (text[i] == '0' && i + 1 < text.size() &&
                                               (text[i + 1] == 'x' || text[i + 1] == 'X')));
    if (hex) {
        i += text[i] == '$' ? 1 : 2;
        int digit = 0;
        // The limit is tested before a digit is taken: (2^60 - 1) * 16 + 15 is exactly 2^64 - 1,
        // the largest value that fits.
        while (i < text.size() && value <= (uint64_t{1} << 60) - 1 &&
               (digit = hexDigit(text[i])) >= 0) {
            value = value * 16 + static_cast<uint64_t>(digit);
            ++i;
        }
    } else {
        while (i < text.size() && value <= uint64_t{INT64_MAX} / 10 && text[i] >= '0' &&
               text[i] <= '9') {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            ++i;
        }
    }
    // Two's-complement negation without signed overflow: 1 becomes 2^64 - 1, whose low half is
    // 0xFFFFFFFF.
    if (negative)
        value = ~value + 1;
    return static_cast<uint32_t>(value);
}
