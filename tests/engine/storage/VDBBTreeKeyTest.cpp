// Index keys: every indexable type orders as the values unit compares; texts under the engine's
// collation, long text keys, key building from records, refused layouts.
#include "engine/storage/VDBBTreeKey.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

#include "BTreeTestSupport.h"
#include "engine/sql/VDBExcept.h"

namespace {

using namespace btreetest;
using B = TVDBBaseFieldType;

// Sets the value as 64 bits and then casts it to the column type, so one helper serves the signed
// and unsigned integers of each width. The value must fit the target type.
TVDBVariant Int(B type, std::int64_t v)
{
    TVDBVariant x;
    x.SetAsInt64(v);
    x.Cast(type);
    return x;
}

// The type is fixed before the text is set, unlike in Int and Real, which cast afterwards. The
// strings passed in are UTF-8 for the non-ASCII cases, for wide types as well.
TVDBVariant Text(B type, const std::string& s)
{
    TVDBVariant x(type);
    x.SetAsString(s);
    return x;
}

TVDBVariant Real(B type, double v)
{
    TVDBVariant x;
    x.SetAsDouble(v);
    x.Cast(type);
    return x;
}

// The time may be kVDBNoTime. The table below expects such a value to sort before the same date
// with time 0.
TVDBVariant DateTime(std::int32_t date, std::int32_t time)
{
    TVDBVariant x;
    x.SetAsVDBDateTime({date, time});
    return x;
}

TVDBVariant Logical(bool v)
{
    TVDBVariant x;
    x.SetAsBoolean(v);
    return x;
}

// Reduces a comparison result to -1, 0 or 1 so that it can be set against the sign of CompareKeys.
// A result that is neither lower nor greater counts as 0.
int Sign(TVDBCompareResult r)
{
    return r == TVDBCompareResult::cmprLower ? -1 : (r == TVDBCompareResult::cmprGreater ? 1 : 0);
}

// Each row: a type, its memory width, and values in ascending order (neighbours may compare equal only
// where marked). The key order must agree with TVDBVariant::Compare for every pair.
TEST(BTreeKey, EveryIndexableTypeOrdersAsTheValuesCompare)
{
    struct Case
    {
        B Type;
        // Bytes the field takes in the record, not characters. For text this includes the
        // terminator: a varchar of width 4 holds three characters.
        std::uint32_t Width;
        // The integer rows hold both ends of their range and values where a plain byte comparison
        // goes wrong. For example, 255 and 256 are stored low byte first as FF 00 and 00 01, and
        // 0x80000000 would be negative if read as signed.
        std::vector<TVDBVariant> Values;
    };
    TVDBVariant date1;
    date1.SetAsVDBDate(kVDBEmptyDate);
    TVDBVariant date2;
    date2.SetAsVDBDate(1);
    TVDBVariant date3;
    date3.SetAsVDBDate(739000);
    TVDBVariant time1;
    time1.SetAsVDBTime(0);
    TVDBVariant time2;
    time2.SetAsVDBTime(86399999);
    // clang-format off
    const Case cases[] = {
        {B::bftChar, 11, {Text(B::bftChar, "Apfel"), Text(B::bftChar, "apfel"), Text(B::bftChar, "Birne"),
                          Text(B::bftChar, "co-op"), Text(B::bftChar, "coop"), Text(B::bftChar, "zz")}},
        {B::bftVarchar, 9, {Text(B::bftVarchar, "1"), Text(B::bftVarchar, "10"), Text(B::bftVarchar, "9"),
                            Text(B::bftVarchar, "a"), Text(B::bftVarchar, "\xc3\xa4"), Text(B::bftVarchar, "b")}},
        {B::bftWideChar, 22, {Text(B::bftWideChar, "abc"), Text(B::bftWideChar, "ABC"),
                              Text(B::bftWideChar, "\xce\xb1\xce\xb2"), Text(B::bftWideChar, "\xe6\x97\xa5")}},
        {B::bftWideVarchar, 12, {Text(B::bftWideVarchar, "e"), Text(B::bftWideVarchar, "\xc3\xa9"),
                                 Text(B::bftWideVarchar, "f")}},
        {B::bftSignedInt8, 1, {Int(B::bftSignedInt8, -128), Int(B::bftSignedInt8, -1), Int(B::bftSignedInt8, 0),
                               Int(B::bftSignedInt8, 127)}},
        {B::bftSignedInt16, 2, {Int(B::bftSignedInt16, -32768), Int(B::bftSignedInt16, -1),
                                Int(B::bftSignedInt16, 256), Int(B::bftSignedInt16, 32767)}},
        {B::bftSignedInt32, 4, {Int(B::bftSignedInt32, INT32_MIN), Int(B::bftSignedInt32, -256),
                                Int(B::bftSignedInt32, 1), Int(B::bftSignedInt32, INT32_MAX)}},
        {B::bftSignedInt64, 8, {Int(B::bftSignedInt64, INT64_MIN), Int(B::bftSignedInt64, -1),
                                Int(B::bftSignedInt64, 1LL << 40), Int(B::bftSignedInt64, INT64_MAX)}},
        {B::bftUnsignedInt8, 1, {Int(B::bftUnsignedInt8, 0), Int(B::bftUnsignedInt8, 127),
                                 Int(B::bftUnsignedInt8, 128), Int(B::bftUnsignedInt8, 255)}},
        {B::bftUnsignedInt16, 2, {Int(B::bftUnsignedInt16, 0), Int(B::bftUnsignedInt16, 255),
                                  Int(B::bftUnsignedInt16, 256), Int(B::bftUnsignedInt16, 65535)}},
        {B::bftUnsignedInt32, 4, {Int(B::bftUnsignedInt32, 0), Int(B::bftUnsignedInt32, 0x7FFFFFFF),
                                  Int(B::bftUnsignedInt32, 0x80000000LL), Int(B::bftUnsignedInt32, 0xFFFFFFFFLL)}},
        {B::bftSingle, 4, {Real(B::bftSingle, -1e30), Real(B::bftSingle, -0.5), Real(B::bftSingle, 0),
                           Real(B::bftSingle, 0.25), Real(B::bftSingle, 3e38)}},
        {B::bftDouble, 8, {Real(B::bftDouble, -1e300), Real(B::bftDouble, -2), Real(B::bftDouble, 1e-300),
                           Real(B::bftDouble, 7)}},
        {B::bftExtended, 10, {Real(B::bftExtended, -1e300), Real(B::bftExtended, -1), Real(B::bftExtended, 0),
                              Real(B::bftExtended, 0.1), Real(B::bftExtended, 1e300)}},
        {B::bftCurrency, 8, {Real(B::bftCurrency, -5.25), Real(B::bftCurrency, 0), Real(B::bftCurrency, 12.5)}},
        {B::bftDate, 4, {date1, date2, date3}},
        {B::bftTime, 4, {time1, time2}},
        {B::bftDateTime, 8, {DateTime(700000, kVDBNoTime), DateTime(700000, 0), DateTime(700000, 5),
                             DateTime(700001, 0)}},
        {B::bftLogical, 2, {Logical(false), Logical(true)}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(VDBBaseFieldTypeName(c.Type));
        // Each type runs in both directions over the same values, because the direction belongs to
        // the key part and not to the stored value.
        for (const bool descending : {false, true}) {
            TVDBBTreeKeyRef keyRef;
            // The field number comes first, then the type, the offset in the record and the width.
            // Offset 1 leaves room for a one-byte null bitmap, though this test sets values
            // directly and never reads a record.
            keyRef.AddPart(0, c.Type, 1, c.Width, descending, false);
            std::vector<TKey> keys;
            for (const TVDBVariant& v : c.Values) {
                // A new key starts as the null key. SetPartValue then has to clear the null state
                // as well as store the bytes, or the comparisons below would see a null.
                keys.push_back(keyRef.EmptyKey());
                keyRef.SetPartValue(keys.back(), 0, v);
                // The value is read back and compared as a value, not byte by byte. This catches
                // an encoding that sorts correctly but cannot be turned back into what was stored.
                EXPECT_EQ(Sign(keyRef.GetPartValue(keys.back(), 0).Compare(v)), 0) << "round trip";
            }
            // Both loops run over the full list, so each pair is checked in both orders and each
            // key is also compared with itself.
            for (std::size_t i = 0; i < keys.size(); ++i) {
                for (std::size_t j = 0; j < keys.size(); ++j) {
                    // The expected sign comes from Compare and not from the positions i and j.
                    // Values that compare equal therefore need equal keys, whatever their place in
                    // the row.
                    const int expected = Sign(c.Values[i].Compare(c.Values[j]));
                    const int got = keyRef.CompareKeys(keys[i], keys[j]);
                    // Only the sign of CompareKeys counts: a result of 5 becomes 1 - 0 = 1 and a
                    // result of -3 becomes 0 - 1 = -1. In a descending part a lower value must
                    // give the greater key, hence the negated expectation.
                    EXPECT_EQ((got > 0) - (got < 0), descending ? -expected : expected) << i << " " << j;
                }
                // Null sorts before every value (after, descending).
                EXPECT_EQ(keyRef.CompareKeys(keyRef.EmptyKey(), keys[i]) < 0, !descending);
            }
        }
    }
}

// An index scan of texts gives the order of a stable sort by TVDBVariant::Compare, case-sensitive and
// case-insensitive: an ordered scan and an ORDER BY agree.
TEST(BTreeKey, TextScanAgreesWithValueCompare)
{
    // clang-format off
    const std::vector<std::string> words = {
        "Zebra", "zebra", "apple", "Apple", "APPLE", "\xc3\xa4pfel", "Abend", "co-op", "coop", "co op", "o'neil",
        "oneil", "10", "9", "1a", "\xc3\xa9t\xc3\xa9", "ete", "\xc3\x9f" "e", "sse", "Stra\xc3\x9f" "e", "strasse",
        "\xce\xb1", "\xd0\x96", "x", "X", "b", "B", "a"};
    // clang-format on
    for (const bool ci : {false, true}) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ci " << ci << " wide " << wide);
            // Each combination gets its own fixture, since the key layout differs in type, width
            // and case handling.
            TIndexFixture t;
            const B type = wide ? B::bftWideVarchar : B::bftVarchar;
            // Both widths are far above the longest word, so no text is cut and two words can only
            // tie through the collation. The part is added before MakeIndex, which needs the
            // finished layout.
            t.KeyRef.AddPart(0, type, 1, wide ? 42 : 31, false, ci);
            t.MakeIndex(false);
            std::vector<TVDBVariant> values;
            for (std::size_t i = 0; i < words.size(); ++i) {
                values.push_back(Text(type, words[i]));
                // The word's position becomes its reference. In the case-insensitive runs apple,
                // Apple and APPLE tie, so the index must accept equal keys and return them by
                // ascending position.
                t.Index->Insert(t.KeyOf(values.back()), Ref(static_cast<std::uint32_t>(i)));
            }
            std::vector<std::size_t> order(words.size());
            // Positions are sorted instead of the values, because the scan is compared by
            // reference and equal texts could not be told apart otherwise.
            for (std::size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            // The sort must be stable: tied words stay in list order, which is also their
            // insertion order. With std::sort the expected order of ties would be unspecified and
            // the comparison below could fail without cause.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return values[a].Compare(values[b], true, false, ci) == TVDBCompareResult::cmprLower;
            });
            std::vector<TVDBIndexReference> expected;
            for (const std::size_t i : order) {
                expected.push_back(Ref(static_cast<std::uint32_t>(i)));
            }
            std::vector<TVDBIndexReference> got;
            for (const auto& e : t.Scan(true)) {
                got.push_back(e.second);
            }
            EXPECT_EQ(got, expected);
        }
    }
}

// Keys of a 1000-character field: four entries per leaf, so a few thousand texts with shared prefixes
// make a deep tree; inserts and deletes keep the collation order.
TEST(BTreeKey, LongTextKeys)
{
    TTextIndex t(1000, false, false);
    // Each entry takes a little over 1000 bytes, so four fit in 4096 bytes and five would need
    // more than 5000. The depth check at the end rests on this number, so the test stops here if
    // it changes.
    ASSERT_EQ(VDBBTreeCapacity(4096, t.KeyRef.KeySize(), true), 4u);
    // The seed is fixed and the raw generator output is used without a distribution, so every run
    // builds the same tree.
    std::mt19937 rng(3);
    std::vector<std::string> texts;
    for (int i = 0; i < 1500; ++i) {
        // Lengths run from 0 to 999 and stay within the column's 1000 characters, so no text is
        // cut and the scan can be compared with the full strings.
        std::string s(rng() % 1000, 'a');
        for (char& ch : s) {
            // The modulus must match the six characters of the literal. Mixed case and the hyphen
            // make the order depend on the collation and not on byte values.
            ch = "aAbB-c"[rng() % 6];
        }
        // An empty text is replaced, so the tree holds no empty key. The key is built from the
        // stored text, after the replacement.
        texts.push_back(s.empty() ? "x" : s);
        t.Index->Insert(t.Key(texts.back()), Ref(static_cast<std::uint32_t>(i)));
    }
    // Removes positions 0, 3, 6 up to 1497, which is 500 of the 1500 entries. The deletes hit
    // leaves all over the tree.
    for (int i = 0; i < 1500; i += 3) {
        // The reference goes along with the key, because short texts can occur more than once and
        // the key alone would not name one entry.
        t.Index->Delete(t.Key(texts[static_cast<std::size_t>(i)]), Ref(static_cast<std::uint32_t>(i)));
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i % 3 != 0) {
            expected.push_back(texts[i]);
        }
    }
    // Texts that tie in the collation keep their insertion order, which is also the order of their
    // references.
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return VDBCompareAnsiText(a, b, false) < 0;
    });
    EXPECT_EQ(t.Texts(), expected);
    // The backward scan must be the exact mirror of the forward one, ties included, so the list is
    // reversed and not sorted again.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(t.Texts(false), expected);
    // The 1000 remaining entries need at least 250 leaves at four a leaf, and the nodes above hold
    // similarly long keys, so several node levels are needed.
    EXPECT_GE(t.Index->Verify().Depth, 4);
}

// BuildKey copies the fields of a record into the key parts, with a null flag in front of each
// part. The test fixes the resulting bytes exactly, since keys already stored in a file depend on
// them.
TEST(BTreeKey, BuildKeyFromRecordInMemory)
{
    TVDBBTreeKeyRef keyRef;
    // Record: 1-byte null bitmap, field 0 char(5) at 1, field 1 int32 at 7, field 2 int16 at 11.
    keyRef.AddPart(1, TVDBBaseFieldType::bftSignedInt32, 7, 4, false, false);
    // Field 0 is added second, so the key starts with field 1: parts follow the order of the
    // AddPart calls, not the field numbers.
    keyRef.AddPart(0, TVDBBaseFieldType::bftChar, 1, 6, false, false);
    // Each part is one flag byte plus its field width: 1 + 4 for the integer and 1 + 6 for the
    // text.
    ASSERT_EQ(keyRef.KeySize(), 5u + 7u);
    // The 13 bytes are the bitmap, 6, 4 and 2 bytes of fields. The filler 0xEE would show up in
    // the key if a byte were taken from a wrong offset.
    std::vector<std::uint8_t> record(13, 0xEE);
    record[0] = 0b100;                                         // field 2 null
    const std::uint8_t text[6] = {'a', 'b', 0, 'z', 'z', 'z'}; // stale bytes behind the terminator
    std::copy(std::begin(text), std::end(text), record.begin() + 1);
    // The integer is 42 with its low byte first. The key keeps that byte order, as the expected
    // bytes 0x2A, 0, 0, 0 show.
    record[7] = 0x2A;
    record[8] = record[9] = record[10] = 0;
    // The z bytes behind the terminator must come out as zeros. Otherwise two records with the
    // same text could give keys with different bytes.
    EXPECT_EQ(keyRef.BuildKey(record),
              (std::vector<std::uint8_t>{0, 0x2A, 0, 0, 0, 0, 'a', 'b', 0, 0, 0, 0}));
    // The record still holds 42 and the text, so the zeros prove that the null bit decides and the
    // field bytes are ignored.
    record[0] = 0b011; // both indexed fields null: flags set, bytes zero
    EXPECT_EQ(keyRef.BuildKey(record), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    // The integer occupies bytes 7 to 10, so a record of 8 bytes ends inside it, although the text
    // field at 1 to 6 would still fit.
    const std::vector<std::uint8_t> shortRecord(8, 0);
    EXPECT_THROW((void)keyRef.BuildKey(shortRecord), EVDBException);
}

TEST(BTreeKey, RefusedLayoutsAndValues)
{
    struct Case
    {
        B Type;
        std::uint32_t Width;
        std::int32_t Code;
    };
    // clang-format off
    const Case cases[] = {
        {B::bftBlob, 8, kErrBTreeUnknownType},     {B::bftClob, 8, kErrBTreeUnknownType},
        {B::bftWideClob, 8, kErrBTreeUnknownType}, {B::bftBytes, 4, kErrBTreeUnknownType},
        {B::bftVarBytes, 4, kErrBTreeUnknownType}, {B::bftUnknown, 4, kErrBTreeUnknownType},
        {B::bftBFile, 4, kErrBTreeUnknownType},    {B::bftSignedInt32, 8, kErrBTreeInvalidParams},
        {B::bftWideChar, 7, kErrBTreeInvalidParams}, {B::bftChar, 1, kErrBTreeInvalidParams}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Type));
        TVDBBTreeKeyRef keyRef;
        try {
            // A type that cannot be indexed and a width that does not suit the type give different
            // codes. An int32 needs 4 bytes, a width of 7 splits a wide character, and a char of
            // width 1 has room for the terminator only.
            keyRef.AddPart(0, c.Type, 1, c.Width, false, false);
            ADD_FAILURE() << "accepted";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), c.Code);
        }
    }
    // A key too long for two entries a page.
    TVDBBTreeKeyRef longKey;
    // AddPart accepts this width, because the limit depends on the page size, which only the index
    // knows. Two entries would need more than 4200 of the 4096 bytes, so the constructor refuses.
    longKey.AddPart(0, B::bftChar, 1, 2100, false, false);
    TVDBMemoryBTreePageStore store(4096);
    try {
        TVDBBTreeIndex index(store, longKey, kBTreeNoPage, false);
        ADD_FAILURE() << "accepted";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrBTreeInvalidParams);
    }
    // A value of a type without a common type with the column.
    TVDBBTreeKeyRef dateKey;
    dateKey.AddPart(0, B::bftDate, 1, 4, false, false);
    TKey k = dateKey.EmptyKey();
    TVDBVariant blob(B::bftBlob);
    blob.SetAsBytes("xy");
    try {
        dateKey.SetPartValue(k, 0, blob);
        ADD_FAILURE() << "accepted";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrBTreeIncompatibleTypes);
        // The message is checked as well as the code, so its wording cannot change unnoticed.
        EXPECT_NE(std::string(e.what()).find("Cannot compare Incompatible DataTypes"), std::string::npos);
    }
    // A text longer than its column is cut to it.
    TVDBBTreeKeyRef textKey;
    // Width 4 means three characters and the terminator, so abcdef is stored as abc without an
    // error.
    textKey.AddPart(0, B::bftVarchar, 1, 4, false, false);
    TKey tk = textKey.EmptyKey();
    textKey.SetPartValue(tk, 0, Text(B::bftVarchar, "abcdef"));
    EXPECT_EQ(textKey.GetPartValue(tk, 0).GetAsString(), "abc");
}

} // namespace
