// The cursor of an open dataset.
#include "engine/sql/VDBCursor.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBMemoryTable.h"

// Serves a dataset with the records of an open result. FRecNo holds the position, and Read turns
// it into a record by placing the result's table cursor there and copying out the columns. Moving
// changes FRecNo alone, so the table cursor is placed again before a record is read or deleted
// through it. Posts and deletes go to the underlying table under a TVDBTableChanges, which is
// committed before the visible records are adjusted. Engine errors in them are rethrown as errors
// of that operation.
TVDBCursor::TVDBCursor(std::unique_ptr<TVDBResultSet> result) : FResult(std::move(result)) {}

TVDBCursor::~TVDBCursor() = default;

std::int64_t TVDBCursor::GetRecordCount() const noexcept
{
    return FResult->Cursor().GetRecordCount();
}

void TVDBCursor::SetRecNo(std::int64_t recNo) noexcept
{
    // The range includes the two positions outside the records: with 5 records, 9 becomes 6 and -3
    // becomes 0.
    FRecNo = std::clamp<std::int64_t>(recNo, 0, GetRecordCount() + 1);
}

void TVDBCursor::Read(TVDBRecordBuffer& buffer)
{
    TVDBTableCursor& cursor = FResult->Cursor();
    cursor.SetRecNo(FRecNo);
    buffer.Bookmark = cursor.CurrentRecordID();
    buffer.Values.resize(static_cast<std::size_t>(FResult->FieldCount()));
    for (int i = 0; i < FResult->FieldCount(); ++i) {
        buffer.Values[static_cast<std::size_t>(i)] = FResult->GetFieldValue(i);
    }
}

TVDBGetRecordResult TVDBCursor::GetRecordBuffer(TVDBGetRecordMode mode, TVDBRecordBuffer& buffer) noexcept
{
    const std::int64_t count = GetRecordCount();
    switch (mode) {
    case TVDBGetRecordMode::grmNext:
        // Repeating the move at the end changes nothing: with 3 records, a next from 3 or 4 leaves
        // the position at 4, and a prior then reaches record 3.
        if (FRecNo >= count) {
            FRecNo = count + 1;
            return TVDBGetRecordResult::grrEOF;
        }
        ++FRecNo;
        break;
    case TVDBGetRecordMode::grmPrior:
        if (FRecNo <= 1) {
            FRecNo = 0;
            return TVDBGetRecordResult::grrBOF;
        }
        --FRecNo;
        break;
    case TVDBGetRecordMode::grmCurrent:
        // An empty result answers EOF even at position 0, because the count is tested before the
        // position.
        if (count == 0 || FRecNo > count) {
            return TVDBGetRecordResult::grrEOF;
        }
        if (FRecNo < 1) {
            return TVDBGetRecordResult::grrBOF;
        }
        break;
    }
    try {
        Read(buffer);
    } catch (const EVDBException& e) {
        FLastError = e.what();
        return TVDBGetRecordResult::grrError;
    }
    return TVDBGetRecordResult::grrOK;
}

void TVDBCursor::ReadRecord(std::int64_t recNo, TVDBRecordBuffer& buffer)
{
    if (recNo < 1 || recNo > GetRecordCount()) {
        VDBRaise(kErrRecordPosition, "Record number %d out of range 1..%d", {recNo, GetRecordCount()});
    }
    // VisibleRecord counts from 0, so record 1 is entry 0.
    const TVDBRowID id = FResult->Cursor().VisibleRecord(static_cast<std::size_t>(recNo - 1));
    std::vector<TVDBVariant> values;
    Table().ReadRecord(id, values);
    buffer.Bookmark = id;
    buffer.Values.resize(static_cast<std::size_t>(FResult->FieldCount()));
    for (int i = 0; i < FResult->FieldCount(); ++i) {
        buffer.Values[static_cast<std::size_t>(i)] =
            values.at(static_cast<std::size_t>(FResult->TableFieldNo(i)));
    }
}

TVDBRecordBuffer TVDBCursor::NewRecordBuffer() const
{
    const std::vector<TVDBVariant> values = FResult->Cursor().Table().NewRecord();
    TVDBRecordBuffer buffer;
    for (int i = 0; i < FResult->FieldCount(); ++i) {
        buffer.Values.push_back(values.at(static_cast<std::size_t>(FResult->TableFieldNo(i))));
    }
    return buffer;
}

void TVDBCursor::InternalPost(const TVDBRecordBuffer& buffer, bool inserting)
{
    TVDBLocalTable& table = Table();
    try {
        std::vector<TVDBVariant> values;
        // The row starts as the defaults or the stored record, so table columns that the result
        // does not show keep those values when the buffer is laid over it.
        if (inserting) {
            values = table.NewRecord();
        } else {
            table.ReadRecord(buffer.Bookmark, values);
        }
        for (int i = 0; i < FResult->FieldCount(); ++i) {
            values.at(static_cast<std::size_t>(FResult->TableFieldNo(i))) =
                buffer.Values.at(static_cast<std::size_t>(i));
        }
        TVDBTableChanges changes(table);
        if (inserting) {
            const TVDBRowID id = table.InsertRecord(values);
            changes.Commit();
            // The new ID goes to the end of the visible records, so the new count is also its
            // position.
            FResult->Cursor().AppendVisible(id);
            FRecNo = GetRecordCount();
        } else {
            table.UpdateRecord(buffer.Bookmark, values);
            changes.Commit();
        }
    } catch (const EVDBException& e) {
        if (inserting) {
            throw VDBAddRecordError(table.TableName(), table.InMemory(), Temporary(), e);
        }
        throw VDBUpdateRecordError(e);
    }
}

void TVDBCursor::InternalDelete()
{
    try {
        // Tested inside the try, so this refusal also reaches the caller as a delete error.
        if (Temporary()) {
            VDBRaise(kErrTemporaryDelete, "Cannot delete record in temporary mode");
        }
        TVDBTableCursor& cursor = FResult->Cursor();
        cursor.SetRecNo(FRecNo);
        TVDBLocalTable& table = Table();
        TVDBTableChanges changes(table);
        table.DeleteRecord(cursor.CurrentRecordID());
        changes.Commit();
        cursor.HideCurrent();
        // The record after the deleted one moves up into its position. Only deleting the last one
        // needs a step back: 5 of 5 becomes 4, and 1 of 1 becomes 0.
        FRecNo = std::min(FRecNo, GetRecordCount());
    } catch (const EVDBException& e) {
        throw VDBDeleteRecordError(e);
    }
}
