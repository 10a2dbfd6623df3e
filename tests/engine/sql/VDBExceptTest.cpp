// Message form and native codes of engine errors.
#include "engine/sql/VDBExcept.h"

#include <gtest/gtest.h>

// The code is padded with zeros to at least five digits, so 42 ends the message as 00042, while
// 123456 keeps its six digits and is not cut.
TEST(EVDBException, MessageEndsWithFiveDigitCode)
{
    struct Case
    {
        std::int32_t code;
        const char* text;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {30153, "Bad statement", "Bad statement - Native error: 30153"},
        {42, "Bad page", "Bad page - Native error: 00042"},
        {123456, "Big", "Big - Native error: 123456"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const EVDBException e(c.code, VDBFormatErrorMessage(c.code, c.text));
        EXPECT_EQ(e.NativeError(), c.code);
        EXPECT_STREQ(e.what(), c.message);
    }
}

// VDBRaise formats like printf, %f giving six decimals. Where the arguments do not fit the text in
// number or type, as with no value for %d or a number for %s, the text stays unformatted and gains
// a note. The native code is appended in both cases.
TEST(EVDBException, FormatsArgumentsOrFallsBack)
{
    struct Case
    {
        const char* text;
        // The braced arguments live as long as cases, because the initializer extends their
        // array's lifetime; a Case copied elsewhere would not keep them alive.
        std::initializer_list<EVDBArg> args;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"Bad item offset %d on page %d", {7, 12}, "Bad item offset 7 on page 12 - Native error: 10001"},
        {"Invalid signature = %s. Should be %s", {"ABCD", "VDB5"},
         "Invalid signature = ABCD. Should be VDB5 - Native error: 10001"},
        {"Invalid version number = %f. Should be %f", {4.9, 15.0},
         "Invalid version number = 4.900000. Should be 15.000000 - Native error: 10001"},
        {"100%% sure %s", {"yes"}, "100% sure yes - Native error: 10001"},
        {"Page %d", {}, "Page %d Arguments are invalid! - Native error: 10001"},
        {"Table %s", {5}, "Table %s Arguments are invalid! - Native error: 10001"},
        {"Count %d", {"x"}, "Count %d Arguments are invalid! - Native error: 10001"},
        {"Bad %q", {1}, "Bad %q Arguments are invalid! - Native error: 10001"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            VDBRaise(10001, c.text, c.args);
            // FAIL leaves the whole test, so the rows after it are not tried.
            FAIL() << "no exception";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), 10001);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
