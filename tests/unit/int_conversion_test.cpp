#include <gtest/gtest.h>

#include "platform/errors/error.h"
#include "platform/text/int_conversion.h"
#include "util/Token.h"

namespace {

struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
};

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
    for (const std::string text : {"1.5", "", "<b>x</b>", "新規"}) {
        try {
            StrictIntConversion(text);
            FAIL() << "no error for " << text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' は整数ではありません");
        }
    }
}

}  // namespace
