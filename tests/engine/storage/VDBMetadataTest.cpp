// Field types in records, stored field, index and constraint definitions, sequences, metadata streams.
#include "engine/storage/VDBMetadata.h"

#include <cmath>
#include <gtest/gtest.h>

#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBFieldTypes.h"

using namespace vdbtest;
using A = TVDBAdvancedFieldType;
using B = TVDBBaseFieldType;

namespace {

TVDBVariant Int(B type, std::int64_t v)
{
    TVDBVariant value;
    switch (type) {
    case B::bftSignedInt8:
        value.SetAsShortint(static_cast<std::int8_t>(v));
        break;
    case B::bftSignedInt16:
        value.SetAsSmallint(static_cast<std::int16_t>(v));
        break;
    case B::bftSignedInt32:
        value.SetAsInteger(static_cast<std::int32_t>(v));
        break;
    case B::bftUnsignedInt8:
        value.SetAsByte(static_cast<std::uint8_t>(v));
        break;
    case B::bftUnsignedInt16:
        value.SetAsWord(static_cast<std::uint16_t>(v));
        break;
    case B::bftUnsignedInt32:
        value.SetAsCardinal(static_cast<std::uint32_t>(v));
        break;
    default:
        value.SetAsInt64(v);
        break;
    }
    return value;
}

TVDBVariant Text(std::string_view text)
{
    TVDBVariant value;
    value.SetAsString(text);
    return value;
}

TVDBVariant Wide(std::u16string_view text)
{
    TVDBVariant value;
    value.SetAsWideString(text);
    return value;
}

TVDBVariant DateTime(std::int32_t day, std::int32_t ms)
{
    TVDBVariant value;
    value.SetAsVDBDateTime({day, ms});
    return value;
}

TVDBFieldDefs OneField(A type, std::int32_t size)
{
    return TVDBFieldDefs({TVDBFieldDef::Make(u"F", type, size)});
}

TVDBFieldDef Reload(const TVDBFieldDef& def, double version, std::size_t* storedSize = nullptr)
{
    TVDBStreamWriter out;
    def.SaveToStream(out, version);
    if (storedSize != nullptr) {
        *storedSize = out.Size();
    }
    TVDBStreamReader in(out.Bytes());
    TVDBFieldDef loaded;
    loaded.LoadFromStream(in, version);
    EXPECT_TRUE(in.AtEnd());
    return loaded;
}

} // namespace

TEST(VDBFieldTypes, EveryDeclaredTypeRoundTripsThroughItsFieldEncoding)
{
    TVDBVariant single;
    single.SetAsSingle(-1.5F);
    TVDBVariant dbl;
    dbl.SetAsDouble(3.25);
    TVDBVariant ext;
    ext.SetAsExtended(1.0L / 3);
    TVDBVariant cur;
    cur.SetAsCurrency(12.34);
    TVDBVariant yes;
    yes.SetAsBoolean(true);
    TVDBVariant date;
    date.SetAsVDBDate(kVDBEmptyDate);
    TVDBVariant time;
    time.SetAsVDBTime(kVDBMSecsPerDay - 1);
    TVDBVariant bytes(B::bftBytes);
    bytes.SetAsBytes(std::string("\x01\x00\xff", 3));
    // clang-format off
    const struct { A type; std::int32_t size; TVDBVariant value; const char* slot; } cases[] = {
        {A::aftChar,       3, Text("abc"),                 "61626300"},
        {A::aftString,     4, Text("ab"),                  "6162000000"},
        {A::aftWideChar,   2, Wide(u"\u00e4z"),            "e4007a000000"},
        {A::aftWideString, 1, Wide(u"x"),                  "78000000"},
        {A::aftShortint,   0, Int(B::bftSignedInt8, -128), "80"},
        {A::aftSmallint,   0, Int(B::bftSignedInt16, -2),  "feff"},
        {A::aftInteger,    0, Int(B::bftSignedInt32, INT32_MIN), "00000080"},
        {A::aftAutoInc,    0, Int(B::bftSignedInt32, 7),   "07000000"},
        {A::aftLargeint,   0, Int(B::bftSignedInt64, INT64_MAX), "ffffffffffffff7f"},
        {A::aftByte,       0, Int(B::bftUnsignedInt8, 255), "ff"},
        {A::aftWord,       0, Int(B::bftUnsignedInt16, 65535), "ffff"},
        {A::aftCardinal,   0, Int(B::bftUnsignedInt32, 0xFFFFFFFF), "ffffffff"},
        {A::aftSingle,     0, single,                      "0000c0bf"},
        {A::aftDouble,     0, dbl,                         "0000000000000a40"},
        {A::aftExtended,   0, ext,                         "abaaaaaaaaaaaaaafd3f"},
        {A::aftBoolean,    0, yes,                         "ffff"},
        {A::aftCurrency,   0, cur,                         "ae47e17a14ae2840"},
        {A::aftDate,       0, date,                        "00000080"},
        {A::aftTime,       0, time,                        "ff5b2605"},
        {A::aftDateTime,   0, DateTime(693594, kVDBNoTime), "5a950a00ffffffff"},
        {A::aftTimeStamp,  0, DateTime(kVDBMaxDayNumber, 0), "dbb9370000000000"},
        {A::aftBytes,      3, bytes,                       "0100ff"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(VDBAdvancedFieldTypeName(c.type));
        const TVDBFieldDefs defs = OneField(c.type, c.size);
        std::vector<std::uint8_t> record(defs.GetMemoryRecordBufferSize(), 0xAA);
        defs.ApplyDefaultValuesToRecordBuffer(record);
        EXPECT_TRUE(VDBIsFieldNull(record, 0));
        EXPECT_TRUE(VDBGetFieldValue(defs, record, 0).IsNull());
        VDBSetFieldValue(defs, record, 0, c.value);
        EXPECT_FALSE(VDBIsFieldNull(record, 0));
        const auto slot = std::span(record).subspan(defs.GetDef(0).FMemoryOffset);
        EXPECT_EQ(TBytes(slot.begin(), slot.end()), Hex(c.slot));
        const TVDBVariant back = VDBGetFieldValue(defs, record, 0);
        EXPECT_EQ(back.DataType(), defs.GetDef(0).FBaseFieldType);
        TVDBVariant expected = c.value;
        expected.Cast(back.DataType());
        EXPECT_EQ(back.GetDataBytes(), expected.GetDataBytes());
        VDBSetFieldValue(defs, record, 0, TVDBVariant(defs.GetDef(0).FBaseFieldType));
        EXPECT_TRUE(VDBIsFieldNull(record, 0));
    }
}

TEST(VDBFieldTypes, WidthsOffsetsAndRecordSizes)
{
    TVDBFieldDefs defs({TVDBFieldDef::Make(u"A", A::aftChar, 25), TVDBFieldDef::Make(u"B", A::aftChar, 50)});
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 78U);
    EXPECT_EQ(defs.GetDiskRecordSize(), 78U);
    EXPECT_EQ(defs.GetDef(1).FDiskOffset, 27U);

    std::vector<TVDBFieldDef> nine;
    for (int i = 0; i < 9; ++i) {
        nine.push_back(
            TVDBFieldDef::Make(u"F" + std::u16string(1, static_cast<char16_t>(u'0' + i)), A::aftInteger));
    }
    nine[7] = TVDBFieldDef::Make(u"M", A::aftMemo);
    nine[8] = TVDBFieldDef::Make(u"V", A::aftWideString, 100);
    const TVDBFieldDefs wide(std::move(nine));
    EXPECT_EQ(wide.NullBitmapSize(), 2U);
    EXPECT_EQ(wide.GetMemoryRecordBufferSize(), 2U + 7 * 4 + 8 + 202);
    EXPECT_EQ(wide.GetDiskRecordSize(), 2U + 7 * 4 + 6 + 6);
    EXPECT_TRUE(wide.HasVarLengthOrBLOBFields());
    EXPECT_EQ(wide.GetFieldDefByName(u"m"), std::optional<std::size_t>(7));
    EXPECT_EQ(RaisedCode([] { (void)VDBFieldMemoryWidth(B::bftBFile, 0); }), kErrUnknownDataType);
    EXPECT_EQ(RaisedCode([] { (void)TVDBFieldDef::Make(u"X", A::aftUnknown); }), 30007);
}

TEST(VDBFieldTypes, ValuesThatDoNotFitTheirFieldRaise)
{
    const TVDBFieldDefs defs = OneField(A::aftChar, 3);
    std::vector<std::uint8_t> record(defs.GetMemoryRecordBufferSize());
    defs.ApplyDefaultValuesToRecordBuffer(record);
    EXPECT_EQ(RaisedCode([&] { VDBSetFieldValue(defs, record, 0, Text("abcd")); }), kErrFieldValue);
    EXPECT_TRUE(VDBIsFieldNull(record, 0));
    VDBSetFieldValue(defs, record, 0, Text("")); // no empty texts: NULL
    EXPECT_TRUE(VDBIsFieldNull(record, 0));
    VDBSetFieldValue(defs, record, 0, Int(B::bftSignedInt32, 42)); // converted to the field's type
    EXPECT_EQ(VDBGetFieldValue(defs, record, 0).GetAsString(), "42");
    const TVDBFieldDefs memo = OneField(A::aftMemo, 0);
    EXPECT_EQ(RaisedCode([&] { (void)VDBGetFieldValue(memo, record, 0); }), kErrFieldValue);
}

TEST(VDBFieldTypes, StoredDefinitionsDependOnTypeAndFormatVersion)
{
    TVDBFieldDef varchar = TVDBFieldDef::Make(u"Name", A::aftString, 40);
    varchar.FObjectID = 3;
    varchar.FBLOBCompressionAlgorithm = 1;
    varchar.FBLOBCompressionMode = 6;
    varchar.FDefaultValue = Text("x");
    std::size_t oldSize = 0;
    std::size_t newSize = 0;
    const TVDBFieldDef old = Reload(varchar, 2.0, &oldSize);
    const TVDBFieldDef current = Reload(varchar, 15.0, &newSize);
    EXPECT_EQ(newSize, oldSize + 6);
    EXPECT_EQ(old.FBLOBCompressionAlgorithm, 0);
    EXPECT_EQ(current.FBLOBCompressionAlgorithm, 1);
    EXPECT_EQ(current.FBLOBCompressionMode, 6);
    EXPECT_EQ(current.FDefaultValue.GetAsString(), "x");
    EXPECT_EQ(current.FName, u"Name");
    EXPECT_EQ(current.FObjectID, 3);

    TVDBFieldDef counter = TVDBFieldDef::Make(u"ID", A::aftAutoIncLargeint);
    counter.FAutoincIncrement = 5;
    counter.FAutoincMinValue = -3;
    counter.FAutoincMaxValue = 99;
    counter.FAutoincCycled = true;
    counter.FSequenceDefObjectId = 9;
    const TVDBFieldDef c = Reload(counter, 15.0);
    EXPECT_EQ(c.FAutoincIncrement, 5);
    EXPECT_EQ(c.FAutoincMinValue, -3);
    EXPECT_EQ(c.FAutoincMaxValue, 99);
    EXPECT_TRUE(c.FAutoincCycled);
    EXPECT_EQ(c.FSequenceDefObjectId, 9);

    const TVDBFieldDef blob = Reload(TVDBFieldDef::Make(u"B", A::aftBlob), 2.0);
    EXPECT_EQ(blob.FBLOBBlockSize, 102400);
}

TEST(VDBFieldTypes, DamagedDefinitionsRaise)
{
    TVDBStreamWriter out;
    TVDBFieldDef::Make(u"F", A::aftInteger).SaveToStream(out, 15.0);
    const TBytes good = out.Bytes();
    const std::size_t typeAt = 4 + 2 + 4;
    // clang-format off
    const struct { const char* name; std::size_t at; std::uint8_t value; std::int32_t code; } cases[] = {
        {"unknown storage type", typeAt, 25, kErrUnknownDataType},
        {"zero storage type", typeAt, 0, kErrUnknownDataType},
        {"declared type of another storage type", typeAt + 1, static_cast<std::uint8_t>(A::aftMemo), kErrFieldTypeMismatch},
        {"negative size", typeAt + 5, 0x80, kErrFieldSize},
        {"bad default value type", typeAt + 6, 99, kErrReadFieldDefs},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes bytes = good;
        bytes[c.at] = c.value;
        TVDBStreamReader in(bytes);
        TVDBFieldDef def;
        EXPECT_EQ(RaisedCode([&] { def.LoadFromStream(in, 15.0); }), c.code);
    }
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        TVDBStreamReader in(std::span<const std::uint8_t>(good).first(cut));
        TVDBFieldDef def;
        EXPECT_EQ(RaisedCode([&] { def.LoadFromStream(in, 15.0); }), kErrReadFieldDefs) << cut;
    }
}

TEST(VDBMetadata, SequencesCountStopOrCycleAtTheirMaximum)
{
    TVDBSequenceDef sequence;
    sequence.FName = u"S";
    sequence.FMinValue = 1;
    sequence.FMaxValue = 5;
    sequence.FLastValue = 4;
    EXPECT_EQ(sequence.GetNextVal(), 5);
    EXPECT_EQ(RaisedCode([&] { (void)sequence.GetNextVal(); }), kErrSequenceOverflow);
    EXPECT_EQ(sequence.FLastValue, 5);
    sequence.FCycled = true;
    EXPECT_EQ(sequence.GetNextVal(), 1);
    sequence.FMaxValue = INT64_MAX;
    sequence.FLastValue = INT64_MAX;
    sequence.FCycled = false;
    EXPECT_EQ(RaisedCode([&] { (void)sequence.GetNextVal(); }), kErrSequenceOverflow);

    TVDBFieldDef field = TVDBFieldDef::Make(u"ID", A::aftAutoInc);
    field.FAutoincInitialValue = 10;
    const TVDBSequenceDef forField = TVDBSequenceDef::ForField(field, u"PW");
    EXPECT_EQ(forField.FName, u"$S_Autoinc$PW$ID");
    EXPECT_EQ(forField.FLastValue, 10);
    EXPECT_EQ(forField.FDataType, static_cast<std::uint8_t>(B::bftSignedInt32));
}

TEST(VDBMetadata, MetadataAndMostUpdatedDataStreamsRoundTrip)
{
    TVDBTableMetaData meta;
    meta.FieldDefs = TVDBFieldDefs({TVDBFieldDef::Make(u"PW_Key", A::aftChar, 25),
                                    TVDBFieldDef::Make(u"PW_Note", A::aftMemo),
                                    TVDBFieldDef::Make(u"PW_ID", A::aftAutoInc)});
    TVDBIndexDef primary;
    primary.FName = u"PK_PW";
    primary.FObjectID = 4;
    primary.FPrimary = true;
    primary.FUnique = true;
    primary.FRootPageNo = 17;
    primary.FColumns = {{u"PW_Key", false, false}, {u"PW_ID", true, true}};
    TVDBIndexDef temporary = primary;
    temporary.FName = u"TMP";
    temporary.FTemporary = true;
    meta.IndexDefs = {primary, temporary};
    TVDBConstraintDef pk;
    pk.FType = TVDBConstraintType::ctPK;
    pk.FName = u"PK";
    pk.FIndexObjectID = 4;
    pk.FIndexName = u"PK_PW";
    pk.FColumns = {{1, u"PW_Key"}};
    TVDBConstraintDef check;
    check.FType = TVDBConstraintType::ctCheck;
    check.FColumns = {{3, u"PW_ID"}};
    check.FMinValue = Int(B::bftSignedInt32, 0);
    check.FMaxValue = Int(B::bftSignedInt32, 100);
    TVDBConstraintDef fk;
    fk.FType = TVDBConstraintType::ctFK;
    fk.FReferencedTableName = u"Category";
    fk.FDeleteAction = 1;
    fk.FMatchType = 2;
    fk.FColumns = {{1, u"PW_Key"}};
    TVDBConstraintDef notNull;
    notNull.FType = TVDBConstraintType::ctNotNull;
    notNull.FColumns = {{1, u"PW_Key"}};
    meta.ConstraintDefs = {pk, check, fk, notNull};

    const std::vector<std::uint8_t> stream = meta.Encode(15.0);
    const TVDBTableMetaData back = TVDBTableMetaData::Decode(stream, 15.0);
    ASSERT_EQ(back.IndexDefs.size(), 1U); // the temporary index is not stored
    EXPECT_EQ(back.IndexDefs[0], primary);
    ASSERT_EQ(back.ConstraintDefs.size(), 4U);
    EXPECT_EQ(back.ConstraintDefs[1].FMaxValue.GetAsInteger(), 100);
    EXPECT_EQ(back.ConstraintDefs[2].FReferencedTableName, u"Category");
    EXPECT_EQ(back.FieldDefs.GetDiskRecordSize(), meta.FieldDefs.GetDiskRecordSize());
    TVDBTableMetaData once = back;
    once.IndexDefs.push_back(temporary);
    EXPECT_EQ(once.Encode(15.0), stream);

    TVDBMostUpdatedData most;
    most.Sequences = {TVDBSequenceDef::ForField(meta.FieldDefs.GetDef(2), u"PW")};
    most.PageMap = Hex("05000000 00000000");
    const TVDBMostUpdatedData mostBack = TVDBMostUpdatedData::Decode(most.Encode());
    EXPECT_EQ(mostBack.Sequences, most.Sequences);
    EXPECT_EQ(mostBack.PageMap, most.PageMap);
}

TEST(VDBMetadata, DamagedMetadataRaises)
{
    TVDBConstraintDef unknown;
    TVDBStreamWriter out;
    unknown.SaveToStream(out);
    TBytes bytes = out.Bytes();
    bytes[0] = 6;
    TVDBStreamReader in(bytes);
    try {
        unknown.LoadFromStream(in);
        ADD_FAILURE();
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrUnknownConstraintType);
        EXPECT_STREQ(e.what(), "Unknown Constraint Type: '6' - Native error: 30316");
    }
    // A huge index column count in a short stream fails before allocating.
    TVDBIndexDef index;
    index.FColumns = {{u"A", false, false}};
    TVDBStreamWriter indexOut;
    index.SaveToStream(indexOut);
    TBytes indexBytes = indexOut.Bytes();
    indexBytes[8 + 3 + 3] = 0x7F;
    TVDBStreamReader indexIn(indexBytes);
    EXPECT_EQ(RaisedCode([&] { index.LoadFromStream(indexIn); }), kErrReadIndexDefs);
    EXPECT_EQ(RaisedCode([] { (void)TVDBTableMetaData::Decode(Hex("01000000"), 15.0); }), kErrReadFieldDefs);
    EXPECT_EQ(RaisedCode([] { (void)TVDBMostUpdatedData::Decode(Hex("02000000 0000")); }),
              kErrReadSequenceDefs);
}

TEST(VDBMetadata, FormatExampleDecodes)
{
    const TBytes example = FormatExample("engine/storage/VDBMetadata.format.md");
    const TVDBTableMetaData meta = TVDBTableMetaData::Decode(example, 15.0);
    ASSERT_EQ(meta.FieldDefs.Count(), 1U);
    const TVDBFieldDef& def = meta.FieldDefs.GetDef(0);
    EXPECT_EQ(def.FName, u"PW_Key");
    EXPECT_EQ(def.FObjectID, 1);
    EXPECT_EQ(def.FAdvancedFieldType, A::aftChar);
    EXPECT_EQ(def.FFieldSize, 25);
    EXPECT_TRUE(def.FDefaultValue.IsNull());
    EXPECT_EQ(meta.FieldDefs.GetDiskRecordSize(), 27U);
    EXPECT_TRUE(meta.IndexDefs.empty());
    EXPECT_TRUE(meta.ConstraintDefs.empty());
    EXPECT_EQ(meta.Encode(15.0), example);
}
