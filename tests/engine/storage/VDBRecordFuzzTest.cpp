// Random mutations of catalog, metadata, record, value-item and BLOB bytes: every input decodes or raises
// EVDBException, never crashes, loops or reads outside its bytes (run under --asan as well).
#include <gtest/gtest.h>
#include <random>

#include "VDBRecordTestSupport.h"
#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBBlob.h"
#include "engine/storage/VDBDiskRecordManager.h"
#include "engine/storage/VDBMetadata.h"
#include "engine/storage/VDBTableList.h"

using namespace vdbtest;
using A = TVDBAdvancedFieldType;

namespace {

// Feeds damaged bytes to the decoders and damaged pages to the record manager. The stream tests
// encode a valid object, hand its bytes to Fuzz, which mutates a fresh copy for each round, and
// run the decoder on the result. The page test builds a real table, overwrites bytes in its cached
// pages and then reads, walks, deletes and empties it. There are no expectations on values: a test
// passes when each call returns or throws EVDBException, and another exception type escapes and
// fails it. The generators all start from this constant, so a failing run repeats with the same
// inputs.
constexpr std::uint32_t kSeed = 20261231;

// A copy of bytes with a few random changes: flipped bits, overwritten bytes, a cut, an insertion.
TBytes Mutate(const TBytes& bytes, std::mt19937& random)
{
    TBytes out = bytes;
    // One to four changes, applied one after another to the same copy, so a later change can hit
    // bytes an earlier one inserted or shortened.
    const int changes = 1 + static_cast<int>(random() % 4);
    // The empty check protects the modulo below: a cut at position 0 leaves no bytes, and random()
    // % 0 would be undefined.
    for (int i = 0; i < changes && !out.empty(); ++i) {
        const std::size_t at = random() % out.size();
        switch (random() % 5) {
        case 0:
            // Flips exactly one bit, so this change alone always alters the byte, while the random
            // overwrite in the next case can happen to write the value already there.
            out[at] ^= static_cast<std::uint8_t>(1U << (random() % 8));
            break;
        case 1:
            out[at] = static_cast<std::uint8_t>(random());
            break;
        case 2:
            // The extremes 0xFF and 0x00 reach very large, negative or zero counts and lengths
            // more often than random bytes would.
            out[at] = (random() % 2) != 0 ? 0xFF : 0x00;
            break;
        case 3:
            // Keeps the bytes before the chosen position, so at least one byte is lost and the
            // result may be empty.
            out.resize(at);
            break;
        default:
            // Shifts everything from the chosen position up by one byte, which misaligns the
            // fields that follow. The position is below the size, so a byte is never appended at
            // the very end.
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
            break;
        }
    }
    return out;
}

template <typename TBody> void Fuzz(const TBytes& seed, int rounds, TBody&& body)
{
    // A new generator per call keeps one Fuzz run independent of the others: changing the round
    // count of one leaves the inputs of the next as they were.
    std::mt19937 random(kSeed);
    for (int round = 0; round < rounds; ++round) {
        // Mutates the intact seed each time. Damage does not pile up over the rounds, so inputs
        // stay close enough to valid to get past the first checks.
        const TBytes input = Mutate(seed, random);
        try {
            body(input);
        } catch (const EVDBException&) {
        }
    }
}

// The page test addresses these fields by position: 0 and 1 take text, 2 is the memo and 3 the
// BLOB. Reordering the list would break it.
std::vector<TVDBFieldDef> Fields()
{
    std::vector<TVDBFieldDef> fields = {
        TVDBFieldDef::Make(u"K", A::aftChar, 25), TVDBFieldDef::Make(u"N", A::aftString, 60),
        TVDBFieldDef::Make(u"M", A::aftMemo), TVDBFieldDef::Make(u"B", A::aftBlob),
        TVDBFieldDef::Make(u"D", A::aftDateTime)};
    // Only the BLOB at position 3 gets compression settings here; the memo keeps what Make gives
    // it, so the page test covers two different descriptors.
    fields[3].FBLOBCompressionAlgorithm = kBLOBCompressionZlib;
    fields[3].FBLOBCompressionMode = 1;
    fields[3].FBLOBBlockSize = 3000;
    return fields;
}

} // namespace

TEST(VDBRecordFuzz, CatalogAndMetadataStreams)
{
    TVDBTableListData catalog;
    catalog.TableNames = {u"Options", u"PW"};
    catalog.TableComments = {u"", u"c"};
    catalog.Items.resize(2);
    TVDBViewDef view;
    view.FName = u"V";
    view.FColumnNames = {u"A"};
    catalog.Views = {view};
    const TBytes catalogBytes = catalog.Encode();
    Fuzz(catalogBytes, 4000, [](const TBytes& input) { (void)TVDBTableListData::Decode(input, 2); });

    TVDBTableMetaData meta;
    meta.FieldDefs = TVDBFieldDefs(Fields());
    TVDBIndexDef index;
    index.FName = u"PK";
    index.FColumns = {{u"K", false, true}};
    meta.IndexDefs = {index};
    TVDBConstraintDef check;
    check.FType = TVDBConstraintType::ctCheck;
    check.FColumns = {{1, u"K"}};
    check.FMinValue.SetAsInteger(1);
    TVDBConstraintDef fk;
    fk.FType = TVDBConstraintType::ctFK;
    fk.FColumns = {{1, u"K"}};
    meta.ConstraintDefs = {check, fk};
    const TBytes metaBytes = meta.Encode(15.0);
    // Input that still decodes is encoded again, so odd but accepted values must also pass through
    // the writer without trouble.
    Fuzz(metaBytes, 4000, [](const TBytes& input) {
        const TVDBTableMetaData decoded = TVDBTableMetaData::Decode(input, 15.0);
        (void)decoded.Encode(15.0);
    });

    TVDBMostUpdatedData most;
    most.Sequences.resize(2);
    TVDBStreamWriter map;
    map.WriteI32(3);
    map.WriteI32(1);
    map.WriteI32(5);
    map.WriteI32(2);
    most.PageMap = map.Bytes();
    // Built once and shared by all 4000 rounds, because creating a database file for each would be
    // slow. Only the maps manager is new in each round.
    TTable table({TVDBFieldDef::Make(u"K", A::aftChar, 25)});
    Fuzz(most.Encode(), 4000, [&](const TBytes& input) {
        const TVDBMostUpdatedData decoded = TVDBMostUpdatedData::Decode(input);
        std::size_t offset = 0;
        TVDBTablePageMapsManager maps(table.Database.PageManager(), table.Cache(), 1);
        // The page map is carried as plain bytes inside the outer stream, so decoding that stream
        // does not parse it; this second call does.
        maps.LoadFileFromStream(decoded.PageMap, offset);
    });
}

TEST(VDBRecordFuzz, BLOBStreams)
{
    for (std::uint8_t alg : {kBLOBCompressionZlib, kBLOBCompressionBzip2}) {
        TVDBBLOBDescriptor descriptor;
        descriptor.CompressionAlgorithm = alg;
        descriptor.CompressionMode = 1;
        descriptor.BlockSize = 700;
        TVDBCompressedBLOBStream stream(descriptor);
        TBytes value(2500);
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A pattern of period seven whose base rises every 300 bytes: it compresses well, yet
            // the content differs along the value.
            value[i] = static_cast<std::uint8_t>(i % 7 + (i / 300));
        }
        stream.Write(0, value);
        // The block count and size are known only after the write. They are copied into the
        // descriptor undamaged, so the mutated bytes have to be checked against true totals.
        descriptor.NumBlocks = stream.NumBlocks();
        descriptor.UncompressedSize = stream.Size();
        Fuzz(stream.StoredBytes(), alg == kBLOBCompressionZlib ? 3000 : 600, [&](const TBytes& input) {
            // With blocks of 700 bytes, the read covers 650 to 1549 and so crosses two block
            // borders, the write covers 1000 to 1899, and the new size of 1200 falls inside the
            // second block. If one step throws, the rest are skipped for that input.
            TVDBCompressedBLOBStream damaged(descriptor, input);
            TBytes part(900);
            (void)damaged.Read(650, part);
            (void)damaged.ReadAll();
            damaged.Write(1000, part);
            damaged.SetSize(1200);
            (void)damaged.StoredBytes();
        });
    }
}

TEST(VDBRecordFuzz, RowAndValuePages)
{
    // A table with short and long values, then random damage to its pages; every record operation raises
    // or works.
    std::mt19937 random(kSeed);
    // The generator lives outside this loop, so each of the 60 new tables gets different damage.
    for (int round = 0; round < 60; ++round) {
        TTable table(Fields());
        const TVDBFieldDefs& defs = table.Defs;
        TVDBDiskRecordManager& records = table.Records;
        TVDBBLOBMemoryBlocks& blobs = table.Blobs;
        std::vector<TVDBRecordID> ids;
        for (int i = 0; i < 12; ++i) {
            std::vector<std::uint8_t> record = table.NewRecord();
            TVDBVariant text;
            // Lengths run from 1 to 23 characters, which stays within the 25 of field K.
            text.SetAsString(std::string(1 + i * 2, static_cast<char>('a' + i)));
            VDBSetFieldValue(defs, record, 0, text);
            VDBSetFieldValue(defs, record, 1, text);
            for (std::size_t field : {2U, 3U}) {
                TVDBCompressedBLOBStream stream(records.Codec().BLOBDescriptor(field));
                // Memo values grow from 1 to 9901 bytes and BLOB values from 1 to 23101, so the
                // rows range from tiny values to ones longer than a page.
                stream.Write(0, TBytes(static_cast<std::size_t>(i) * (field == 2 ? 900 : 2100) + 1,
                                       static_cast<std::uint8_t>(i)));
                records.Codec().WriteBLOBFieldToRecordBuffer(record, field, stream, blobs);
            }
            ids.push_back(table.Add(record));
        }
        const std::int32_t pages = table.Maps.PageCount();
        const int damages = 1 + static_cast<int>(random() % 6);
        for (int d = 0; d < damages; ++d) {
            // Any page of the file: the table's, the map pages and the system pages.
            const TVDBPagePin pin =
                table.Raw(static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(pages)));
            const std::span<std::uint8_t> page = pin->Buffer();
            // One time in three the damage is aimed at the first 24 bytes of the page, which a
            // uniform choice would seldom hit.
            const std::size_t at = random() % 3 == 0 ? random() % 24 : random() % page.size();
            page[at] = static_cast<std::uint8_t>(random());
        }
        std::vector<std::uint8_t> record(defs.GetMemoryRecordBufferSize());
        // Catches per operation, so one that raises does not keep the following ones from running
        // on the damaged table.
        auto attempt = [&](auto&& body) {
            try {
                body();
            } catch (const EVDBException&) {
            }
        };
        for (const TVDBRecordID& id : ids) {
            attempt([&] {
                records.ReadRecord(id, record, table.Session);
                for (std::size_t field : {2U, 3U}) {
                    (void)records.Codec().OpenBLOB(record, field, records, blobs).ReadAll();
                }
            });
        }
        attempt([&] {
            TVDBNavigationInfo info;
            info.GetRecordMode = TVDBGetRecordMode::grmNext;
            info.FirstPosition = true;
            info.RecordBuffer = record;
            // Only twelve rows were added, but damage can make slots look used or lead the walk
            // astray; the limit ends it in every case.
            for (int i = 0; i < 100; ++i) {
                records.GetRecordBuffer(info, table.Session);
                if (info.GetRecordResult != TVDBGetRecordResult::grrOK) {
                    break;
                }
                info.FirstPosition = false;
            }
        });
        attempt([&] { (void)records.GetRecordIDByRecNo(5, table.Session); });
        // Deleting comes after the reads and the walk, since these need the rows, and Empty comes
        // last to work on whatever the deletions left.
        for (const TVDBRecordID& id : ids) {
            attempt([&] { records.DeleteRecord(id, table.Session); });
        }
        attempt([&] { records.Empty(table.Session); });
    }
}
