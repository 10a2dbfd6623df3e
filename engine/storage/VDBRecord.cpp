// Memory and disk records, value items of variable-length and BLOB fields, BLOB memory blocks.
#include "engine/storage/VDBRecord.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBSecure.h"

namespace {

// Length of a NUL-terminated value in a slot, terminator included (the whole slot when none is found).
std::size_t TerminatedLength(std::span<const std::uint8_t> slot, bool wide) noexcept
{
    // Wide values are scanned in whole 2-byte units, so two zero bytes that straddle neighbouring
    // characters do not end the value. The bytes 41 00 00 00 give 4 when wide, but 2 when narrow.
    const std::size_t unit = wide ? 2 : 1;
    for (std::size_t i = 0; i + unit <= slot.size(); i += unit) {
        if (slot[i] == 0 && (!wide || slot[i + 1] == 0)) {
            return i + unit;
        }
    }
    return slot.size();
}

// The span must hold at least TVDBRecordID::kSize bytes, since first does not report a shorter
// one.
TVDBRecordID GetReference(std::span<const std::uint8_t> bytes) noexcept
{
    return TVDBRecordID::Decode(bytes.first<TVDBRecordID::kSize>());
}

void PutReference(std::span<std::uint8_t> bytes, const TVDBRecordID& reference) noexcept
{
    reference.Encode(bytes.first<TVDBRecordID::kSize>());
}

} // namespace

// Goes through Release so that blocks still held are wiped before their memory is freed.
TVDBBLOBMemoryBlocks::~TVDBBLOBMemoryBlocks()
{
    for (std::size_t i = 0; i < FBlocks.size(); ++i) {
        Release(static_cast<std::uint32_t>(i + 1));
    }
}

// A handle is the block's index plus 1, which leaves 0 free to mean no block. Released entries are
// used again first: with handles 1 to 3 in use and 2 released, the next Add returns 2. A handle
// must therefore not be kept after its release, as it may come to name another block.
std::uint32_t TVDBBLOBMemoryBlocks::Add(std::vector<std::uint8_t> block)
{
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(block));
    for (std::size_t i = 0; i < FBlocks.size(); ++i) {
        if (!FBlocks[i]) {
            FBlocks[i] = std::move(owned);
            return static_cast<std::uint32_t>(i + 1);
        }
    }
    FBlocks.push_back(std::move(owned));
    return static_cast<std::uint32_t>(FBlocks.size());
}

// The span stays valid until the handle is released. Blocks are held through pointers, so an Add
// that makes FBlocks grow does not move their bytes.
std::span<const std::uint8_t> TVDBBLOBMemoryBlocks::Get(std::uint32_t handle) const
{
    if (handle == 0 || handle > FBlocks.size() || !FBlocks[handle - 1]) {
        VDBRaise(kErrBadBLOBHandle, "Error - invalid BLOB memory block = %d", {handle});
    }
    return *FBlocks[handle - 1];
}

// Unknown or already released handles are ignored, so cleanup paths need no check of their own.
void TVDBBLOBMemoryBlocks::Release(std::uint32_t handle) noexcept
{
    if (handle == 0 || handle > FBlocks.size() || !FBlocks[handle - 1]) {
        return;
    }
    std::vector<std::uint8_t>& block = *FBlocks[handle - 1];
    VDBSecureZero(block.data(), block.size());
    // The entry stays in place as null; erasing it would shift the later blocks and change what
    // their handles name.
    FBlocks[handle - 1].reset();
}

std::size_t TVDBBLOBMemoryBlocks::Count() const noexcept
{
    return static_cast<std::size_t>(
        std::count_if(FBlocks.begin(), FBlocks.end(), [](const auto& b) { return b != nullptr; }));
}

// Gives the reference only for a non-null variable-length or BLOB field. A null field has no item,
// and WriteDiskRecord leaves its bytes zero, so they must not be decoded as a reference.
std::optional<TVDBRecordID> TVDBRecordCodec::ValueReference(std::span<const std::uint8_t> disk,
                                                            std::size_t fieldNo) const
{
    const TVDBFieldDef& def = Def(fieldNo);
    if (VDBIsFieldNull(disk, fieldNo) || !(def.IsVarLength() || def.IsBLOB())) {
        return std::nullopt;
    }
    return GetReference(disk.subspan(def.FDiskOffset, TVDBRecordID::kSize));
}

// Fills in only what the field definition knows; OpenBLOB adds the block count and size of the
// actual value.
TVDBBLOBDescriptor TVDBRecordCodec::BLOBDescriptor(std::size_t fieldNo) const
{
    const TVDBFieldDef& def = Def(fieldNo);
    TVDBBLOBDescriptor descriptor;
    descriptor.BlockSize = def.FBLOBBlockSize;
    descriptor.CompressionAlgorithm = def.FBLOBCompressionAlgorithm;
    descriptor.CompressionMode = def.FBLOBCompressionMode;
    return descriptor;
}

// Turns a memory record into its disk form. Fixed-size fields are copied, while variable-length
// and BLOB values go to the store and leave only a reference in the disk record. The memory record
// changes too: on success, BLOB slots that held a block handle hold the new reference instead.
void TVDBRecordCodec::WriteDiskRecord(std::span<std::uint8_t> memory,
                                      std::span<std::uint8_t> disk,
                                      TVDBValueItemStore& store,
                                      TVDBBLOBMemoryBlocks& blobs) const
{
    struct TStoredBLOB
    {
        std::size_t FieldNo;
        std::uint32_t Handle;
        TVDBRecordID Reference;
    };
    // Written BLOBs leave memory only once the whole record is stored, so that a failure keeps them.
    std::vector<TStoredBLOB> stored;
    const std::size_t bitmap = LDefs->NullBitmapSize();
    // Zeroing first gives null fields and any gaps a fixed content instead of whatever the buffer
    // held before. The null bitmap comes first in both layouts, so it is copied as it is.
    std::fill(disk.begin(), disk.end(), std::uint8_t{0});
    std::copy_n(memory.begin(), bitmap, disk.begin());
    for (std::size_t i = 0; i < LDefs->Count(); ++i) {
        const TVDBFieldDef& def = Def(i);
        if (VDBIsFieldNull(memory, i)) {
            continue;
        }
        const auto slot = memory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
        const auto target = disk.subspan(def.FDiskOffset, def.FDiskDataSize);
        if (def.IsVarLength()) {
            // Only the used part of the slot is stored, terminator included: "abc" in a 20-byte
            // narrow slot becomes a 4-byte item.
            const std::span<const std::uint8_t> value =
                slot.first(TerminatedLength(slot, def.FBaseFieldType == TVDBBaseFieldType::bftWideVarchar));
            TVDBValueItemHeader header;
            // This block count marks the item as a variable-length value; ReadDiskField rejects an
            // item that carries another one.
            header.BlockCount = TVDBValueItemHeader::kVarcharBlockCount;
            header.UncompressedSize = static_cast<std::int64_t>(value.size());
            if (def.FBLOBCompressionAlgorithm != kBLOBCompressionNone) {
                const std::vector<std::uint8_t> packed =
                    VDBCompressValue(def.FBLOBCompressionAlgorithm, def.FBLOBCompressionMode, value);
                header.StoredSize = static_cast<std::int64_t>(packed.size());
                PutReference(target, store.StoreValueItem(header, packed, false));
            } else {
                header.StoredSize = header.UncompressedSize;
                PutReference(target, store.StoreValueItem(header, value, false));
            }
        } else if (def.IsBLOB()) {
            // A BLOB that was not written anew keeps its item, and only the reference is copied.
            // The old and new versions of the record then share one item, which is why
            // DeleteReplacedValueItems compares references before it deletes.
            if (GetU16LE(slot, 6) != kBLOBFieldWritten) {
                std::copy_n(slot.begin(), TVDBRecordID::kSize, target.begin());
                continue;
            }
            const std::uint32_t handle = GetU32LE(slot, 0);
            const std::span<const std::uint8_t> block = blobs.Get(handle);
            TVDBValueItemHeader header;
            // A memory block starts with the 32-bit block count at byte 0 and the 64-bit
            // uncompressed size at byte 4, as WriteBLOBFieldToRecordBuffer lays it out. The rest,
            // after the block header, is already in stored form and is passed on without
            // compressing it again.
            header.BlockCount = static_cast<std::int32_t>(GetU32LE(block, 0));
            header.UncompressedSize = static_cast<std::int64_t>(GetU64LE(block, 4));
            header.StoredSize = static_cast<std::int64_t>(block.size() - kBLOBMemoryBlockHeaderSize);
            const TVDBRecordID reference =
                store.StoreValueItem(header, block.subspan(kBLOBMemoryBlockHeaderSize), true);
            PutReference(target, reference);
            stored.push_back({i, handle, reference});
        } else {
            // Fixed-size values are copied by the memory size, so a smaller disk size would let
            // the copy run into the next field. With 8 bytes in memory and 4 on disk it would
            // write 4 bytes too many.
            if (def.FMemoryDataSize != def.FDiskDataSize) {
                VDBRaise(kErrInvalidFieldDataSize,
                         "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, "
                         "AdvancedFieldType = %d, "
                         "MemoryDataSize = %d, DiskDataSize = %d",
                         {VDBNameText(def.FName), static_cast<int>(def.FBaseFieldType),
                          static_cast<int>(def.FAdvancedFieldType), def.FMemoryDataSize, def.FDiskDataSize});
            }
            std::copy(slot.begin(), slot.end(), target.begin());
        }
    }
    // Each written BLOB now becomes an unchanged one: its block is released and its slot gets the
    // reference. Writing the same record again then reuses the item, and no slot is left with a
    // released handle.
    for (const TStoredBLOB& blob : stored) {
        const TVDBFieldDef& def = Def(blob.FieldNo);
        const auto slot = memory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
        blobs.Release(blob.Handle);
        std::fill(slot.begin(), slot.end(), std::uint8_t{0});
        PutReference(slot, blob.Reference);
        PutU16LE(slot, 6, kBLOBFieldUnchanged);
    }
}

// Rebuilds the whole memory record. Clearing it first leaves null fields as zeros and lets
// ReadDiskField skip its own clearing, hence the true passed for slotZeroed.
void TVDBRecordCodec::ReadDiskRecord(std::span<const std::uint8_t> disk,
                                     std::span<std::uint8_t> memory,
                                     TVDBValueItemStore& store) const
{
    const std::size_t bitmap = LDefs->NullBitmapSize();
    std::fill(memory.begin(), memory.end(), std::uint8_t{0});
    std::copy_n(disk.begin(), bitmap, memory.begin());
    for (std::size_t i = 0; i < LDefs->Count(); ++i) {
        if (!VDBIsFieldNull(disk, i)) {
            ReadDiskField(disk, memory, i, store, true);
        }
    }
}

// Loads one field. It neither tests nor sets the null bit, so the caller must skip null fields and
// keep the memory bitmap right. Pass slotZeroed as false when the slot may still hold an earlier
// value.
void TVDBRecordCodec::ReadDiskField(std::span<const std::uint8_t> disk,
                                    std::span<std::uint8_t> memory,
                                    std::size_t fieldNo,
                                    TVDBValueItemStore& store,
                                    bool slotZeroed) const
{
    const TVDBFieldDef& def = Def(fieldNo);
    const auto source = disk.subspan(def.FDiskOffset, def.FDiskDataSize);
    const auto slot = memory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
    if (def.IsVarLength()) {
        TVDBValueItemHeader header;
        std::vector<std::uint8_t> stored = store.ReadValueItem(GetReference(source), false, header);
        // The item must be of the variable-length kind and its value must fit the slot: an
        // uncompressed size of 30 for a 20-byte slot raises before anything is copied.
        if (header.BlockCount != TVDBValueItemHeader::kVarcharBlockCount ||
            header.UncompressedSize > static_cast<std::int64_t>(slot.size())) {
            VDBRaise(kErrBadVarcharItem,
                     "Error - invalid value item of field %s. BlockCount = %d, UncompressedSize = %d, "
                     "FieldSize = %d",
                     {VDBNameText(def.FName), header.BlockCount, header.UncompressedSize, slot.size()});
        }
        if (def.FBLOBCompressionAlgorithm != kBLOBCompressionNone) {
            // The size in the header tells the decompressor how much to produce. Without
            // compression the stored length itself must equal that size, because the copy below
            // goes by the length of the bytes read.
            stored = VDBDecompressValue(def.FBLOBCompressionAlgorithm, stored,
                                        static_cast<std::size_t>(header.UncompressedSize));
        } else if (stored.size() != static_cast<std::size_t>(header.UncompressedSize)) {
            VDBRaise(kErrBadVarcharItem,
                     "Error - invalid value item of field %s. BlockCount = %d, UncompressedSize = %d, "
                     "FieldSize = %d",
                     {VDBNameText(def.FName), header.BlockCount, header.UncompressedSize, slot.size()});
        }
        const auto end = std::copy(stored.begin(), stored.end(), slot.begin());
        // A shorter value would otherwise leave the tail of the earlier one behind it in the slot.
        if (!slotZeroed) {
            std::fill(end, slot.end(), std::uint8_t{0});
        }
    } else if (def.IsBLOB()) {
        if (!slotZeroed) {
            std::fill(slot.begin(), slot.end(), std::uint8_t{0});
        }
        // Only the reference is loaded. The BLOB's data stays in the store until OpenBLOB asks for
        // it, so reading records does not pull in large values.
        std::copy_n(source.begin(), TVDBRecordID::kSize, slot.begin());
        PutU16LE(slot, 6, kBLOBFieldUnchanged);
    } else {
        std::copy(source.begin(), source.end(), slot.begin());
    }
}

// Removes the items a disk record refers to, for a record that goes away as a whole. The record's
// bytes keep their references, which lead nowhere afterwards, so it must not be read or passed
// here again.
void TVDBRecordCodec::DeleteValueItems(std::span<const std::uint8_t> disk, TVDBValueItemStore& store) const
{
    for (std::size_t i = 0; i < LDefs->Count(); ++i) {
        if (const auto reference = ValueReference(disk, i)) {
            store.DeleteValueItem(*reference, Def(i).IsBLOB());
        }
    }
}

// Deletes the items of the old disk record that the new version no longer uses. A new BLOB is
// recognised before WriteDiskRecord by its written state and after it by its changed reference.
// The old items must still exist while the new ones are stored, or a new item could get an old
// reference and look unchanged.
void TVDBRecordCodec::DeleteReplacedValueItems(std::span<const std::uint8_t> oldDisk,
                                               std::span<const std::uint8_t> newMemory,
                                               TVDBValueItemStore& store) const
{
    for (std::size_t i = 0; i < LDefs->Count(); ++i) {
        const TVDBFieldDef& def = Def(i);
        const auto reference = ValueReference(oldDisk, i);
        if (!reference) {
            continue;
        }
        // WriteDiskRecord stores a new item for each non-null variable-length field, even when the
        // value is the same, so the old one is always surplus.
        bool replaced = def.IsVarLength();
        if (def.IsBLOB()) {
            const auto slot = newMemory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
            // Written anew, made null, or pointing elsewhere: the old item is no longer referenced.
            replaced = VDBIsFieldNull(newMemory, i) || GetU16LE(slot, 6) == kBLOBFieldWritten ||
                       !(GetReference(slot) == *reference);
        }
        if (replaced) {
            store.DeleteValueItem(*reference, def.IsBLOB());
        }
    }
}

// Puts the stream's content into the record buffer as a memory block; nothing reaches the store
// until WriteDiskRecord. An unmodified stream leaves the field as it is, and a modified but empty
// one makes it null.
void TVDBRecordCodec::WriteBLOBFieldToRecordBuffer(std::span<std::uint8_t> memory,
                                                   std::size_t fieldNo,
                                                   const TVDBCompressedBLOBStream& stream,
                                                   TVDBBLOBMemoryBlocks& blobs) const
{
    const TVDBFieldDef& def = Def(fieldNo);
    if (!def.IsBLOB()) {
        VDBRaise(kErrBadBLOBField, "Error - field %s is not a BLOB field", {VDBNameText(def.FName)});
    }
    if (!stream.Modified()) {
        return;
    }
    if (stream.Size() == 0) {
        ClearBLOBFieldInRecordBuffer(memory, fieldNo, blobs);
        return;
    }
    // The new block is built in full before the old value is cleared, so running out of memory
    // while copying leaves the field with its earlier BLOB.
    const std::vector<std::uint8_t> stored = stream.StoredBytes();
    std::vector<std::uint8_t> block(kBLOBMemoryBlockHeaderSize + stored.size());
    PutU32LE(block, 0, static_cast<std::uint32_t>(stream.NumBlocks()));
    PutU64LE(block, 4, static_cast<std::uint64_t>(stream.Size()));
    std::copy(stored.begin(), stored.end(), block.begin() + kBLOBMemoryBlockHeaderSize);
    // Releases a block the slot may still own; overwriting the handle alone would leave that block
    // held until the whole set is destroyed.
    ClearBLOBFieldInRecordBuffer(memory, fieldNo, blobs);
    const std::uint32_t handle = blobs.Add(std::move(block));
    const auto slot = memory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
    // A written slot holds the handle in bytes 0 to 3, zero in 4 and 5, and the state in 6 and 7.
    // In the unchanged state a reference starts at byte 0 instead, so the state must be read
    // before the rest is interpreted.
    PutU32LE(slot, 0, handle);
    PutU16LE(slot, 4, 0);
    PutU16LE(slot, 6, kBLOBFieldWritten);
    // The clearing above marked the field null, so the bit has to be taken back or the new BLOB
    // would be ignored.
    VDBSetFieldNull(memory, fieldNo, false);
}

void TVDBRecordCodec::ClearBLOBFieldInRecordBuffer(std::span<std::uint8_t> memory,
                                                   std::size_t fieldNo,
                                                   TVDBBLOBMemoryBlocks& blobs) const
{
    const TVDBFieldDef& def = Def(fieldNo);
    const auto slot = memory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
    // Only a written slot owns a block. In an unchanged one the same bytes belong to a reference,
    // and taking them for a handle could release the block of another field.
    if (!VDBIsFieldNull(memory, fieldNo) && GetU16LE(slot, 6) == kBLOBFieldWritten) {
        blobs.Release(GetU32LE(slot, 0));
    }
    std::fill(slot.begin(), slot.end(), std::uint8_t{0});
    VDBSetFieldNull(memory, fieldNo, true);
}

// Opens the field's value from one of three places: an empty stream for null, the memory block
// when written but not yet stored, or else the item in the store.
TVDBCompressedBLOBStream TVDBRecordCodec::OpenBLOB(std::span<const std::uint8_t> memory,
                                                   std::size_t fieldNo,
                                                   TVDBValueItemStore& store,
                                                   const TVDBBLOBMemoryBlocks& blobs) const
{
    const TVDBFieldDef& def = Def(fieldNo);
    if (!def.IsBLOB()) {
        VDBRaise(kErrBadBLOBField, "Error - field %s is not a BLOB field", {VDBNameText(def.FName)});
    }
    TVDBBLOBDescriptor descriptor = BLOBDescriptor(fieldNo);
    if (VDBIsFieldNull(memory, fieldNo)) {
        return TVDBCompressedBLOBStream(descriptor);
    }
    if (descriptor.BlockSize == 0) {
        VDBRaise(kErrBLOBBlockSizeZero, "Stream block size = 0 is not allowed");
    }
    const auto slot = memory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
    if (GetU16LE(slot, 6) == kBLOBFieldWritten) {
        const std::span<const std::uint8_t> block = blobs.Get(GetU32LE(slot, 0));
        descriptor.NumBlocks = static_cast<std::int32_t>(GetU32LE(block, 0));
        descriptor.UncompressedSize = static_cast<std::int64_t>(GetU64LE(block, 4));
        const auto stored = block.subspan(kBLOBMemoryBlockHeaderSize);
        // The stream gets its own copy of the bytes, so it stays usable when the block is released
        // or replaced later.
        return TVDBCompressedBLOBStream(descriptor, std::vector<std::uint8_t>(stored.begin(), stored.end()));
    }
    TVDBValueItemHeader header;
    std::vector<std::uint8_t> stored = store.ReadValueItem(GetReference(slot), true, header);
    // A BLOB has zero or more blocks, so a negative count means the reference leads to another
    // kind of item.
    if (header.BlockCount < 0) {
        VDBRaise(kErrBadBLOBField, "Error - value item of field %s is no BLOB. BlockCount = %d",
                 {VDBNameText(def.FName), header.BlockCount});
    }
    descriptor.NumBlocks = header.BlockCount;
    descriptor.UncompressedSize = header.UncompressedSize;
    return TVDBCompressedBLOBStream(descriptor, std::move(stored));
}

// For a record buffer that is given up without being stored: frees the blocks its written BLOB
// fields still own. Unchanged fields are left alone, as their items belong to the stored record.
void TVDBRecordCodec::ReleaseBLOBs(std::span<std::uint8_t> memory, TVDBBLOBMemoryBlocks& blobs) const
{
    for (std::size_t i = 0; i < LDefs->Count(); ++i) {
        const TVDBFieldDef& def = Def(i);
        if (def.IsBLOB() && !VDBIsFieldNull(memory, i)) {
            const auto slot = memory.subspan(def.FMemoryOffset, def.FMemoryDataSize);
            if (GetU16LE(slot, 6) == kBLOBFieldWritten) {
                blobs.Release(GetU32LE(slot, 0));
                // Resetting the state keeps a second call from releasing the same handle, which
                // Add may have given to another BLOB by then.
                PutU16LE(slot, 6, 0);
            }
        }
    }
}
