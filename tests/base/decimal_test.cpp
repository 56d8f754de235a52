/*
 * Table-driven test of ParseDecimal(text, max), which yields the value only when the text is plain
 * ASCII digits whose value does not exceed max, and nullopt otherwise. The rows cover the bound
 * itself, leading zeros, text too long to fit a long, and rejected forms: empty text, a sign, a
 * trailing blank, an inner letter and a non-ASCII digit.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace retrosig {
namespace {

struct DecimalCase {
    const char* name;
    std::string text;
    long max;
    std::optional<long> expected;
};

class ParseDecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalTest, ReadsDigitsUpToTheBound) {
    const DecimalCase& c = GetParam();
    // Only the first 40 characters are printed on failure, so the 5000-digit case does not flood
    // the log.
    EXPECT_EQ(ParseDecimal(c.text, c.max), c.expected) << c.text.substr(0, 40);
}

// The lambda names each instance after its row's name field, for example
// Texts/ParseDecimalTest.ReadsDigitsUpToTheBound/PastTheBound.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDecimalTest,
    testing::Values(DecimalCase{"Zero", "0", 10, 0},
                    DecimalCase{"AtTheBound", "65535", 65535, 65535},
                    DecimalCase{"PastTheBound", "65536", 65535, std::nullopt},
                    DecimalCase{"LeadingZeros", "000000000000000000000000000042", 99, 42},
                    DecimalCase{"ThousandsOfDigits", std::string(5000, '9'), 32767, std::nullopt},
                    DecimalCase{"Empty", "", 10, std::nullopt},
                    DecimalCase{"Plus", "+1", 10, std::nullopt},
                    DecimalCase{"Minus", "-1", 10, std::nullopt},
                    DecimalCase{"TrailingBlank", "1 ", 10, std::nullopt},
                    DecimalCase{"InnerLetter", "1a2", 999, std::nullopt},
                    DecimalCase{"ArabicIndicDigit", "\xD9\xA3", 10, std::nullopt}),
    [](const testing::TestParamInfo<DecimalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace retrosig
