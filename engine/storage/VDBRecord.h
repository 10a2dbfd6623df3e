// Conversion between the memory and the disk form of a record: variable-length values and BLOBs are
// stored apart as value items and referenced from the disk record; BLOBs written in memory wait in
// memory blocks until the record is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/storage/VDBBlob.h"
#include "engine/storage/VDBFieldTypes.h"
#include "engine/storage/VDBRecordPage.h"
#include "engine/storage/VDBTableList.h"

// Where value items are kept: the table's value-item pages and chains, or memory in tests.
class TVDBValueItemStore
{
public:
    virtual ~TVDBValueItemStore() = default;
    // Stores header and stored bytes (header.StoredSize == stored.size()); returns the reference.
    // isBLOB tells BLOB items from variable-length values (they are kept in pages of their own kind).
    [[nodiscard]] virtual TVDBRecordID
    StoreValueItem(const TVDBValueItemHeader& header, std::span<const std::uint8_t> stored, bool isBLOB) = 0;
    // Reads an item; the header's stored size equals the bytes returned.
    [[nodiscard]] virtual std::vector<std::uint8_t>
    ReadValueItem(const TVDBRecordID& reference, bool isBLOB, TVDBValueItemHeader& header) = 0;
    virtual void DeleteValueItem(const TVDBRecordID& reference, bool isBLOB) = 0;
};

// BLOB values written in memory and not yet stored: 12 bytes (block count, uncompressed size) and the
// stored bytes per block. A record's BLOB field holds the block's handle. Blocks are wiped when released.
// Belongs to one table's record operations; not thread-safe.
class TVDBBLOBMemoryBlocks
{
public:
    TVDBBLOBMemoryBlocks() = default;
    ~TVDBBLOBMemoryBlocks();
    TVDBBLOBMemoryBlocks(const TVDBBLOBMemoryBlocks&) = delete;
    TVDBBLOBMemoryBlocks& operator=(const TVDBBLOBMemoryBlocks&) = delete;

    [[nodiscard]] std::uint32_t Add(std::vector<std::uint8_t> block);
    // An unknown handle raises kErrBadBLOBHandle.
    [[nodiscard]] std::span<const std::uint8_t> Get(std::uint32_t handle) const;
    void Release(std::uint32_t handle) noexcept;
    [[nodiscard]] std::size_t Count() const noexcept;

private:
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> FBlocks; // null: free handle
};

// Marker in bytes 6 and 7 of a BLOB field of a memory record.
inline constexpr std::uint16_t kBLOBFieldWritten = 0x0F0F;
inline constexpr std::uint16_t kBLOBFieldUnchanged = 0xF0F0;
inline constexpr std::size_t kBLOBMemoryBlockHeaderSize = 12;

// The record operations of one table's field definitions. The definitions must outlive the codec.
class TVDBRecordCodec
{
public:
    explicit TVDBRecordCodec(const TVDBFieldDefs& defs) : LDefs(&defs) {}

    // Memory record to disk record: each non-null variable-length field is stored as a new value item
    // (compressed when its field says so), a BLOB written in memory is stored from its memory block (which
    // is released and replaced by the reference, marker unchanged), an unchanged BLOB keeps its reference.
    void WriteDiskRecord(std::span<std::uint8_t> memory,
                         std::span<std::uint8_t> disk,
                         TVDBValueItemStore& store,
                         TVDBBLOBMemoryBlocks& blobs) const;
    // Disk record to memory record: variable-length values are read (and decompressed) into their slots;
    // BLOB fields get their reference and the unchanged marker.
    void ReadDiskRecord(std::span<const std::uint8_t> disk,
                        std::span<std::uint8_t> memory,
                        TVDBValueItemStore& store) const;
    // One non-null field of a disk record into its memory slot, as ReadDiskRecord does it; the null
    // bitmap is the caller's. slotZeroed: the slot holds zeros already (else the rest of a shorter
    // variable-length value is cleared).
    void ReadDiskField(std::span<const std::uint8_t> disk,
                       std::span<std::uint8_t> memory,
                       std::size_t fieldNo,
                       TVDBValueItemStore& store,
                       bool slotZeroed) const;
    // Before a delete: every value item the disk record references.
    void DeleteValueItems(std::span<const std::uint8_t> disk, TVDBValueItemStore& store) const;
    // Before an update: the items of non-null variable-length fields, and of BLOB fields that the new
    // memory record has written (or made null).
    void DeleteReplacedValueItems(std::span<const std::uint8_t> oldDisk,
                                  std::span<const std::uint8_t> newMemory,
                                  TVDBValueItemStore& store) const;

    // BLOB fields of a memory record. Writing puts a modified stream into a memory block (an empty one
    // makes the field null); clearing releases a written block and makes the field null.
    void WriteBLOBFieldToRecordBuffer(std::span<std::uint8_t> memory,
                                      std::size_t fieldNo,
                                      const TVDBCompressedBLOBStream& stream,
                                      TVDBBLOBMemoryBlocks& blobs) const;
    void ClearBLOBFieldInRecordBuffer(std::span<std::uint8_t> memory,
                                      std::size_t fieldNo,
                                      TVDBBLOBMemoryBlocks& blobs) const;
    // A stream over the BLOB value of a memory record's field (empty when null).
    [[nodiscard]] TVDBCompressedBLOBStream OpenBLOB(std::span<const std::uint8_t> memory,
                                                    std::size_t fieldNo,
                                                    TVDBValueItemStore& store,
                                                    const TVDBBLOBMemoryBlocks& blobs) const;
    // Releases the memory blocks a memory record holds (a record that is discarded).
    void ReleaseBLOBs(std::span<std::uint8_t> memory, TVDBBLOBMemoryBlocks& blobs) const;

    // The reference a disk record holds for a variable-length or BLOB field; nullopt when null.
    [[nodiscard]] std::optional<TVDBRecordID> ValueReference(std::span<const std::uint8_t> disk,
                                                             std::size_t fieldNo) const;
    [[nodiscard]] TVDBBLOBDescriptor BLOBDescriptor(std::size_t fieldNo) const;

private:
    [[nodiscard]] const TVDBFieldDef& Def(std::size_t fieldNo) const { return LDefs->GetDef(fieldNo); }

    const TVDBFieldDefs* LDefs; // not owned
};

// Native error codes of the record conversion.
inline constexpr std::int32_t kErrInvalidFieldDataSize = 10517;
inline constexpr std::int32_t kErrBadBLOBHandle = 13210;
inline constexpr std::int32_t kErrBadVarcharItem = 13211;
inline constexpr std::int32_t kErrBadBLOBField = 13212;
