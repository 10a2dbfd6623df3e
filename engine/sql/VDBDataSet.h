// The dataset base of queries and tables: open and close over a cursor, navigation, fields by name,
// locate, and record editing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBCursor.h"
#include "engine/sql/VDBField.h"

class TVDBDatabase;
class TVDBLocalSession;

enum class TVDBDataSetState : std::uint8_t
{
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert
};

struct TVDBLocateOptions
{
    bool CaseInsensitive = false;
    bool PartialKey = false; // texts match when they begin with the value
};

// While open the dataset owns its cursor and is attached to its database, which it keeps connected
// (opening a dataset connects its database when needed). Fields are the persistent ones added while
// closed, bound by name at open, or else one per result column. EOF and BOF follow the usual protocol:
// Next on the last record sets EOF and keeps that record current. Used from one thread at a time.
class TVDBDataSet
{
public:
    TVDBDataSet();
    virtual ~TVDBDataSet(); // derived classes close in their destructors
    TVDBDataSet(const TVDBDataSet&) = delete;
    TVDBDataSet& operator=(const TVDBDataSet&) = delete;

    [[nodiscard]] const std::string& DatabaseName() const noexcept { return FDatabaseName; }
    void SetDatabaseName(const std::string& name);
    [[nodiscard]] const std::string& SessionName() const noexcept { return FSessionName; }
    void SetSessionName(const std::string& name);
    // Set by the user, or while open on a copied result.
    [[nodiscard]] bool ReadOnly() const noexcept;
    void SetReadOnly(bool value);

    void Open();
    void Close() noexcept;
    [[nodiscard]] bool Active() const noexcept { return FCursor != nullptr; }
    void SetActive(bool value);
    [[nodiscard]] TVDBDataSetState State() const noexcept { return FState; }
    [[nodiscard]] TVDBCursor* Handle() const noexcept { return FCursor.get(); }
    [[nodiscard]] TVDBDatabase* Database() const noexcept { return LDatabase; }

    void First();
    void Next();
    void Prior();
    void Last();
    [[nodiscard]] bool Eof() const noexcept { return FEof; }
    [[nodiscard]] bool Bof() const noexcept { return FBof; }
    // Visible records; 0 when closed.
    [[nodiscard]] std::int64_t RecordCount() const noexcept;
    // 1-based position of the current record, 0 without one.
    [[nodiscard]] std::int64_t RecNo() const noexcept;
    void SetRecNo(std::int64_t recNo);
    // The first record whose fields (names separated by ';') equal values; it becomes current. False
    // and no move when none does.
    bool Locate(std::string_view fieldNames,
                const std::vector<TVDBVariant>& values,
                TVDBLocateOptions options = {});

    [[nodiscard]] int FieldCount() const noexcept { return static_cast<int>(FFields.size()); }
    [[nodiscard]] TVDBField& Fields(int index) const { return *FFields.at(static_cast<std::size_t>(index)); }
    // Without regard to case; nullptr, or for FieldByName "Field '%s' not found".
    [[nodiscard]] TVDBField* FindField(std::string_view name) const noexcept;
    [[nodiscard]] TVDBField& FieldByName(std::string_view name) const;
    // A persistent field, bound at open to the result column of its name ("Field '%s' not found" when the
    // result has none; "Type mismatch for field '%s', expecting: %s actual: %s" when the kinds of value
    // differ). With persistent fields the dataset shows only those. Only while closed.
    TVDBField& AddField(const std::string& name, TVDBFieldType dataType, std::int32_t size = 0);

    // Value of a field, or of every field in field order, in the record at a 1-based position, without
    // moving the dataset. Raises for a position outside the records.
    [[nodiscard]] TVDBVariant ValueAt(std::int64_t recNo, int fieldIndex) const;
    [[nodiscard]] std::vector<TVDBVariant> ValuesAt(std::int64_t recNo) const;

    [[nodiscard]] bool CanModify() const noexcept;
    void Insert();
    void Append() { Insert(); }
    void Edit();
    // Raises EVDBDatabaseError "Error adding record, ..." or "Error updating record: ..." with the cause;
    // the dataset stays in its edit or insert state with the buffer unchanged.
    void Post();
    void Cancel() noexcept;
    // Raises EVDBDatabaseError "Error deleting record: ..." with the cause.
    void Delete();

protected:
    // The result the dataset shows; the database is connected.
    [[nodiscard]] virtual std::unique_ptr<TVDBResultSet> OpenResult(TVDBDatabase& database) = 0;
    // The database named by DatabaseName in SessionName, connected.
    [[nodiscard]] TVDBDatabase& ConnectedDatabase();
    void CheckInactive() const;
    void CheckActive() const;

private:
    friend class TVDBField;
    // NULL when there is no current record.
    [[nodiscard]] const TVDBVariant& GetFieldValue(const TVDBField& field) const;
    void SetFieldValue(const TVDBField& field, const TVDBVariant& value);
    void BindFields();
    void Load(TVDBGetRecordMode mode, bool demanded);
    // Moving off a record in the edit or insert state posts it first.
    void CheckBrowseMode();
    [[nodiscard]] bool Matches(const TVDBRecordBuffer& buffer,
                               const std::vector<int>& columns,
                               const std::vector<TVDBVariant>& values,
                               TVDBLocateOptions options) const;

    std::string FDatabaseName;
    std::string FSessionName = "Default";
    bool FReadOnly = false;
    TVDBDatabase* LDatabase = nullptr; // set while open; not owned
    std::unique_ptr<TVDBCursor> FCursor;
    std::vector<std::unique_ptr<TVDBField>> FFields;
    TVDBDataSetState FState = TVDBDataSetState::dsInactive;
    TVDBRecordBuffer FBuffer;
    bool FHasRecord = false;
    bool FEof = true;
    bool FBof = true;
    TVDBRecordBuffer FSaved; // the browse buffer while editing
    bool FSavedHasRecord = false;
};

inline constexpr std::int32_t kErrNoActiveSession = 30840;
inline constexpr std::int32_t kErrDataSetNotOpen = 30841;
inline constexpr std::int32_t kErrDataSetReadOnly = 30842;
inline constexpr std::int32_t kErrNotInEditMode = 30843;
inline constexpr std::int32_t kErrFieldNotInEditMode = 30844;
inline constexpr std::int32_t kErrDataSetOpen = 30845;
inline constexpr std::int32_t kErrDataSetFieldNotFound = 30846;
inline constexpr std::int32_t kErrCannotRetrieveRecord = 30847;
inline constexpr std::int32_t kErrNoCurrentRecordInDataSet = 30848;
inline constexpr std::int32_t kErrLocateValueCount = 30849;
inline constexpr std::int32_t kErrFieldTypeMismatch = 30870;
