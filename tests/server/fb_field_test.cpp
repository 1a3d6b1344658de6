/*
 * Checks FbField's conversions without a server. A scaled integer is written as decimal text, NULL
 * reads as empty text and zero, and text turns into numbers or raises FbError. The two helpers
 * below build named fields directly through SetInteger and SetText, so each check exercises only
 * the conversion methods.
 */
#include "server/fb_statement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "server/fb_error.h"

namespace marlo {
namespace {

FbField Integer(int64_t value, int scale) {
    FbField field;
    field.SetName("KWOTA");
    field.SetInteger(value, scale);
    return field;
}

FbField Text(const std::string& text) {
    FbField field;
    field.SetName("TEKST");
    field.SetText(text);
    return field;
}

TEST(FbFieldTest, ScaledNumbersAsTextAndNumbers) {
    // Scale -2 places the decimal point two digits from the right and keeps trailing zeros, so
    // 1250 reads 12.50. A zero integer part keeps its minus sign (-50 gives -0.50), and the int64
    // minimum prints in full.
    EXPECT_EQ(Integer(1250, -2).AsString(), "12.50");
    EXPECT_EQ(Integer(-50, -2).AsString(), "-0.50");
    EXPECT_EQ(Integer(5, -3).AsString(), "0.005");
    EXPECT_EQ(Integer(std::numeric_limits<int64_t>::min(), -2).AsString(), "-92233720368547758.08");
    // Truncation goes toward zero, so -19.99 becomes -19 and not -20.
    EXPECT_EQ(Integer(-1999, -2).AsInt64(), -19);  // toward zero
    EXPECT_DOUBLE_EQ(Integer(-1999, -2).AsDouble(), -19.99);
    EXPECT_EQ(Integer(42, 0).AsString(), "42");
}

TEST(FbFieldTest, NullReadsAsEmptyAndZero) {
    FbField field;
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ(field.AsString(), "");
    EXPECT_EQ(field.AsInteger(), 0);
    EXPECT_EQ(field.AsInt64(), 0);
    EXPECT_EQ(field.AsDouble(), 0.0);
}

TEST(FbFieldTest, TextToNumbers) {
    EXPECT_EQ(Text(" 17 ").AsInteger(), 17);
    EXPECT_EQ(Text("-3").AsInt64(), -3);
    // Fractional text is truncated (2.9 gives 2). 3000000000 is too large for AsInteger and raises
    // FbError, but it still fits AsInt64.
    EXPECT_EQ(Text("2.9").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(Text("2.5").AsDouble(), 2.5);
    EXPECT_THROW(Text("abc").AsInteger(), FbError);
    EXPECT_THROW(Text("").AsInteger(), FbError);
    EXPECT_THROW(Text("12x").AsDouble(), FbError);
    EXPECT_THROW(Text("3000000000").AsInteger(), FbError);
    EXPECT_EQ(Text("3000000000").AsInt64(), 3000000000LL);
}

}  // namespace
}  // namespace marlo
