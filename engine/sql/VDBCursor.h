// The cursor of an open dataset: record buffers over a result's visible records, and the changes a
// dataset posts through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/VDBRelationalAlgebra.h"

enum class TVDBGetRecordMode : std::uint8_t
{
    grmCurrent,
    grmNext,
    grmPrior
};

enum class TVDBGetRecordResult : std::uint8_t
{
    grrOK,
    grrBOF,
    grrEOF,
    grrError,
    grrReloadCache
};

// The values of one record in result column order, with the record's ID as its bookmark.
struct TVDBRecordBuffer
{
    std::vector<TVDBVariant> Values;
    TVDBRowID Bookmark = 0;
};

// Owns the result (and so its temporary table). The position runs from 0 (before the first record) to
// RecordCount + 1 (after the last). Used by the thread of its dataset.
class TVDBCursor
{
public:
    explicit TVDBCursor(std::unique_ptr<TVDBResultSet> result);
    ~TVDBCursor();
    TVDBCursor(const TVDBCursor&) = delete;
    TVDBCursor& operator=(const TVDBCursor&) = delete;

    [[nodiscard]] const std::vector<TVDBResultField>& FieldDefs() const noexcept { return FResult->Fields(); }
    [[nodiscard]] std::int64_t GetRecordCount() const noexcept;
    // A copied result: read-only, and its records cannot be deleted.
    [[nodiscard]] bool Temporary() const noexcept { return FResult->ReadOnly(); }
    [[nodiscard]] TVDBLocalTable& Table() noexcept { return FResult->Cursor().Table(); }

    void InternalFirst() noexcept { FRecNo = 0; }
    void InternalLast() noexcept { FRecNo = GetRecordCount() + 1; }
    [[nodiscard]] std::int64_t GetRecNo() const noexcept { return FRecNo; }
    void SetRecNo(std::int64_t recNo) noexcept;
    // Moves as the mode asks and fills buffer with the record reached. An EVDBException inside is
    // grrError; its message is kept in LastError.
    [[nodiscard]] TVDBGetRecordResult GetRecordBuffer(TVDBGetRecordMode mode,
                                                      TVDBRecordBuffer& buffer) noexcept;
    [[nodiscard]] const std::string& LastError() const noexcept { return FLastError; }
    // The record at a 1-based position without moving; raises for a position outside the records.
    void ReadRecord(std::int64_t recNo, TVDBRecordBuffer& buffer);

    // A new record: the table's defaults, in result column order.
    [[nodiscard]] TVDBRecordBuffer NewRecordBuffer() const;
    // Stores a new record (made current) or the changed record of buffer's bookmark. Raises
    // EVDBDatabaseError with the cause; the table is left as it was.
    void InternalPost(const TVDBRecordBuffer& buffer, bool inserting);
    // Deletes the current record; raises EVDBDatabaseError with the cause.
    void InternalDelete();

private:
    void Read(TVDBRecordBuffer& buffer);

    std::unique_ptr<TVDBResultSet> FResult;
    std::int64_t FRecNo = 0;
    std::string FLastError;
};

inline constexpr std::int32_t kErrTemporaryDelete = 30830;
inline constexpr std::int32_t kErrRecordPosition = 30831;
