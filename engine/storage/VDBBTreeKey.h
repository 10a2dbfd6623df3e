// Index keys: the key parts of an index, building a key from a record or from values, key comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/VDBVariant.h"

// One indexed column inside the key: a null flag byte (1 = null) followed by the field's bytes as in
// the record in memory. Size = 1 + the field's memory width.
struct TVDBKeyPart
{
    std::uint32_t FieldNo = 0; // bit of the record's null bitmap
    TVDBBaseFieldType DataType = TVDBBaseFieldType::bftUnknown;
    std::uint32_t Size = 0;
    std::uint32_t OffsetInKeyBuffer = 0;
    std::uint32_t MemoryOffset = 0; // of the field in the record in memory
    std::uint32_t FieldSize = 0;    // declared size (characters of texts)
    bool Descending = false;
    bool CaseInsensitive = false;
};

// The key layout of one index and the key order. Immutable once built; any thread may compare.
class TVDBBTreeKeyRef
{
public:
    static constexpr std::size_t kReferenceSize = 6;

    // Adds a part for a field of the given storage type and memory width. Types without an index order
    // (BLOB types, bytes, bftUnknown, bftBFile) raise "Unknown DataType: '%s'" (30047); a width that does
    // not match the type raises 20078.
    void AddPart(std::uint32_t fieldNo,
                 TVDBBaseFieldType dataType,
                 std::uint32_t memoryOffset,
                 std::uint32_t memoryDataSize,
                 bool descending,
                 bool caseInsensitive);

    [[nodiscard]] const std::vector<TVDBKeyPart>& Parts() const noexcept { return FParts; }
    [[nodiscard]] std::size_t KeySize() const noexcept { return FKeySize; }
    [[nodiscard]] std::size_t ReferenceSize() const noexcept { return kReferenceSize; }
    // Raises 20078 unless leaves and nodes of pageSize bytes hold at least two entries each.
    void CheckFitsPage(std::size_t pageSize) const;

    // Key of a record in memory: null bitmap (bit FieldNo set = null) then the fields at MemoryOffset.
    // Bytes after a text's terminator and the bytes of a null part are written as zeros. A record too
    // short for the layout raises 20078.
    [[nodiscard]] std::vector<std::uint8_t> BuildKey(std::span<const std::uint8_t> record) const;
    // BuildKey into key (its buffer reused).
    void BuildKey(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& key) const;
    // Whether two memory records hold the key's fields alike: the same null flags and bytes, so that
    // their keys are the same (false does not say that they differ).
    [[nodiscard]] bool SameFields(std::span<const std::uint8_t> a,
                                  std::span<const std::uint8_t> b) const noexcept;
    // A key of null parts, to be filled by SetPartValue (search keys).
    [[nodiscard]] std::vector<std::uint8_t> EmptyKey() const;
    // Sets part i from a value converted to the part's type (NULL makes the part null); a text longer
    // than the field is cut to it at a character boundary.
    void SetPartValue(std::span<std::uint8_t> key, std::size_t i, const TVDBVariant& value) const;
    // The value of part i.
    [[nodiscard]] TVDBVariant GetPartValue(std::span<const std::uint8_t> key, std::size_t i) const;

    // Compares the first partCount parts (all when 0): negative, 0 or positive. Nulls sort before every
    // value; a descending part reverses its result. Texts compare as the values unit compares them.
    [[nodiscard]] int CompareKeys(std::span<const std::uint8_t> left,
                                  std::span<const std::uint8_t> right,
                                  std::size_t partCount = 0) const;
    // The 8-bit text parts of a key (bit i for part i, the first 64 parts) whose texts compare by the ranks
    // of their characters, for comparing many keys with this one (the right key of CompareKeys).
    [[nodiscard]] std::uint64_t RankedTextParts(std::span<const std::uint8_t> key) const;
    // CompareKeys with the right key's RankedTextParts: the same result, its texts not checked again.
    [[nodiscard]] int CompareKeys(std::span<const std::uint8_t> left,
                                  std::span<const std::uint8_t> right,
                                  std::size_t partCount,
                                  std::uint64_t rightRanked) const;

private:
    std::vector<TVDBKeyPart> FParts;
    std::size_t FKeySize = 0;
};

// Compares two field images of one storage type (the bytes after the null flag).
[[nodiscard]] int VDBCompareFieldBytes(TVDBBaseFieldType dataType,
                                       std::span<const std::uint8_t> left,
                                       std::span<const std::uint8_t> right,
                                       bool caseInsensitive);
