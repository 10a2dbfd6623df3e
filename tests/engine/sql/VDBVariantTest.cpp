// Value type: NULL and empty texts, conversions, comparison, arithmetic, encoding and every error.
#include "engine/sql/VDBVariant.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocale.h"

using B = TVDBBaseFieldType;
using R = TVDBCompareResult;

namespace {

// SetAsInt64 gives the value the setter's own 64-bit type, so the cast is what brings it to the
// requested type. The cast checks the range: a helper call such as Int(300, B::bftSignedInt8)
// would raise instead of returning a truncated number.
TVDBVariant Int(std::int64_t v, B type = B::bftSignedInt32)
{
    TVDBVariant r(type);
    r.SetAsInt64(v);
    r.Cast(type);
    return r;
}

// The type goes in through the constructor because SetAsString keeps a character type that the
// value already has. An empty v gives a NULL of that type, so Text("") stands for a NULL text in
// the tests.
TVDBVariant Text(std::string_view v, B type = B::bftVarchar)
{
    TVDBVariant r(type);
    r.SetAsString(v);
    return r;
}

// Works like Text for the UTF-16 types. v is counted in UTF-16 units, so a character outside the
// basic plane takes two of them.
TVDBVariant Wide(std::u16string_view v, B type = B::bftWideVarchar)
{
    TVDBVariant r(type);
    r.SetAsWideString(v);
    return r;
}

// SetAsDouble always stores a double first; the cast then rounds to the target. Dbl(0.1,
// B::bftSingle) is therefore the single nearest to 0.1 and differs from Dbl(0.1), which
// ComparisonCases relies on.
TVDBVariant Dbl(double v, B type = B::bftDouble)
{
    TVDBVariant r;
    r.SetAsDouble(v);
    r.Cast(type);
    return r;
}

TVDBVariant Bool(bool v)
{
    TVDBVariant r;
    r.SetAsBoolean(v);
    return r;
}

// The value holds a day number that counts from 1 on 01.01.0001; 24.04.2024, for example, is day
// 739000.
TVDBVariant Date(int y, int m, int d)
{
    TVDBVariant r;
    r.SetAsVDBDate(VDBEncodeDate(y, m, d));
    return r;
}

TVDBVariant DateTime(int y, int m, int d, int h, int n, int s = 0)
{
    TVDBVariant r;
    // The time part is in milliseconds since midnight: 10:30:00 gives ((10 * 60 + 30) * 60 + 0) *
    // 1000 = 37800000.
    r.SetAsVDBDateTime({VDBEncodeDate(y, m, d), ((h * 60 + n) * 60 + s) * 1000});
    return r;
}

// A date-time without a time of day.
TVDBVariant DateOnly(int y, int m, int d)
{
    TVDBVariant r;
    // kVDBNoTime differs from a time of 0: such a value prints as the bare date, while a time of 0
    // prints "00:00:00" after it.
    r.SetAsVDBDateTime({VDBEncodeDate(y, m, d), kVDBNoTime});
    return r;
}

TVDBVariant Time(int h, int n, int s = 0)
{
    TVDBVariant r;
    r.SetAsVDBTime(((h * 60 + n) * 60 + s) * 1000);
    return r;
}

// A NULL still carries a type, and the type matters: it takes part in arithmetic and is written to
// the stream.
TVDBVariant Null(B type)
{
    return TVDBVariant(type);
}

// Runs f and checks that it raises the engine error with code and message (without the code suffix).
void ExpectError(const std::function<void()>& f, std::int32_t code, const std::string& message)
{
    try {
        f();
        // Reached only when f returns normally. The failure is not fatal, so the remaining checks
        // of the calling test still run.
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), code) << e.what();
        // The expected text passes through the engine's own formatter, so the code suffix is added
        // the same way on both sides and the tests need to state only the message itself.
        EXPECT_EQ(std::string(e.what()), VDBFormatErrorMessage(code, message));
    }
}

// Reads the values one after another from stream and checks each against values; the stream ends there.
void ExpectStreamHolds(std::span<const std::uint8_t> stream, std::span<const TVDBVariant> values)
{
    // LoadFromStream takes the position by reference and moves it past the value it has read,
    // which is why one variable carries through the whole loop.
    std::size_t pos = 0;
    for (const TVDBVariant& v : values) {
        SCOPED_TRACE(std::string(VDBBaseFieldTypeName(v.DataType())));
        TVDBVariant back;
        back.LoadFromStream(stream, pos);
        EXPECT_EQ(back.DataType(), v.DataType());
        EXPECT_EQ(back.IsNull(), v.IsNull());
        // The bytes are compared as well as the type and the NULL flag, because Compare could call
        // two values equal that are stored differently.
        EXPECT_EQ(back.GetDataBytes(), v.GetDataBytes());
        EXPECT_EQ(back.GetBinaryHash(), v.GetBinaryHash());
    }
    // Catches a stream that holds more than the listed values.
    EXPECT_EQ(pos, stream.size());
}

// The ANSI code page and the format settings live outside the values and are shared by the tests.
// The expected texts, such as "3,5" and "24.12.2026", hold only under the defaults that SetUp
// installs, and 8-bit literals are read as UTF-8.
class VariantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VDBSetAnsiCodePage(TVDBCodePage::cpUTF8);
        VDBSetFormatSettings(TVDBFormatSettings{});
    }
    // Restoring after each test as well keeps a switch to Windows-1252 from reaching code that
    // runs later without this fixture.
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

    // The value first holds "x", so this also shows that setting the empty text clears an earlier
    // one and leaves the declared type alone.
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
    // In text addition a NULL counts as the empty text, unlike in numeric addition, where it makes
    // the result NULL.
    a.Add(Text(""));
    EXPECT_EQ(a.GetAsString(), "a");
    TVDBVariant e = Text("");
    e.Add(Text(""));
    EXPECT_TRUE(e.IsNull());

    // Conversions that yield the empty text yield NULL: the empty date as text.
    TVDBVariant d;
    // The empty date itself is not NULL: it is a stored marker value. Only its text form is empty,
    // and that is what turns the result of the cast into NULL.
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
    // 4000000000 does not fit a signed 32-bit integer, so it is read back through GetAsInt64; a
    // sign mix-up would show as -294967296.
    v.SetAsCardinal(4000000000u);
    EXPECT_EQ(v.DataType(), B::bftUnsignedInt32);
    EXPECT_EQ(v.GetAsInt64(), 4000000000LL);
    v.SetAsBoolean(true);
    EXPECT_EQ(v.GetAsString(), "True");
    EXPECT_EQ(v.GetAsInteger(), 1);
    // The text uses the decimal separator of the format settings, here a comma, and the integer
    // getter cuts off the fraction instead of rounding: 3.5 gives 3.
    v.SetAsDouble(3.5);
    EXPECT_EQ(v.GetAsString(), "3,5");
    EXPECT_EQ(v.GetAsInteger(), 3);
    // Reading the text as a number converts a result only; the value stays a text, as the type
    // check after it shows.
    v.SetAsString("42");
    EXPECT_EQ(v.GetAsInteger(), 42);
    EXPECT_EQ(v.DataType(), B::bftVarchar);

    // Getters on a NULL return the neutral value of their type and do not raise. That holds even
    // for the date: the integer 0 is refused as a day number in ConversionTable, while a NULL
    // integer reads as the empty date.
    TVDBVariant n(B::bftSignedInt32);
    EXPECT_EQ(n.GetAsInteger(), 0);
    EXPECT_EQ(n.GetAsString(), "");
    EXPECT_FALSE(n.GetAsBoolean());
    EXPECT_EQ(n.GetAsVDBDate(), kVDBEmptyDate);
}

// A NULL has nothing to convert, so the cast is not limited to the pairs that convert for real
// values. A real date cannot become bytes, yet a NULL of type date turns into a NULL BLOB.
TEST_F(VariantTest, NullCastOnlyChangesType)
{
    TVDBVariant v(B::bftVarchar);
    v.Cast(B::bftDate);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), B::bftDate);
    v.Cast(B::bftBlob);
    EXPECT_EQ(v.DataType(), B::bftBlob);
}

// Numbers meet dates in two units: days for dates and date-times, milliseconds for times. So
// 739000 is 24.04.2024 as a date, 739000.75 adds three quarters of a day and becomes 18:00:00, and
// 3600000 is 01:00:00 as a time. The date 24.04.2024 cast to a time goes through its day number:
// 739000 ms are 739 seconds, which is 00:12:19.
TEST_F(VariantTest, ConversionTable)
{
    // Each row: a value, the target type, and the target's text form (GetAsString) or an error code.
    struct Case
    {
        TVDBVariant value;
        B target;
        const char* text; // nullptr: NULL expected
        // 0 means that the cast must succeed. With any other value only the code is checked, and
        // the rows below leave text at nullptr.
        std::int32_t error;
    };
    const std::int32_t cast = kErrVariantCannotCast;
    // Raised when the text cannot be read as the target type at all. Integers larger than 64 bits
    // belong here too: "9223372036854775808" fails while being read, whereas "300" for an 8-bit
    // target is read first and then fails the range check.
    const std::int32_t text = kErrVariantConvertText;
    // Raised when a number is valid but the target cannot hold it. Lost precision is no error:
    // 16777217 is 2^24 + 1, which a single cannot hold, so it becomes 16777216; 3.9 and -3.9 are
    // cut towards zero to 3 and -3.
    const std::int32_t range = kErrVariantRange;
    // clang-format off
    const Case cases[] = {
        // text to integer: decimal, hexadecimal, blanks, range
        {Text("42"), B::bftSignedInt32, "42", 0},
        {Text(" -7 "), B::bftSignedInt8, "-7", 0},
        {Text("$1F"), B::bftSignedInt16, "31", 0},
        {Text("0x1f"), B::bftUnsignedInt8, "31", 0},
        {Text("9223372036854775807"), B::bftSignedInt64, "9223372036854775807", 0},
        {Text("-9223372036854775808"), B::bftSignedInt64, "-9223372036854775808", 0},
        {Text("9223372036854775808"), B::bftSignedInt64, nullptr, text},
        {Text("300"), B::bftSignedInt8, nullptr, range},
        {Text("-1"), B::bftUnsignedInt32, nullptr, range},
        {Text("1.5"), B::bftSignedInt32, nullptr, text},
        {Text("abc"), B::bftSignedInt32, nullptr, text},
        {Wide(u"12"), B::bftSignedInt32, "12", 0},
        {Wide(u"\u0661\u0662"), B::bftSignedInt32, nullptr, text},
        // text to float: always '.'; currency: the decimal separator of the settings
        {Text("3.25"), B::bftDouble, "3,25", 0},
        {Text("-1e3"), B::bftSingle, "-1000", 0},
        {Text("3,25"), B::bftDouble, nullptr, text},
        {Text("inf"), B::bftDouble, nullptr, text},
        {Text("1e400"), B::bftDouble, nullptr, range},
        {Text("1e300"), B::bftSingle, nullptr, range},
        {Text("3,25"), B::bftCurrency, "3,25", 0},
        {Text("3.25"), B::bftCurrency, nullptr, text},
        // logical
        {Text("TRUE"), B::bftLogical, "True", 0},
        {Text("true"), B::bftLogical, "True", 0},
        {Text("1"), B::bftLogical, "True", 0},
        {Text("yes"), B::bftLogical, "False", 0},
        {Int(0), B::bftLogical, "False", 0},
        {Dbl(0.5), B::bftLogical, "True", 0},
        {Bool(true), B::bftSignedInt16, "1", 0},
        {Bool(false), B::bftDouble, "0", 0},
        {Bool(true), B::bftDate, nullptr, cast},
        {Date(2026, 12, 24), B::bftLogical, nullptr, cast},
        // numbers between themselves
        {Dbl(3.9), B::bftSignedInt32, "3", 0},
        {Dbl(-3.9), B::bftSignedInt32, "-3", 0},
        {Dbl(1e20), B::bftSignedInt64, nullptr, range},
        {Dbl(-1), B::bftUnsignedInt8, nullptr, range},
        {Dbl(1e300), B::bftSingle, nullptr, range},
        {Int(300), B::bftUnsignedInt8, nullptr, range},
        {Int(-129), B::bftSignedInt8, nullptr, range},
        {Int(4294967295LL, B::bftSignedInt64), B::bftUnsignedInt32, "4294967295", 0},
        {Int(16777217), B::bftSingle, "16777216", 0},
        {Dbl(0.1), B::bftSingle, "0,1", 0},
        {Dbl(0.1), B::bftExtended, "0,10000000000000000555", 0},
        {Int(-12, B::bftSignedInt8), B::bftCurrency, "-12", 0},
        // dates and numbers
        {Int(739000), B::bftDate, "24.04.2024", 0},
        {Int(739000), B::bftDateTime, "24.04.2024", 0},
        {Int(3600000), B::bftTime, "01:00:00", 0},
        {Int(0), B::bftDate, nullptr, kErrVariantDateRange},
        {Int(3652060), B::bftDate, nullptr, kErrVariantDateRange},
        {Int(86400000), B::bftTime, nullptr, kErrVariantTimeRange},
        {Dbl(739000.75), B::bftDateTime, "24.04.2024 18:00:00", 0},
        {Dbl(739000.75), B::bftDate, "24.04.2024", 0},
        {Date(2024, 4, 24), B::bftSignedInt32, "739000", 0},
        {Date(2024, 4, 24), B::bftTime, "00:12:19", 0},
        {DateTime(2024, 4, 24, 18, 0), B::bftDouble, "739000,75", 0},
        {DateTime(2024, 4, 24, 18, 0), B::bftSignedInt64, "739000", 0},
        {Time(1, 0), B::bftSignedInt32, "3600000", 0},
        {Date(2024, 4, 24), B::bftCurrency, nullptr, cast},
        // dates between themselves and texts
        {DateTime(2026, 12, 24, 10, 30), B::bftDate, "24.12.2026", 0},
        {DateTime(2026, 12, 24, 10, 30), B::bftTime, "10:30:00", 0},
        {Date(2026, 12, 24), B::bftDateTime, "24.12.2026", 0},
        {Time(10, 30), B::bftDateTime, "30.12.1899 10:30:00", 0},
        {Time(10, 30), B::bftDate, nullptr, cast},
        {Text("24.12.2026"), B::bftDate, "24.12.2026", 0},
        {Text("24.12.2026 10:30:00"), B::bftDate, "24.12.2026", 0},
        {Text("24.12.2026 10:30:00"), B::bftDateTime, "24.12.2026 10:30:00", 0},
        {Text("24.12.2026"), B::bftDateTime, "24.12.2026", 0},
        {Text("10:30"), B::bftTime, "10:30:00", 0},
        {Text("24.12.2026 10:30:00"), B::bftTime, "10:30:00", 0},
        {Text("31.02.2026"), B::bftDate, nullptr, text},
        {Text("2026-12-24"), B::bftDate, nullptr, text},
        {Text("24.12.2026"), B::bftTime, nullptr, text},
        // texts between themselves, bytes
        {Text("abc"), B::bftWideVarchar, "abc", 0},
        {Wide(u"\u03b1\u03b2"), B::bftChar, "\xce\xb1\xce\xb2", 0},
        {Text("abc"), B::bftClob, "abc", 0},
        {Text("abc"), B::bftBlob, "abc", 0},
        {Int(5), B::bftBlob, nullptr, cast},
        {Date(2026, 12, 24), B::bftVarBytes, nullptr, cast},
        {Int(5), B::bftBFile, nullptr, cast},
        {Int(5), B::bftUnknown, nullptr, cast},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The trace names the source type, its text and the target, because all rows share the
        // same checks and a failure would not tell otherwise which row it came from.
        SCOPED_TRACE(std::string(VDBBaseFieldTypeName(c.value.DataType())) + " '" + c.value.GetAsString() +
                     "' to " + std::string(VDBBaseFieldTypeName(c.target)));
        // The cast changes a value in place, so it works on a copy and the row keeps the original
        // for the comparison after a failure.
        TVDBVariant v = c.value;
        if (c.error != 0) {
            try {
                v.Cast(c.target);
                ADD_FAILURE() << "no error, got " << v.GetAsString();
            } catch (const EVDBException& e) {
                EXPECT_EQ(e.NativeError(), c.error) << e.what();
            }
            // A failed conversion leaves the value unchanged.
            EXPECT_EQ(v.DataType(), c.value.DataType());
            // Together with the type check this shows that Cast finishes the conversion before it
            // touches the value.
            EXPECT_EQ(v.Compare(c.value), R::cmprEqual);
            continue;
        }
        v.Cast(c.target);
        EXPECT_EQ(v.DataType(), c.target);
        // An ASSERT leaves the test function, so an unexpected NULL ends the run before its text
        // is compared with c.text.
        ASSERT_FALSE(v.IsNull());
        EXPECT_EQ(v.GetAsString(), c.text);
    }
}

// The getters and setters apply the same checks as Cast and raise the same codes. The messages
// name types by their SQL names, which can differ from the enumerator: bftDouble is 'FLOAT' and
// bftVarchar is 'STRING'.
TEST_F(VariantTest, CastErrorMessagesNameTheSQLTypes)
{
    ExpectError([] { (void)Int(5).GetAsBytes(); }, kErrVariantCannotCast,
                "Cannot cast from 'INTEGER' to 'BLOB'");
    ExpectError([] { (void)Bool(true).GetAsVDBDate(); }, kErrVariantCannotCast,
                "Cannot cast from 'LOGICAL' to 'DATE'");
    ExpectError([] { (void)Text("x").GetAsInteger(); }, kErrVariantConvertText,
                "Text is not a valid value of type 'INTEGER'");
    ExpectError([] { (void)Int(300).GetAsShortint(); }, kErrVariantRange,
                "Value out of range for type 'SIGNEDINT8'");
    // NaN is refused when it is set, so the error comes from the setter and names the type that
    // the setter would have stored.
    ExpectError([] { TVDBVariant().SetAsDouble(std::nan("")); }, kErrVariantRange,
                "Value out of range for type 'FLOAT'");
    // Day numbers start at 1, so 0 is the first value below the range.
    ExpectError([] { TVDBVariant().SetAsVDBDate(0); }, kErrVariantDateRange,
                "Date out of range: day number 0");
    ExpectError([] { TVDBVariant().SetAsVDBTime(-5); }, kErrVariantTimeRange, "Time out of range: -5 ms");
}

// The double form counts days from 30.12.1899, which is day number kVDBDateDelta, and holds the
// time as a fraction of a day. Every conversion has to add or subtract that offset.
TEST_F(VariantTest, DoubleFormOfDates)
{
    TVDBVariant v;
    v.SetAsTDateTime(0.0);
    EXPECT_EQ(v.GetAsVDBDateTime(), (TVDBDateTime{kVDBDateDelta, 0}));
    EXPECT_EQ(v.GetAsString(), "30.12.1899 00:00:00");
    // For negative values the fraction still counts forward from midnight. The whole part -1 gives
    // the day before the origin, and 0.25 of a day is 6 hours; taking -1.25 as a plain sum would
    // give 28 December, 18:00.
    v.SetAsTDateTime(-1.25); // 29 December 1899, 06:00
    EXPECT_EQ(v.GetAsVDBDateTime(), (TVDBDateTime{kVDBDateDelta - 1, 6 * 3600000}));
    EXPECT_DOUBLE_EQ(v.GetAsTDateTime(), -1.25);
    v.SetAsTDateTime(46381.75);
    EXPECT_EQ(v.GetAsString(), "25.12.2026 18:00:00");
    EXPECT_DOUBLE_EQ(v.GetAsTDateTime(), 46381.75);
    // The two partial getters split the value: the date getter returns the whole days, the time
    // getter the fraction.
    EXPECT_DOUBLE_EQ(v.GetAsTDate(), 46381.0);
    EXPECT_DOUBLE_EQ(v.GetAsTTime(), 0.75);
    // 1e-12 of a day is far less than a millisecond, so the time rounds to 86400000 ms. That is
    // outside a day, and the conversion has to carry it into the next day instead of storing it.
    v.SetAsTDateTime(1.0 - 1e-12); // rounds up to midnight of the next day
    EXPECT_EQ(v.GetAsVDBDateTime(), (TVDBDateTime{kVDBDateDelta + 1, 0}));
    v.SetAsVDBDate(kVDBEmptyDate);
    // The empty date reads as 0.0, the same double that 30.12.1899 gives, so the double form
    // cannot tell the two apart; the text form can.
    EXPECT_DOUBLE_EQ(v.GetAsTDate(), 0.0);
    EXPECT_EQ(v.GetAsString(), "");
    // The message gives the day number after the offset is applied, not the double that was
    // passed: -700000 + 693594 = -6406.
    ExpectError([] { TVDBVariant().SetAsTDate(-700000.0); }, kErrVariantDateRange,
                "Date out of range: day number -6406");
}

TEST_F(VariantTest, WideAndAnsiTexts)
{
    TVDBVariant w = Wide(u"Stra\u00dfe \u03b1\u03b2 \U0001F600");
    // StrLen counts characters, not storage units. This text has 11 characters but takes 12 UTF-16
    // units, because the last one is a surrogate pair, and 17 bytes in UTF-8. The same count is
    // expected after the conversion below.
    EXPECT_EQ(w.StrLen(), 11u);
    w.ConvertWideStringToAnsiStringIfNotUnicode();
    EXPECT_EQ(w.DataType(), B::bftVarchar);
    // The literal is split in two because a hexadecimal escape takes every hex digit that follows:
    // "\x9fe" would be read as one escape.
    EXPECT_EQ(w.GetAsString(), "Stra\xc3\x9f"
                               "e \xce\xb1\xce\xb2 \xf0\x9f\x98\x80");
    EXPECT_EQ(w.StrLen(), 11u);
    EXPECT_EQ(w.GetAsWideString(), u"Stra\u00dfe \u03b1\u03b2 \U0001F600");

    // From here on the 8-bit form has one byte per character and holds only what Windows-1252
    // contains. The fixture restores UTF-8 afterwards.
    VDBSetAnsiCodePage(TVDBCodePage::cpWindows1252);
    TVDBVariant greek = Wide(u"\u03b1");
    ExpectError([&] { greek.ConvertWideStringToAnsiStringIfNotUnicode(); }, kErrLocaleUnmappable,
                "Text contains characters that code page Windows-1252 cannot hold");
    // The failed conversion must not have switched the type before it found the character it could
    // not map.
    EXPECT_EQ(greek.DataType(), B::bftWideVarchar);
    // The conversion keeps the kind of text: a wide CLOB becomes a CLOB, as a wide VARCHAR became
    // a VARCHAR above. The euro sign is the single byte 0x80 in this code page.
    TVDBVariant euro = Wide(u"5 \u20ac", B::bftWideClob);
    euro.ConvertWideStringToAnsiStringIfNotUnicode();
    EXPECT_EQ(euro.DataType(), B::bftClob);
    EXPECT_EQ(euro.GetAsString(), "5 \x80");
}

TEST_F(VariantTest, MaxStrLenCutsAtCharacterBoundaries)
{
    TVDBVariant v(B::bftChar);
    // For an 8-bit type the limit counts bytes, for a wide type UTF-16 units. It is a property of
    // the value, so it applies to each text set later.
    v.SetMaxStrLen(3);
    v.SetAsString("abcdef");
    EXPECT_EQ(v.GetAsString(), "abc");
    v.SetAsString("a\xc3\xa9z"); // 'a', e acute (2 bytes), 'z': 3 bytes hold "a" and the accent
    EXPECT_EQ(v.GetAsString(), "a\xc3\xa9");
    // The text has 4 bytes and byte 3 is the first half of the accent. Cutting strictly at 3 would
    // leave an invalid UTF-8 sequence, so the result is shorter than the limit.
    v.SetAsString("ab\xc3\xa9"); // the accent would be split: cut before it
    EXPECT_EQ(v.GetAsString(), "ab");
    // The limit also applies to the result of an addition: "ab" and "xyz" make "abxyz", of which 3
    // bytes stay.
    v.Add(Text("xyz"));
    EXPECT_EQ(v.GetAsString(), "abx");

    TVDBVariant w(B::bftWideChar);
    w.SetMaxStrLen(2);
    // The text takes 3 units, 1 for the letter and 2 for the surrogate pair. A limit of 2 would
    // split the pair, so the whole character is dropped.
    w.SetAsWideString(u"a\U0001F600");
    EXPECT_EQ(w.GetAsWideString(), u"a");
    // Converting between the 8-bit and the UTF-16 form keeps every character: the limit counts in the
    // units of the form it was set for.
    w.SetMaxStrLen(3);
    w.SetAsWideString(u"a\U0001F600");
    // The 8-bit form takes 5 bytes although the limit is 3. Applying the limit again here would
    // lose the second character.
    EXPECT_EQ(w.GetAsString(), "a\xf0\x9f\x98\x80");
    TVDBVariant euro(B::bftWideVarchar);
    euro.SetMaxStrLen(2);
    // Two units meet the limit of 2 exactly. As UTF-8 the same text takes 6 bytes, and the cast
    // must still keep both characters.
    euro.SetAsWideString(u"\u20ac\u20ac");
    euro.Cast(B::bftVarchar);
    EXPECT_EQ(euro.GetAsString(), "\xe2\x82\xac\xe2\x82\xac");

    VDBSetAnsiCodePage(TVDBCodePage::cpWindows1252);
    TVDBVariant c(B::bftChar);
    c.SetMaxStrLen(2);
    // Under Windows-1252 each byte is a whole character, so the cut falls at exactly 2 bytes. The
    // boundary search therefore has to follow the current code page: under UTF-8 0xE9 would start
    // a longer sequence.
    c.SetAsString("\xe9\xe9\xe9");
    EXPECT_EQ(c.GetAsString(), "\xe9\xe9");
}

// Every pair of value types, NULL on either side: a NULL never raises; two non-NULL values either compare
// (and the order is antisymmetric) or raise the incompatibility error with both SQL type names.
TEST_F(VariantTest, ComparisonOfEveryPairOfTypes)
{
    // Apart from dates, times and the Boolean, the samples all stand for 5, so that a pair of
    // types shows its conversion rules and not a difference in value. Texts hold "5" as well,
    // which a number can be compared with.
    std::vector<TVDBVariant> samples = {
        Text("5", B::bftChar),
        Wide(u"5", B::bftWideChar),
        Text("5", B::bftVarchar),
        Wide(u"5", B::bftWideVarchar),
        Int(5, B::bftSignedInt8),
        Int(5, B::bftSignedInt16),
        Int(5, B::bftSignedInt32),
        Int(5, B::bftSignedInt64),
        Int(5, B::bftUnsignedInt8),
        Int(5, B::bftUnsignedInt16),
        Int(5, B::bftUnsignedInt32),
        Dbl(5, B::bftSingle),
        Dbl(5, B::bftDouble),
        Dbl(5, B::bftExtended),
        Date(2026, 12, 24),
        Time(10, 30),
        DateTime(2026, 12, 24, 10, 30),
        Text("5", B::bftClob),
        Wide(u"5", B::bftWideClob),
        Bool(true),
        Dbl(5, B::bftCurrency),
    };
    // The BLOB is added separately because no helper builds one; it is the sample with raw bytes,
    // set through SetAsBytes.
    TVDBVariant blob(B::bftBlob);
    blob.SetAsBytes("5");
    samples.push_back(blob);
    // Texts that a date type can read, so that date-text pairs compare.
    auto forPair = [](const TVDBVariant& v, B other) {
        // The sample text "5" is no date, so comparing it with a date type would raise a
        // conversion error instead of testing the pair. It is replaced by a text that the other
        // side can read.
        if (v.IsStringDataType() && VDBIsDateTimeDataType(other)) {
            TVDBVariant t(v.DataType());
            t.SetAsWideString(other == B::bftTime ? u"10:30:00" : u"24.12.2026 10:30:00");
            // Brings the text back to the type of the sample, since it was set through the wide
            // setter and the pair under test must keep its two types.
            t.Cast(v.DataType());
            return t;
        }
        return v;
    };
    for (const TVDBVariant& l : samples) {
        for (const TVDBVariant& r : samples) {
            const B lt = l.DataType();
            const B rt = r.DataType();
            SCOPED_TRACE(std::string(VDBBaseFieldTypeName(lt)) + " vs " +
                         std::string(VDBBaseFieldTypeName(rt)));
            // Without a second argument Compare reports NULLs with results of their own, so that a
            // caller can treat them as unknown. With false it orders them: a NULL is lower than
            // any value, and two NULLs are equal.
            EXPECT_EQ(Null(lt).Compare(r), R::cmprLeftNull);
            EXPECT_EQ(l.Compare(Null(rt)), R::cmprRightNull);
            EXPECT_EQ(Null(lt).Compare(Null(rt)), R::cmprBothNull);
            EXPECT_EQ(Null(lt).Compare(r, false), R::cmprLower);
            EXPECT_EQ(l.Compare(Null(rt), false), R::cmprGreater);
            EXPECT_EQ(Null(lt).Compare(Null(rt), false), R::cmprEqual);
            const TVDBVariant a = forPair(l, rt);
            const TVDBVariant b = forPair(r, lt);
            // VDBCommonType decides which pairs are comparable. bftUnknown means that there is no
            // common type, and then Compare has to raise for the same pair, so the two cannot
            // drift apart.
            const B common = VDBCommonType(lt, rt);
            if (common == B::bftUnknown) {
                ExpectError([&] { (void)a.Compare(b); }, kErrVariantIncompatibleTypes,
                            "Cannot compare Incompatible DataTypes: '" +
                                std::string(VDBBaseFieldTypeName(lt)) + "' and '" +
                                std::string(VDBBaseFieldTypeName(rt)) + "'");
                continue;
            }
            const R ab = a.Compare(b);
            // The reversed comparison is checked only where both orders lead to the same common
            // type; otherwise the two calls may work in different types and need not mirror each
            // other.
            if (VDBCommonType(rt, lt) == common) {
                const R ba = b.Compare(a);
                // The two checks also cover the remaining case: if a is greater, b can be neither
                // greater nor equal and must be lower.
                EXPECT_EQ(ab == R::cmprLower, ba == R::cmprGreater);
                EXPECT_EQ(ab == R::cmprEqual, ba == R::cmprEqual);
            }
            if (lt == rt) {
                EXPECT_EQ(ab, R::cmprEqual);
            }
        }
    }
}

// The rows pin down which type a mixed pair is compared in. "10" against 9 is lower because both
// become texts and '1' sorts before '9'. 9007199254740993 is 2^53 + 1, which a double cannot hold,
// so converting it first would wrongly give equality. The single nearest to 0.1 is slightly above
// the double nearest to it. A time against a date is taken on 30.12.1899 and is therefore earlier.
// "abc" sorts before "ABC", which is the reverse of byte order.
TEST_F(VariantTest, ComparisonCases)
{
    struct Case
    {
        TVDBVariant left;
        TVDBVariant right;
        R expected;
        bool caseInsensitive;
    };
    // clang-format off
    const Case cases[] = {
        {Text("abc"), Text("ABC"), R::cmprLower, false},
        {Text("abc"), Text("ABC"), R::cmprEqual, true},
        {Wide(u"abc"), Text("ABC"), R::cmprEqual, true},
        {Text("abc"), Text("abd"), R::cmprLower, true},
        {Text("10"), Int(9), R::cmprLower, false},              // a text meeting a number compares as text
        {Int(9), Text("10"), R::cmprGreater, false},
        {Text("abc", B::bftClob), Text("abc"), R::cmprEqual, false},
        {Int(1), Bool(true), R::cmprEqual, false},              // a Boolean meeting 1
        {Bool(false), Bool(true), R::cmprLower, false},
        {Int(-1, B::bftSignedInt8), Int(4294967295LL, B::bftUnsignedInt32), R::cmprLower, false},
        {Int(16777217), Dbl(16777216, B::bftSingle), R::cmprGreater, false},  // exact, not in single precision
        {Int(9007199254740993LL, B::bftSignedInt64), Dbl(9007199254740992.0), R::cmprGreater, false},
        {Dbl(0.1, B::bftSingle), Dbl(0.1), R::cmprGreater, false},
        {Dbl(2.5, B::bftCurrency), Int(2), R::cmprGreater, false},
        {DateTime(2026, 12, 24, 10, 0), Text("24.12.2026"), R::cmprGreater, false},
        {DateTime(2026, 12, 24, 10, 0), Date(2026, 12, 24), R::cmprEqual, false},  // the day only
        {Date(2026, 12, 24), DateTime(2026, 12, 24, 10, 0), R::cmprEqual, false},  // either way round
        {Date(2026, 12, 24), Text("24.12.2026"), R::cmprEqual, false},
        {Date(2026, 12, 24), Int(VDBEncodeDate(2026, 12, 25)), R::cmprLower, false},
        {Time(10, 30), Text("10:30:00"), R::cmprEqual, false},
        {Time(10, 30), DateTime(2026, 12, 24, 10, 30), R::cmprEqual, false},      // the time only
        {Time(10, 30), Date(2026, 12, 24), R::cmprLower, false},                  // as date-times
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.GetAsString() + " vs " + c.right.GetAsString());
        // The arguments after the value are: report NULLs separately, compare only a partial key,
        // and ignore case.
        EXPECT_EQ(c.left.Compare(c.right, true, false, c.caseInsensitive), c.expected);
    }
}

// With the partial key set, the right side acts as a prefix: a left text that begins with it
// counts as equal. The rule is one-sided, so "ab" against "abc" stays lower because the left text
// is too short. The accented and surrogate texts check that the prefix ends at a character
// boundary.
TEST_F(VariantTest, PartialKeyComparesThePrefix)
{
    EXPECT_EQ(Text("abcdef").Compare(Text("abc"), true, true), R::cmprEqual);
    EXPECT_EQ(Text("abcdef").Compare(Text("ABC"), true, true, true), R::cmprEqual);
    EXPECT_EQ(Text("ab").Compare(Text("abc"), true, true), R::cmprLower);
    EXPECT_EQ(Text("\xc3\xa9t\xc3\xa9").Compare(Text("\xc3\xa9t"), true, true), R::cmprEqual);
    EXPECT_EQ(Wide(u"\U0001F600xy").Compare(Wide(u"\U0001F600x"), true, true), R::cmprEqual);
    EXPECT_EQ(Text("abcdef").Compare(Text("abc")), R::cmprGreater);
}

TEST_F(VariantTest, ArithmeticWithNull)
{
    TVDBVariant v = Int(5);
    // A typed number plus NULL is NULL, and the type of the result survives.
    v.Add(Null(B::bftSignedInt32));
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), B::bftSignedInt32);

    // A NULL without a type behaves differently on the left of an addition: it takes over the
    // right value, so a running total can start from an empty variant.
    v = Null(B::bftUnknown);
    v.Add(Int(5));
    EXPECT_EQ(v.GetAsInteger(), 5);

    // For these three operators a typed NULL on the left stays NULL. The loop goes over member
    // pointers, since the expectation is the same for each.
    for (auto op : {&TVDBVariant::Sub, &TVDBVariant::Mul, &TVDBVariant::Division}) {
        TVDBVariant n = Null(B::bftSignedInt32);
        (n.*op)(Int(5));
        EXPECT_TRUE(n.IsNull());
    }

    TVDBVariant a = Text("a");
    a.Add(Null(B::bftVarchar));
    EXPECT_EQ(a.GetAsString(), "a");
    // The text on the right turns this into a text addition although the left type is an integer,
    // and so the NULL counts as the empty text.
    TVDBVariant b = Null(B::bftSignedInt32);
    b.Add(Text("b"));
    EXPECT_EQ(b.GetAsString(), "b");

    // NULL never raises a type error: a BLOB plus NULL is NULL.
    TVDBVariant blob(B::bftBlob);
    blob.SetAsBytes("x");
    blob.Add(Null(B::bftUnknown));
    EXPECT_TRUE(blob.IsNull());
}

TEST_F(VariantTest, ArithmeticResults)
{
    // The operators change their left operand in place and return nothing. l is taken by value, so
    // the lambda can return the changed copy as a value for the table.
    auto compute = [](TVDBVariant l, void (TVDBVariant::*op)(const TVDBVariant&), const TVDBVariant& r) {
        (l.*op)(r);
        return l;
    };
    const auto add = &TVDBVariant::Add;
    const auto sub = &TVDBVariant::Sub;
    const auto mul = &TVDBVariant::Mul;
    const auto div = &TVDBVariant::Division;
    // Results of small types widen only when the operand types differ: an Int8 plus a UInt8 is an
    // Int16, and a UInt32 times an Int32 is an Int64. Integer division cuts towards zero, so -7 /
    // 2 is -3.
    struct Case
    {
        TVDBVariant result;
        B type;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {compute(Int(7), div, Int(2)), B::bftSignedInt32, "3"},
        {compute(Int(-7), div, Int(2)), B::bftSignedInt32, "-3"},
        {compute(Dbl(7), div, Int(2)), B::bftDouble, "3,5"},
        {compute(Int(2, B::bftSignedInt8), add, Int(3, B::bftUnsignedInt8)), B::bftSignedInt16, "5"},
        {compute(Int(2, B::bftUnsignedInt32), mul, Int(3, B::bftSignedInt32)), B::bftSignedInt64, "6"},
        {compute(Int(2), add, Dbl(0.5, B::bftCurrency)), B::bftCurrency, "2,5"},
        {compute(Dbl(0.1, B::bftCurrency), add, Dbl(0.2, B::bftCurrency)), B::bftCurrency, "0,3"},
        {compute(Dbl(0.1), add, Dbl(0.2)), B::bftDouble, "0,30000000000000004"},
        {compute(Bool(true), add, Int(1)), B::bftSignedInt32, "2"},
        {compute(Bool(false), add, Bool(true)), B::bftLogical, "True"},
        {compute(Bool(false), sub, Bool(false)), B::bftLogical, "False"},
        {compute(Text("a"), add, Int(5)), B::bftVarchar, "a5"},
        {compute(Int(5), add, Text("a")), B::bftVarchar, "5a"},
        {compute(Text("a"), add, Wide(u"\u03b2")), B::bftWideVarchar, "a\xce\xb2"},
        {compute(Text("m", B::bftClob), add, Int(5)), B::bftClob, "m5"},
        {compute(Text("x: "), add, Date(2026, 12, 24)), B::bftVarchar, "x: 24.12.2026"},
        {compute(Date(2026, 12, 24), sub, Int(3)), B::bftDate, "21.12.2026"},
        {compute(Date(2026, 12, 24), add, Dbl(1.9)), B::bftDate, "25.12.2026"},
        {compute(Int(7), add, Date(2026, 12, 24)), B::bftDate, "31.12.2026"},
        {compute(DateTime(2026, 12, 24, 10, 30), sub, Int(3)), B::bftDateTime, "21.12.2026 10:30:00"},
        {compute(DateTime(2026, 12, 24, 18, 0), add, Dbl(0.25)), B::bftDateTime, "25.12.2026 00:00:00"},
        {compute(DateOnly(2026, 12, 24), add, Int(1)), B::bftDateTime, "25.12.2026"},
        {compute(Time(10, 30), add, Int(1500)), B::bftTime, "10:30:01"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.result.DataType(), c.type);
        EXPECT_EQ(c.result.GetAsString(), c.text);
    }
}

TEST_F(VariantTest, ReminderConditionComparesTheDay)
{
    // (PW_ExpirationDate - PW_RememberExpireDate) <= CURRENT_DATE: expiry on the 20th, 5 days, today the
    // 15th.
    TVDBVariant expiry = DateTime(2026, 12, 20, 9, 0);
    // Subtracting 5 days from the 20th, 09:00, gives the 15th, 09:00; the time of day stays in the
    // value.
    expiry.Sub(Int(5));
    // "Not greater" stands for the <= of the condition. Comparing with a date looks at the day
    // only, so the 15th at 09:00 equals the 15th. If the time counted, the value would be greater
    // and the reminder would come a day late.
    EXPECT_NE(expiry.Compare(Date(2026, 12, 15)), R::cmprGreater);
    EXPECT_EQ(expiry.Compare(Date(2026, 12, 14)), R::cmprGreater);
}

TEST_F(VariantTest, ArithmeticErrors)
{
    // Returns a closure instead of running the operation, so the errors arise later inside
    // ExpectError. The closure owns copies of both operands and is mutable because the operator
    // changes its captured left side.
    auto run = [](TVDBVariant l, void (TVDBVariant::*op)(const TVDBVariant&), TVDBVariant r) {
        return [l, op, r]() mutable {
            // Kept to check that an operator which raises has not already written a partial result
            // or a new type into its left operand.
            TVDBVariant before = l;
            try {
                (l.*op)(r);
            } catch (const EVDBException&) {
                EXPECT_EQ(l.DataType(), before.DataType());
                EXPECT_EQ(l.GetDataBytes(), before.GetDataBytes())
                    << "a failed operation changed its operand";
                // The exception has to go on, because ExpectError outside checks its code and
                // message.
                throw;
            }
        };
    };
    const auto add = &TVDBVariant::Add;
    const auto sub = &TVDBVariant::Sub;
    const auto mul = &TVDBVariant::Mul;
    const auto div = &TVDBVariant::Division;
    TVDBVariant blob(B::bftBlob);
    blob.SetAsBytes("x");
    // Equal types do not widen: 100 + 100 in Int8 is 200, above 127, and raises. INT64_MIN / -1
    // would be 2^63, one more than Int64 holds. Times do not wrap round: 23:00 is 82800000 ms, and
    // one more hour gives 86400000, which is refused. The last valid day is 31.12.9999, number
    // 3652059, so one day more reports 3652060.
    struct Case
    {
        std::function<void()> f;
        std::int32_t code;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {run(Int(1), div, Int(0)), kErrVariantDivision, "Division error: Division by zero"},
        {run(Dbl(1), div, Dbl(0)), kErrVariantDivision, "Division error: Division by zero"},
        {run(Int(0), div, Dbl(0, B::bftCurrency)), kErrVariantDivision, "Division error: Division by zero"},
        {run(Int(INT32_MAX), add, Int(1)), kErrVariantOverflow, "Integer overflow in numeric operator '+'"},
        {run(Int(100, B::bftSignedInt8), add, Int(100, B::bftSignedInt8)), kErrVariantOverflow,
         "Integer overflow in numeric operator '+'"},
        {run(Int(0, B::bftUnsignedInt32), sub, Int(1, B::bftUnsignedInt32)), kErrVariantOverflow,
         "Integer overflow in numeric operator '-'"},
        {run(Int(INT64_MAX, B::bftSignedInt64), mul, Int(2)), kErrVariantOverflow,
         "Integer overflow in numeric operator '*'"},
        {run(Int(INT64_MIN, B::bftSignedInt64), div, Int(-1)), kErrVariantOverflow,
         "Integer overflow in numeric operator '/'"},
        {run(Dbl(1e308), mul, Int(10)), kErrVariantOverflow, "Floating point overflow in numeric operator '*'"},
        {run(Dbl(3e38, B::bftSingle), add, Dbl(3e38, B::bftSingle)), kErrVariantOverflow,
         "Floating point overflow in numeric operator '+'"},
        {run(Text("5"), sub, Int(1)), kErrVariantNotNumeric, "Not numeric argument in numeric operator '-'"},
        {run(Int(2), mul, Text("5")), kErrVariantNotNumeric, "Not numeric argument in numeric operator '*'"},
        {run(blob, add, Int(1)), kErrVariantNotNumeric, "Not numeric argument in numeric operator '+'"},
        {run(Bool(true), mul, Bool(true)), kErrVariantNotNumeric, "Not numeric argument in numeric operator '*'"},
        {run(Date(2026, 1, 1), sub, Date(2025, 1, 1)), kErrVariantNotNumeric,
         "Not numeric argument in numeric operator '-'"},
        {run(Int(1), sub, Date(2025, 1, 1)), kErrVariantNotNumeric, "Not numeric argument in numeric operator '-'"},
        {run(Date(2026, 1, 1), mul, Int(2)), kErrVariantNotNumeric, "Not numeric argument in numeric operator '*'"},
        {run(Date(9999, 12, 31), add, Int(1)), kErrVariantDateRange, "Date out of range: day number 3652060"},
        {run(Date(1, 1, 1), sub, Int(1)), kErrVariantDateRange, "Date out of range: day number 0"},
        {run(Date(2026, 1, 1), add, Dbl(1e300)), kErrVariantDateRange, "Date out of range: day number -1"},
        {run(DateTime(9999, 12, 31, 18, 0), add, Dbl(0.5)), kErrVariantDateRange,
         "Date out of range: day number 3652060"},
        {run(Time(23, 0), add, Int(3600000)), kErrVariantTimeRange, "Time out of range: 86400000 ms"},
        {run(Time(0, 0), sub, Int(1)), kErrVariantTimeRange, "Time out of range: -1 ms"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectError(c.f, c.code, c.message);
    }
}

TEST_F(VariantTest, InvertValue)
{
    // The type of the result changes only where the negated value needs it. 128 does not fit Int8,
    // so -128 becomes an Int16; an unsigned 5 needs a signed type, while an unsigned 0 keeps its
    // own.
    struct Case
    {
        TVDBVariant value;
        B type;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {Int(5), B::bftSignedInt32, "-5"},
        {Int(-128, B::bftSignedInt8), B::bftSignedInt16, "128"},
        {Int(5, B::bftUnsignedInt8), B::bftSignedInt16, "-5"},
        {Int(0, B::bftUnsignedInt16), B::bftUnsignedInt16, "0"},
        {Int(4294967295LL, B::bftUnsignedInt32), B::bftSignedInt64, "-4294967295"},
        {Dbl(2.5), B::bftDouble, "-2,5"},
        {Dbl(2.5, B::bftCurrency), B::bftCurrency, "-2,5"},
    };
    // clang-format on
    for (const Case& c : cases) {
        TVDBVariant v = c.value;
        v.InvertValue();
        EXPECT_EQ(v.DataType(), c.type);
        EXPECT_EQ(v.GetAsString(), c.text);
    }
    TVDBVariant n(B::bftSignedInt32);
    n.InvertValue();
    EXPECT_TRUE(n.IsNull());
    // Int64 is the widest integer type here, so its lowest value has nowhere to widen to and
    // raises instead.
    ExpectError([] { Int(INT64_MIN, B::bftSignedInt64).InvertValue(); }, kErrVariantOverflow,
                "Integer overflow in numeric operator '-'");
    ExpectError([] { Text("a").InvertValue(); }, kErrVariantCannotInvert,
                "Cannot invert value with not numeric type 'STRING'");
    ExpectError([] { Date(2026, 1, 1).InvertValue(); }, kErrVariantCannotInvert,
                "Cannot invert value with not numeric type 'DATE'");
    ExpectError([] { Bool(true).InvertValue(); }, kErrVariantCannotInvert,
                "Cannot invert value with not numeric type 'LOGICAL'");
}

// Comparing with fixed bytes pins the stored format. A round trip alone would still pass if saving
// and loading changed in the same way, although data written earlier could no longer be read. A
// NULL takes two bytes with no data after them, and a CHAR text ends with a NUL that a CLOB text
// does not have.
TEST_F(VariantTest, StreamFormKnownBytes)
{
    struct Case
    {
        TVDBVariant value;
        std::vector<std::uint8_t> bytes;
    };
    TVDBVariant emptyDate;
    emptyDate.SetAsVDBDate(kVDBEmptyDate);
    // clang-format off
    const Case cases[] = {
        {Null(B::bftChar), {1, 1}},
        {Int(5), {7, 0, 4, 0, 0, 0, 5, 0, 0, 0}},
        {Int(-2, B::bftSignedInt16), {6, 0, 2, 0, 0, 0, 0xFE, 0xFF}},
        {Bool(true), {21, 0, 2, 0, 0, 0, 0xFF, 0xFF}},
        {Text("ab", B::bftChar), {1, 0, 3, 0, 0, 0, 'a', 'b', 0}},
        {Wide(u"a\u00e9"), {4, 0, 6, 0, 0, 0, 'a', 0, 0xE9, 0, 0, 0}},
        {Text("ab", B::bftClob), {19, 0, 2, 0, 0, 0, 'a', 'b'}},
        {emptyDate, {15, 0, 4, 0, 0, 0, 0, 0, 0, 0x80}},
        {DateOnly(1, 1, 1), {17, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Dbl(1.0), {13, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {Dbl(1.0, B::bftExtended), {14, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(VDBBaseFieldTypeName(c.value.DataType())));
        std::vector<std::uint8_t> out;
        c.value.SaveToStream(out);
        EXPECT_EQ(out, c.bytes);
        // Starts as a BLOB, so the check of the type shows that loading replaces it with the one
        // from the stream.
        TVDBVariant back(B::bftBlob);
        std::size_t pos = 0;
        back.LoadFromStream(c.bytes, pos);
        EXPECT_EQ(pos, c.bytes.size());
        EXPECT_EQ(back.DataType(), c.value.DataType());
        EXPECT_EQ(back.IsNull(), c.value.IsNull());
        EXPECT_EQ(back.GetAsString(), c.value.GetAsString());
    }
}

TEST_F(VariantTest, StreamRoundTripOfEveryType)
{
    TVDBVariant blob(B::bftVarBytes);
    // The explicit length is needed because the data begins with a NUL, at which a plain literal
    // would end. It checks that byte types, unlike texts, keep their NULs.
    blob.SetAsBytes(std::string("\0\1\2", 3));
    // Many entries are limits of their type, where a wrong width or a lost sign shows first. The
    // texts include a character of several bytes and a surrogate pair.
    const TVDBVariant values[] = {
        Text("x\xc3\xa9", B::bftChar),
        Wide(u"\U0001F600", B::bftWideChar),
        Text("v"),
        Wide(u"w"),
        Int(-128, B::bftSignedInt8),
        Int(-32768, B::bftSignedInt16),
        Int(INT32_MIN),
        Int(INT64_MIN, B::bftSignedInt64),
        Int(255, B::bftUnsignedInt8),
        Int(65535, B::bftUnsignedInt16),
        Int(4294967295LL, B::bftUnsignedInt32),
        Dbl(-0.5, B::bftSingle),
        Dbl(1e-300),
        Dbl(1.0 / 3, B::bftExtended),
        Date(9999, 12, 31),
        Time(23, 59, 59),
        DateTime(1, 1, 1, 0, 0),
        Text("memo", B::bftClob),
        Wide(u"wide memo", B::bftWideClob),
        Bool(false),
        Dbl(12.34, B::bftCurrency),
        blob,
        Null(B::bftUnknown),
        Null(B::bftDateTime),
    };
    std::vector<std::uint8_t> stream;
    for (const TVDBVariant& v : values) {
        // SaveToStream appends, so the values stand one after another with no separator; each has
        // to carry enough to find its own end.
        v.SaveToStream(stream);
    }
    ExpectStreamHolds(stream, values);

    // Cut short anywhere: an error naming the position; value and position unchanged.
    for (std::size_t n = 0; n < stream.size(); ++n) {
        std::size_t p = 0;
        const std::span<const std::uint8_t> part(stream.data(), n);
        TVDBVariant v = Text("keep");
        try {
            while (p < n) {
                // Whole values before the cut load normally and move p on. A cut that falls
                // exactly between two values ends the loop without an error, and with n = 0 the
                // loop is never entered.
                v.LoadFromStream(part, p);
            }
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), kErrVariantBadStream);
            // After the failure p still has to be the start of the value that could not be read.
            // The first value takes 10 bytes, so with n = 12 it loads, the second one fails, and
            // the message has to name position 10.
            const std::size_t failedAt = p;
            EXPECT_EQ(std::string(e.what()),
                      VDBFormatErrorMessage(kErrVariantBadStream, "Invalid value in stream at position %d",
                                            {static_cast<long long>(failedAt)}));
        }
    }
}

// SetDataBytes takes the type and the bare data without the stream header. Each type checks its
// length and its range. For the time within a date-time, -1 is the marker for no time, which makes
// -2 the first value to be refused.
TEST_F(VariantTest, InvalidDataIsRefused)
{
    struct Case
    {
        B type;
        std::vector<std::uint8_t> bytes;
    };
    // clang-format off
    const Case cases[] = {
        {B::bftSignedInt32, {1, 2, 3}},
        {B::bftDate, {0, 0, 0, 0}},                          // day 0
        {B::bftDate, {0xFF, 0xFF, 0xFF, 0x7F}},
        {B::bftTime, {0x00, 0x5C, 0x26, 0x05}},              // 86400000 ms
        {B::bftDateTime, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},  // time -2
        {B::bftDouble, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},      // infinity
        {B::bftWideVarchar, {'a', 0, 'b'}},
        {B::bftUnknown, {}},
        {B::bftBFile, {1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(VDBBaseFieldTypeName(c.type)));
        TVDBVariant v = Int(7);
        try {
            v.SetDataBytes(c.type, c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), kErrVariantBadData);
        }
        // The value set beforehand has to survive the refusal, so the data is checked before
        // anything is replaced.
        EXPECT_EQ(v.GetAsInteger(), 7);
    }
    // A time of -1 reads as midnight; a text ends at its first NUL; an empty text is NULL.
    TVDBVariant v;
    v.SetDataBytes(B::bftTime, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(v.GetAsVDBTime(), 0);
    // The bytes after the first NUL are dropped, here the 'c', instead of becoming part of the
    // text.
    v.SetDataBytes(B::bftChar, std::vector<std::uint8_t>{'a', 'b', 0, 'c', 0});
    EXPECT_EQ(v.GetAsString(), "ab");
    v.SetDataBytes(B::bftChar, std::vector<std::uint8_t>{0, 0, 0});
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), B::bftChar);
}

// Values that compare equal need equal hashes even when their types differ, or a lookup by hash
// would miss them. The width of an integer and the kind of a text must therefore not enter the
// hash.
TEST_F(VariantTest, HashFollowsEquality)
{
    EXPECT_EQ(Text("abc").GetBinaryHash(), Text("abc", B::bftChar).GetBinaryHash());
    EXPECT_NE(Text("abc").GetBinaryHash(), Text("abd").GetBinaryHash());
    EXPECT_EQ(Int(5, B::bftSignedInt8).GetBinaryHash(), Int(5, B::bftSignedInt64).GetBinaryHash());
    // The two zeros are equal as numbers but differ in the sign bit, so a hash over the raw bytes
    // would tell them apart.
    EXPECT_EQ(Dbl(0.0).GetBinaryHash(), Dbl(-0.0).GetBinaryHash());
    EXPECT_EQ(Null(B::bftVarchar).GetBinaryHash(), Null(B::bftSignedInt32).GetBinaryHash());
    EXPECT_NE(Null(B::bftVarchar).GetBinaryHash(), Text("a").GetBinaryHash());
}

TEST_F(VariantTest, TypeNamesAndMappings)
{
    using A = TVDBAdvancedFieldType;
    EXPECT_EQ(VDBBaseTypeOf(A::aftTimeStamp), B::bftDateTime);
    EXPECT_EQ(VDBBaseTypeOf(A::aftGraphic), B::bftBlob);
    EXPECT_EQ(VDBBaseTypeOf(A::aftAutoIncCardinal), B::bftUnsignedInt32);
    EXPECT_EQ(VDBBaseTypeOf(A::aftFormattedMemo), B::bftClob);
    // Several declared types share one base type, so the way back has to pick one of them:
    // aftTimeStamp maps to bftDateTime, which maps back to aftDateTime.
    EXPECT_EQ(VDBAdvancedTypeOf(B::bftSignedInt32), A::aftInteger);
    EXPECT_EQ(VDBAdvancedTypeOf(B::bftDateTime), A::aftDateTime);
    EXPECT_EQ(VDBAdvancedFieldTypeName(A::aftWideMemo), "WIDEMEMO");
    EXPECT_EQ(VDBBaseFieldTypeName(B::bftVarchar), "STRING");
    EXPECT_EQ(VDBBaseFieldTypeName(B::bftDouble), "FLOAT");
    for (int i = 1; i < kVDBAdvancedFieldTypeCount; ++i) {
        const B base = VDBBaseTypeOf(static_cast<A>(i));
        // The round trip starts from the base type for that reason; starting from the declared
        // type would fail for aftTimeStamp.
        EXPECT_EQ(VDBBaseTypeOf(VDBAdvancedTypeOf(base)), base);
        // The auto-increment types are expected at the positions 12 to 19 of the enumeration, so
        // adding or moving an enumerator before them breaks this check.
        EXPECT_EQ(VDBIsAutoIncDataType(static_cast<A>(i)), i >= 12 && i <= 19);
    }
    ExpectError([] { (void)VDBBaseTypeOf(A::aftUnknown); }, kErrVariantUnsupportedType,
                "Unsuported data type 'UNKNOWN'");
    // BFILE exists as a base type but has no declared type that leads to it, so only this
    // direction raises.
    ExpectError([] { (void)VDBAdvancedTypeOf(B::bftBFile); }, kErrVariantNoDeclaredType,
                "Unsuported data type 'BFILE'");
}

TEST_F(VariantTest, ParametersAreFoundWithoutRegardToCase)
{
    TVDBSQLParams params;
    params.Add(u"UserKey", Text("u1"));
    params.Add(u"\u00c4nderung", Int(3));
    // An ASSERT, because the next line dereferences the result.
    ASSERT_NE(params.Find(u"USERKEY"), nullptr);
    EXPECT_EQ(params.Find(u"userkey")->Value().GetAsString(), "u1");
    ASSERT_NE(params.Find(u"\u00e4NDERUNG"), nullptr);
    EXPECT_EQ(params.Find(u"\u00e4nderung")->Value().GetAsInteger(), 3);
    // Only whole names match; "User" is just the beginning of "UserKey".
    EXPECT_EQ(params.Find(u"User"), nullptr);
    EXPECT_EQ(params.Count(), 2u);
    // Names of ASCII are matched without the full case folding; the others still through it, also
    // where a character folds to ASCII ones (sharp s, the ff ligature, the Kelvin sign).
    TVDBSQLParams more;
    for (const char16_t* name : {u"p1", u"p10", u"stra\u00dfe", u"\ufb00", u"\u212a"}) {
        more.Add(name, Text("x"));
    }
    // Each pair holds the name to look for and the stored name that must be found, or nullptr for
    // none. "p0" and "p" come close to "p1" and "p10" and check that length and last character
    // count. "STRASSE" has one letter more than the stored name, since the sharp s folds to "ss",
    // so lengths cannot rule out such a match.
    const std::pair<const char16_t*, const char16_t*> cases[] = {{u"P1", u"p1"},
                                                                 {u"p10", u"p10"},
                                                                 {u"p0", nullptr},
                                                                 {u"p", nullptr},
                                                                 {u"STRASSE", u"stra\u00dfe"},
                                                                 {u"FF", u"\ufb00"},
                                                                 {u"k", u"\u212a"},
                                                                 {u"kk", nullptr}};
    for (const auto& [name, found] : cases) {
        const TVDBSQLParam* param = more.Find(name);
        if (found == nullptr) {
            EXPECT_EQ(param, nullptr) << VDBWideToAnsi(name);
        } else {
            ASSERT_NE(param, nullptr) << VDBWideToAnsi(name);
            EXPECT_EQ(param->Name(), found) << VDBWideToAnsi(name);
        }
    }
    // A hint (a statement's last place of its parameter) finds what Find finds: the first of names
    // taken as the same, and the right one where the hint points elsewhere.
    std::size_t hint = 1;
    // The const overload with a hint is compared by address with the plain Find. Both calls run
    // without an Add in between, so the pointers refer to the same state of the list.
    EXPECT_EQ(std::as_const(more).Find(u"p1", hint), more.Find(u"p1"));
    EXPECT_EQ(hint, 0u);
    // Becomes the sixth entry, at place 5, and differs from the first one only in case.
    more.Add(u"P1", Text("y"));
    // The hint points to an entry whose name matches even in case, yet the earlier "p1" has to
    // win. A hint may speed up the search but must not change its result, and it is set to the
    // place that was found.
    hint = 5;
    EXPECT_EQ(std::as_const(more).Find(u"P1", hint), more.Find(u"p1"));
    EXPECT_EQ(hint, 0u);
    EXPECT_EQ(std::as_const(more).Find(u"nope", hint), nullptr);
}

// Keeps the example in the format note in step with the code: the bytes in the note are decoded
// and compared with the values, and then those values are encoded and compared with the bytes.
TEST_F(VariantTest, FormatNoteExampleDecodes)
{
    // The note is read from the source tree at run time, so the test needs that tree to be present
    // and fails at once if the file cannot be opened.
    std::ifstream file(std::string(ZENTA_SOURCE_DIR) + "/engine/sql/VDBVariant.format.md");
    ASSERT_TRUE(file.is_open());
    const std::string doc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t begin = doc.find("```hex\n");
    ASSERT_NE(begin, std::string::npos);
    // 7 is the length of the opening fence: three backticks, "hex" and the line break. Searching
    // from there keeps the opening fence from being taken for the closing one.
    const std::size_t end = doc.find("```", begin + 7);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::uint8_t> bytes;
    std::istringstream lines(doc.substr(begin + 7, end - begin - 7));
    for (std::string line; std::getline(lines, line);) {
        // substr raises when its start lies beyond the end, so the offset is limited to the length
        // of the line; an empty or short line then gives no bytes.
        std::istringstream hex(line.substr(std::min<std::size_t>(line.size(), 4))); // drop the offset
        for (std::string b; hex >> b;) {
            // Each token after the offset has to be a hexadecimal byte; std::stoi raises on one
            // that does not start with a hex digit.
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(b, nullptr, 16)));
        }
    }
    // The order has to be that of the example in the note, because the stream holds the values one
    // after another.
    const TVDBVariant expected[] = {Int(5),
                                    Null(B::bftChar),
                                    Text("ab", B::bftChar),
                                    DateTime(2026, 12, 24, 10, 30),
                                    Bool(true),
                                    Wide(u"a\u00e9"),
                                    [] {
                                        TVDBVariant d;
                                        d.SetAsVDBDate(kVDBEmptyDate);
                                        return d;
                                    }()};
    ExpectStreamHolds(bytes, expected);
    std::vector<std::uint8_t> written;
    for (const TVDBVariant& e : expected) {
        e.SaveToStream(written);
    }
    EXPECT_EQ(written, bytes);
}

// Random mutations of a valid stream: every input either decodes to a value that encodes again to the
// bytes read, or raises the stream error.
TEST_F(VariantTest, MutatedStreamsDecodeOrRaise)
{
    // The seed mixes a fixed-size number, both kinds of text, a date-time, an extended float, a
    // Boolean and a NULL, so the changes hit headers and data of different shapes.
    std::vector<std::uint8_t> seed;
    for (const TVDBVariant& v :
         {Int(5), Text("abc", B::bftChar), Wide(u"w\u00e9"), DateTime(2026, 1, 2, 3, 4),
          Dbl(2.5, B::bftExtended), Bool(true), Null(B::bftDate)}) {
        v.SaveToStream(seed);
    }
    // The fixed start value makes every run produce the same inputs, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = seed;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            // The same place may be drawn twice and the new byte may equal the old one, so a round
            // changes at most the drawn number of bytes, and sometimes none.
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        }
        if (random() % 4 == 0) {
            // In about a quarter of the rounds the stream is also cut, to a length from 0 up to
            // one byte less than before. With length 0 the loop below does nothing.
            bytes.resize(random() % bytes.size());
        }
        std::size_t pos = 0;
        try {
            while (pos < bytes.size()) {
                const std::size_t start = pos;
                TVDBVariant v;
                v.LoadFromStream(bytes, pos);
                // Every successful load has to use up at least one byte; without that the loop
                // would never end.
                ASSERT_GT(pos, start);
                if (!v.IsNull() && !v.IsStringDataType() && v.DataType() != B::bftLogical &&
                    v.DataType() != B::bftTime) {
                    // Values encode back to what was read; not texts (they end at a NUL), Booleans (written
                    // as all bits set) and times (-1 reads as midnight).
                    const std::vector<std::uint8_t> data = v.GetDataBytes();
                    // The data of a value comes last in its encoding, so it has to equal the
                    // data.size() bytes just before the new position.
                    ASSERT_TRUE(std::equal(data.begin(), data.end(),
                                           bytes.begin() + static_cast<long>(pos - data.size())));
                }
            }
        } catch (const EVDBException& e) {
            // Damaged input may raise only this code. Errors from inner steps, such as a day
            // number out of range, have to arrive as a stream error too.
            ASSERT_EQ(e.NativeError(), kErrVariantBadStream);
        }
    }
}
