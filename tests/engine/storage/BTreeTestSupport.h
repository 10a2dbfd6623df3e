// Small B-tree fixtures for the index tests: an index over one int32 or text column in memory pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/VDBVariant.h"
#include "engine/storage/VDBBTree.h"
#include "engine/storage/VDBBTreeCursor.h"
#include "engine/storage/VDBMemoryBTreePageStore.h"

namespace btreetest {

using TKey = std::vector<std::uint8_t>;
using TMode = TVDBBTreeCursor::TMode;
using TResult = TVDBBTreeCursor::TResult;

inline TVDBIndexReference Ref(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n),       static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24),
            static_cast<std::uint8_t>(n >> 3),  0};
}

// One index in its own memory store. The key layout is set up by the caller before MakeIndex.
struct TIndexFixture
{
    explicit TIndexFixture(std::size_t pageSize = 4096) : Store(pageSize) {}

    void MakeIndex(bool unique)
    {
        Index = std::make_unique<TVDBBTreeIndex>(Store, KeyRef, kBTreeNoPage, unique);
    }

    [[nodiscard]] TKey KeyOf(const TVDBVariant& v) const
    {
        TKey k = KeyRef.EmptyKey();
        KeyRef.SetPartValue(k, 0, v);
        return k;
    }

    // Every entry in index order (forward) or reverse order (backward), read through a cursor.
    [[nodiscard]] std::vector<std::pair<TKey, TVDBIndexReference>> Scan(bool forward) const
    {
        std::vector<std::pair<TKey, TVDBIndexReference>> out;
        TVDBBTreeCursor cursor(*Index);
        auto r = cursor.GetRecord(forward ? TMode::grmFirst : TMode::grmLast);
        while (r == TResult::grrOK) {
            out.emplace_back(cursor.Key(), cursor.Reference());
            r = cursor.GetRecord(forward ? TMode::grmNext : TMode::grmPrior);
        }
        return out;
    }

    TVDBMemoryBTreePageStore Store;
    TVDBBTreeKeyRef KeyRef;
    std::unique_ptr<TVDBBTreeIndex> Index;
};

// An index over one int32 column.
struct TIntIndex : TIndexFixture
{
    explicit TIntIndex(std::size_t pageSize = 4096, bool unique = false, bool descending = false)
        : TIndexFixture(pageSize)
    {
        KeyRef.AddPart(0, TVDBBaseFieldType::bftSignedInt32, 1, 4, descending, false);
        MakeIndex(unique);
    }

    // The key bytes written directly (null flag 0, int32 LE); the key tests cover SetPartValue.
    [[nodiscard]] TKey Key(std::int32_t v) const
    {
        const auto u = static_cast<std::uint32_t>(v);
        return {0, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
    }
    [[nodiscard]] TKey NullKey() const { return KeyRef.EmptyKey(); }
    [[nodiscard]] static std::int32_t Value(const TKey& key)
    {
        return static_cast<std::int32_t>(key[1] | (key[2] << 8) | (key[3] << 16) |
                                         (std::uint32_t{key[4]} << 24));
    }

    [[nodiscard]] std::vector<std::int32_t> Values(bool forward = true) const
    {
        std::vector<std::int32_t> out;
        for (const auto& [k, ref] : Scan(forward)) {
            out.push_back(Value(k));
        }
        return out;
    }
};

// An index over one 8-bit text column of the given declared size.
struct TTextIndex : TIndexFixture
{
    TTextIndex(std::uint32_t fieldSize, bool descending, bool caseInsensitive, std::size_t pageSize = 4096)
        : TIndexFixture(pageSize)
    {
        KeyRef.AddPart(0, TVDBBaseFieldType::bftVarchar, 1, fieldSize + 1, descending, caseInsensitive);
        MakeIndex(false);
    }

    [[nodiscard]] TKey Key(const std::string& text) const
    {
        TVDBVariant x(TVDBBaseFieldType::bftVarchar);
        x.SetAsString(text);
        return KeyOf(x);
    }
    [[nodiscard]] std::string Text(const TKey& key) const
    {
        return KeyRef.GetPartValue(key, 0).GetAsString();
    }

    [[nodiscard]] std::vector<std::string> Texts(bool forward = true) const
    {
        std::vector<std::string> out;
        for (const auto& [k, ref] : Scan(forward)) {
            out.push_back(Text(k));
        }
        return out;
    }
};

} // namespace btreetest
