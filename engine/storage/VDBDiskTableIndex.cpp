// One index of an open disk table.
#include "engine/storage/VDBDiskTableIndex.h"

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBaseEngine.h"
#include "engine/storage/VDBFieldTypes.h"

namespace {

TVDBBTreeKeyRef MakeKeyRef(const TVDBIndexDef& def, const TVDBFieldDefs& fields)
{
    TVDBBTreeKeyRef keyRef;
    for (const TVDBIndexColumn& column : def.FColumns) {
        const auto fieldNo = fields.GetFieldDefByName(column.FFieldName);
        if (!fieldNo) {
            VDBRaise(kErrBTreeNoIndexField, "Cannot find index field '%s'", {VDBNameText(column.FFieldName)});
        }
        const TVDBFieldDef& field = fields.GetDef(*fieldNo);
        keyRef.AddPart(static_cast<std::uint32_t>(*fieldNo), field.FBaseFieldType,
                       static_cast<std::uint32_t>(field.FMemoryOffset),
                       static_cast<std::uint32_t>(field.FMemoryDataSize), column.FDescending,
                       column.FCaseInsensitive);
    }
    return keyRef;
}

} // namespace

TVDBDiskTableIndex::TVDBDiskTableIndex(const TVDBIndexDef& def,
                                       const TVDBFieldDefs& fields,
                                       TVDBCache& cache,
                                       TVDBPageManager& pages,
                                       std::uint32_t state)
    : FDef(def), FKeyRef(MakeKeyRef(def, fields)), FStore(cache, pages, -1, state)
{
    FTree = std::make_unique<TVDBBTreeIndex>(FStore, FKeyRef, FDef.FRootPageNo, Unique());
}

TVDBBTreeIndex& TVDBDiskTableIndex::Tree(std::int32_t sessionID) noexcept
{
    FStore.SetSession(sessionID);
    return *FTree;
}

void TVDBDiskTableIndex::SetState(std::uint32_t state) noexcept
{
    FStore.SetState(state);
    FTree->Reset(FDef.FRootPageNo);
}

bool TVDBDiskTableIndex::Describes(const TVDBIndexDef& def) const
{
    return def.FObjectID == FDef.FObjectID && def.FRootPageNo == FDef.FRootPageNo &&
           def.FColumns == FDef.FColumns && def.FUnique == FDef.FUnique && def.FPrimary == FDef.FPrimary;
}

TVDBIndexReference TVDBDiskTableIndex::Reference(const TVDBRecordID& recordID) noexcept
{
    TVDBIndexReference ref{};
    recordID.Encode(ref);
    return ref;
}

TVDBRecordID TVDBDiskTableIndex::RecordID(const TVDBIndexReference& reference) noexcept
{
    return TVDBRecordID::Decode(reference);
}
