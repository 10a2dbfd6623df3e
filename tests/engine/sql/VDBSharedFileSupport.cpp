// Another handle of a shared database file, at the storage level.
#include "VDBSharedFileSupport.h"

#include "../storage/LockTestSupport.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBTableVerifier.h"

namespace sharedfile {

// Global-scope storage codes copied into plain integers, so the SQL tests can compare against them
// without including a storage header.
const std::int32_t kLockTableWrite = ::kErrLockTableWrite;
const std::int32_t kCommitLocked = ::kErrCommitLocked;

// Members are destroyed in reverse order, so both table objects go before the Handle whose pages
// and catalog they were built with.
struct TOtherSession::TImpl
{
    explicit TImpl(const std::string& path) : Handle(path, locktest::Connect(true, 1000)) {}
    locktest::THandle Handle;
    std::unique_ptr<TVDBDiskTableData> Reading;
    std::unique_ptr<TVDBDiskTableData> Writing;
};

TOtherSession::TOtherSession(const std::string& path) : FImpl(std::make_unique<TImpl>(path)) {}

// Defined here because destroying FImpl needs the complete TImpl. A change still running is
// cancelled first, while the handle and its session exist.
TOtherSession::~TOtherSession()
{
    CancelWrite();
}

bool TOtherSession::LockRead(const std::u16string& table)
{
    locktest::THandle& handle = FImpl->Handle;
    // A session reads a table it has open (IS).
    FImpl->Reading =
        std::make_unique<TVDBDiskTableData>(handle.Pages(), handle.Catalog(), table, handle.Session);
    return FImpl->Handle.Locks(table)->LockTable(FImpl->Handle.Session, TVDBLockType::ltS, false, {});
}

// Undoes LockRead in reverse: the S lock goes first, then the table object that LockRead kept
// open.
void TOtherSession::UnlockRead(const std::u16string& table)
{
    FImpl->Handle.Locks(table)->UnlockTable(FImpl->Handle.Session, TVDBLockType::ltS);
    FImpl->Reading.reset();
}

void TOtherSession::BeginWrite(const std::u16string& table)
{
    locktest::THandle& handle = FImpl->Handle;
    FImpl->Writing =
        std::make_unique<TVDBDiskTableData>(handle.Pages(), handle.Catalog(), table, handle.Session);
    (void)locktest::Insert(*FImpl->Writing, handle.Session, "uncommitted", 1);
}

// Does nothing when no change is running, so the destructor can call it after a test has already
// cancelled.
void TOtherSession::CancelWrite()
{
    if (FImpl->Writing) {
        FImpl->Writing->Cancel(FImpl->Handle.Session);
        FImpl->Writing.reset();
    }
}

std::vector<std::string> VerifyFile(const std::string& path)
{
    TVDBDiskDatabaseData file(path);
    const std::int32_t session = file.ConnectSession({}, {});
    // Tables are checked first because the page check takes the Pages gathered here; the result
    // lists table problems before page problems.
    const TVDBTableCheck tables = TVDBTableVerifier(file, session).Verify();
    std::vector<std::string> problems = tables.Problems;
    for (const std::string& problem : TVDBDatabaseVerifier(file.PageManager()).Verify(tables.Pages)) {
        problems.push_back(problem);
    }
    file.DisconnectSession(session);
    return problems;
}

} // namespace sharedfile
