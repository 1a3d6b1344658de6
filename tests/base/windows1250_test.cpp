/*
 * Checks the Windows-1250 conversion and the UTF-8 text helpers. Polish letters and the euro sign
 * must become single bytes and convert back unchanged. Anything the code page lacks, or that is
 * not valid UTF-8, must turn into question marks. Upper-casing and cutting must work on whole
 * characters.
 */
#include "base/text_utils.h"
#include "base/windows1250.h"

#include <gtest/gtest.h>

namespace marlo {
namespace {

TEST(Windows1250Test, PolishLettersRoundTripAsSingleBytes) {
    const std::string utf8 = "Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ";
    const std::string bytes = Windows1250::FromUtf8(utf8);
    // Every character here has a one-byte form, so the byte count equals the character count, not
    // the UTF-8 byte count.
    EXPECT_EQ(bytes.size(), Utf8Length(utf8));
    EXPECT_EQ(static_cast<unsigned char>(Windows1250::FromUtf8("ł")[0]), 0xB3);
    EXPECT_EQ(static_cast<unsigned char>(Windows1250::FromUtf8("Ż")[0]), 0xAF);
    EXPECT_EQ(static_cast<unsigned char>(Windows1250::FromUtf8("€")[0]), 0x80);
    EXPECT_EQ(Windows1250::ToUtf8(bytes), utf8);
}

TEST(Windows1250Test, UnrepresentableAndMalformedBecomeQuestionMarks) {
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"a\xE6\x97\xA5z", "a?z"},          // CJK character
        {"\xF0\x9F\x98\x80", "?"},          // emoji, four bytes
        {"x\xC3", "x?"},                    // truncated sequence at the end
        {"\xC3\x28", "?("},                 // bad continuation byte
        {"\xC0\x80", "??"},                 // overlong encoding
        {"\xED\xA0\x80", "???"},            // surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(Windows1250::FromUtf8(c.in), c.out) << c.in;
}

TEST(Windows1250Test, UpperCaseFollowsCodePage) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Biuro Kraków", "BIURO KRAKÓW"},
        {"ąćęłńóśźż", "ĄĆĘŁŃÓŚŹŻ"},
        {"straße ÷ 日", "STRAßE ÷ 日"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UpperCase1250(c.in), c.out) << c.in;
    EXPECT_TRUE(EqualsIgnoreCase1250("[Biuro Kraków]", "[BIURO KRAKÓW]"));
}

TEST(TextUtilsTest, CutsByCharactersNeverInsideOne) {
    // Two characters take four bytes here: the cut counts characters, and a count past the end
    // returns the whole text.
    EXPECT_EQ(Utf8Left("Łódź", 2), "Łó");
    EXPECT_EQ(Utf8Left("abc", 10), "abc");
    EXPECT_EQ(Utf8Length("Łódź"), 4u);
    EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
}

}  // namespace
}  // namespace marlo
