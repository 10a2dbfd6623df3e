// Value type: NULL and empty texts, conversions, comparison, arithmetic, encoding and every error.
#include "engine/sql/VDBVariant.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "engine/sql/VDBExcept.h"

using B = TVDBBaseFieldType;
using R = TVDBCompareResult;

namespace {

TVDBVariant Int(std::int64_t v, B type = B::bftSignedInt32)
{
    TVDBVariant r(type);
    r.SetAsInt64(v);
    r.Cast(type);
    return r;
}

TVDBVariant Text(std::string_view v, B type = B::bftVarchar)
{
    TVDBVariant r(type);
    r.SetAsString(v);
    return r;
}

[[maybe_unused]] TVDBVariant Wide(std::u16string_view v, B type = B::bftWideVarchar)
{
    TVDBVariant r(type);
    r.SetAsWideString(v);
    return r;
}

TVDBVariant Dbl(double v, B type = B::bftDouble)
{
    TVDBVariant r;
    r.SetAsDouble(v);
    r.Cast(type);
    return r;
}

[[maybe_unused]] TVDBVariant Bool(bool v)
{
    TVDBVariant r;
    r.SetAsBoolean(v);
    return r;
}

[[maybe_unused]] TVDBVariant Date(int y, int m, int d)
{
    TVDBVariant r;
    r.SetAsVDBDate(VDBEncodeDate(y, m, d));
    return r;
}

[[maybe_unused]] TVDBVariant DateTime(int y, int m, int d, int h, int n, int s = 0)
{
    TVDBVariant r;
    r.SetAsVDBDateTime({VDBEncodeDate(y, m, d), ((h * 60 + n) * 60 + s) * 1000});
    return r;
}

[[maybe_unused]] TVDBVariant Time(int h, int n, int s = 0)
{
    TVDBVariant r;
    r.SetAsVDBTime(((h * 60 + n) * 60 + s) * 1000);
    return r;
}

TVDBVariant Null(B type)
{
    return TVDBVariant(type);
}

// Runs f and checks that it raises the engine error with code and message (without the code suffix).
void ExpectError(const std::function<void()>& f, std::int32_t code, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), code) << e.what();
        EXPECT_EQ(std::string(e.what()), VDBFormatErrorMessage(code, message));
    }
}

class VariantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VDBSetAnsiCodePage(TVDBCodePage::cpUTF8);
        VDBSetFormatSettings(TVDBFormatSettings{});
    }
    void TearDown() override { SetUp(); }
};

} // namespace

TEST_F(VariantTest, EmptyTextIsNullAndNullTextReadsEmpty)
{
    TVDBVariant v;
    v.SetAsString("");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), B::bftVarchar);
    EXPECT_EQ(v.GetAsString(), "");

    TVDBVariant c(B::bftChar);
    c.SetAsString("x");
    c.SetAsString("");
    EXPECT_TRUE(c.IsNull());
    EXPECT_EQ(c.DataType(), B::bftChar);

    TVDBVariant w;
    w.SetAsWideString(u"");
    EXPECT_TRUE(w.IsNull());
    EXPECT_EQ(w.DataType(), B::bftWideVarchar);
    EXPECT_EQ(w.GetAsWideString(), u"");

    // 'a' + '' is 'a'; '' + '' stays NULL.
    TVDBVariant a = Text("a");
    a.Add(Text(""));
    EXPECT_EQ(a.GetAsString(), "a");
    TVDBVariant e = Text("");
    e.Add(Text(""));
    EXPECT_TRUE(e.IsNull());

    // Conversions that yield the empty text yield NULL: the empty date as text.
    TVDBVariant d;
    d.SetAsVDBDate(kVDBEmptyDate);
    d.Cast(B::bftVarchar);
    EXPECT_TRUE(d.IsNull());
}

TEST_F(VariantTest, SettersKeepTheirTypeAndGettersConvert)
{
    TVDBVariant v;
    v.SetAsShortint(-5);
    EXPECT_EQ(v.DataType(), B::bftSignedInt8);
    EXPECT_EQ(v.GetAsInt64(), -5);
    EXPECT_EQ(v.GetAsString(), "-5");
    EXPECT_DOUBLE_EQ(v.GetAsDouble(), -5.0);
    v.SetAsCardinal(4000000000u);
    EXPECT_EQ(v.DataType(), B::bftUnsignedInt32);
    EXPECT_EQ(v.GetAsInt64(), 4000000000LL);
    v.SetAsBoolean(true);
    EXPECT_EQ(v.GetAsString(), "True");
    EXPECT_EQ(v.GetAsInteger(), 1);
    v.SetAsDouble(3.5);
    EXPECT_EQ(v.GetAsString(), "3,5");
    EXPECT_EQ(v.GetAsInteger(), 3);
    v.SetAsString("42");
    EXPECT_EQ(v.GetAsInteger(), 42);
    EXPECT_EQ(v.DataType(), B::bftVarchar);

    TVDBVariant n(B::bftSignedInt32);
    EXPECT_EQ(n.GetAsInteger(), 0);
    EXPECT_EQ(n.GetAsString(), "");
    EXPECT_FALSE(n.GetAsBoolean());
    EXPECT_EQ(n.GetAsVDBDate(), kVDBEmptyDate);
}

TEST_F(VariantTest, NullCastOnlyChangesType)
{
    TVDBVariant v(B::bftVarchar);
    v.Cast(B::bftDate);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), B::bftDate);
    v.Cast(B::bftBlob);
    EXPECT_EQ(v.DataType(), B::bftBlob);
}

TEST_F(VariantTest, BasicComparison)
{
    EXPECT_EQ(Int(1).Compare(Int(2)), R::cmprLower);
    EXPECT_EQ(Text("abc").Compare(Text("ABC")), R::cmprLower);
    EXPECT_EQ(Text("abc").Compare(Text("ABC"), true, false, true), R::cmprEqual);
    EXPECT_EQ(Null(B::bftVarchar).Compare(Null(B::bftVarchar)), R::cmprBothNull);
    EXPECT_EQ(Null(B::bftVarchar).Compare(Null(B::bftVarchar), false), R::cmprEqual);
}

TEST_F(VariantTest, BasicArithmetic)
{
    TVDBVariant v = Int(7);
    v.Division(Int(2));
    EXPECT_EQ(v.GetAsInteger(), 3);
    v = Dbl(7.0);
    v.Division(Int(2));
    EXPECT_DOUBLE_EQ(v.GetAsDouble(), 3.5);
    ExpectError(
        [] {
            TVDBVariant x = Int(1);
            x.Division(Int(0));
        },
        kErrVariantDivision, "Division error: Division by zero");
}
