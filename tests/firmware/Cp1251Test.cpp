#include <gtest/gtest.h>

#include <ostream>

#include "firmware/Cp1251.h"

namespace quarnel {
namespace {

struct TextCase {
    const char* name;
    std::string cp1251;
    std::string utf8;
};

// Cases show by name in test listings.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class Conversion : public ::testing::TestWithParam<TextCase> { };

TEST_P(Conversion, BothWays)
{
    EXPECT_EQ(Cp1251ToUtf8(GetParam().cp1251), GetParam().utf8);
    EXPECT_EQ(Utf8ToCp1251(GetParam().utf8), GetParam().cp1251);
}

INSTANTIATE_TEST_SUITE_P(Table, Conversion,
    ::testing::Values(TextCase{"Ascii", "Velmora M3 v2.17\r\n", "Velmora M3 v2.17\r\n"},
        TextCase{"RussianWord", "\xCF\xF0\xEE\xF8\xE8\xE2\xEA\xE0", "Прошивка"},
        TextCase{"YoAndBoundaries", "\xA8\xB8\xC0\xDF\xE0\xFF", "ЁёАЯая"},
        TextCase{"UkrainianAndSigns", "\xAA\xBA\xB2\xB3\xAF\xBF\xA5\xB4", "ЄєІіЇїҐґ"},
        TextCase{"Punctuation", "\x85\x96\x97\xAB\xBB\xB9\x88\x99", "…–—«»№€™"}, TextCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(Cp1251, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string utf8 = Cp1251ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1251(utf8), all);
}

struct RefusedCase {
    const char* name;
    std::string utf8;
};

// Cases show by name in test listings.
void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class Refused : public ::testing::TestWithParam<RefusedCase> { };

TEST_P(Refused, HasNoWindows1251Form)
{
    EXPECT_EQ(Utf8ToCp1251(GetParam().utf8), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, Refused,
    ::testing::Values(RefusedCase{"Chinese", "固件"}, RefusedCase{"GermanUmlaut", "Grüße"},
        RefusedCase{"Emoji", "ok \xF0\x9F\x98\x80"}, RefusedCase{"LoneContinuation", "a\x80"},
        RefusedCase{"TruncatedSequence", "\xD0"}, RefusedCase{"OverlongSlash", "\xC0\xAF"},
        RefusedCase{"Surrogate", "\xED\xA0\x80"}, RefusedCase{"Latin1Byte", "caf\xE9"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quarnel
