/*
 * Runs tables of texts through the strict and the lenient integer conversions. One table drives
 * both strict functions: StrictIntConversion throws Error for a text that StrToIntOrZero turns
 * into 0, so a row describes both outcomes. A second test fixes the wording of that error, and
 * TextToDword has its own table because it reads as far as it can and keeps the low 32 bits.
 */
#include <gtest/gtest.h>

#include "platform/errors/error.h"
#include "platform/text/int_conversion.h"
#include "util/Token.h"

namespace {

// A row with ok false still needs value 0, since StrToIntOrZero is compared with value in either
// case.
struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
};

// Decimal numbers must fit a signed 32-bit integer, while hexadecimal ones may fill all 32 bits:
// $80000000 gives INT32_MIN, yet 2147483648 fails. Blanks may lead but not trail, and a sign does
// not go with a hexadecimal prefix.
const IntCase kCases[] = {
    {"12", true, 12},
    {" 7", true, 7},
    {"   7", true, 7},
    {"7 ", false, 0},
    {"", false, 0},
    {" ", false, 0},
    {"-12", true, -12},
    {"+12", true, 12},
    {"007", true, 7},
    {"-0", true, 0},
    {"$1F", true, 31},
    {"$1f", true, 31},
    {"x1F", true, 31},
    {"X1F", true, 31},
    {"0x1F", true, 31},
    {"0X1f", true, 31},
    {"$0000001F", true, 31},
    {"$FFFFFFFF", true, -1},
    {"$80000000", true, INT32_MIN},
    {"$100000000", false, 0},
    {"2147483647", true, 2147483647},
    {"2147483648", false, 0},
    {"-2147483648", true, INT32_MIN},
    {"-2147483649", false, 0},
    {"99999999999999999999", false, 0},
    {"-$10", false, 0},
    {"+$10", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"-", false, 0},
    {"+", false, 0},
    {"1.5", false, 0},
    {"abc", false, 0},
    {"12abc", false, 0},
    {"\t7", false, 0},
    {"１２", false, 0},
    {"$G", false, 0},
};

TEST(StrictIntConversion, FollowsTheTypedIntegerRule) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("text: '") + c.text + "'");
        EXPECT_EQ(StrToIntOrZero(c.text), c.value);
        if (c.ok) {
            EXPECT_EQ(StrictIntConversion(c.text), c.value);
        } else {
            EXPECT_THROW(StrictIntConversion(c.text), Error);
        }
    }
}

TEST(StrictIntConversion, NamesTheTextAsTypedInItsMessage) {
    // The list holds plain character pointers; the loop variable makes each a std::string, which
    // the joining with + below needs.
    for (const std::string text : {"1.5", "", "<b>x</b>", "新規"}) {
        try {
            StrictIntConversion(text);
            FAIL() << "no error for " << text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' は整数ではありません");
        }
    }
}

TEST(TextToDword, ReadsTheLenientNumberForms) {
    // Twenty nines show the decimal stop: seventeen are still below the limit, the eighteenth
    // passes it, and the rest are ignored. That leaves 10^18 - 1, whose low 32 bits are A763FFFF.
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"$6376736D", 0x6376736D},
        {"0x6376736d", 0x6376736D},
        {"0X6376736D", 0x6376736D},
        {"1668707181", 0x6376736D},
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"-1", 0xFFFFFFFF},
        {" $ff", 255},
        {"   +7", 7},
        {"\t7", 0},  // only character 32 is a blank
        {"- 5", 0},
        {"x10", 0},  // a lone x is no prefix
        {"X10", 0},
        {"$", 0},
        {"0x", 0},
        {"0x1G", 1},
        {"-$10", 0xFFFFFFF0},
        {"4294967296", 0},
        {"4294967297", 1},
        // Decimal digits stop once the value passes (2^63 - 1) / 10.
        {"99999999999999999999", 0xA763FFFF},
        // The last digit taken lifts the value past 2^63 - 1: unsigned arithmetic keeps the
        // low 32 bits right where a signed one would overflow.
        {"9223372036854775809", 0x00000001},
        {"-9223372036854775809", 0xFFFFFFFF},
        // Hexadecimal digits stop once the value passes 2^60 - 1.
        {"$123456789ABCDEF01", 0x9ABCDEF0},
        {"$FFFFFFFFFFFFFFFFFF", 0xFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToDword(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
