// Another handle of a shared database file, at the storage level, for the tests of database
// components on shared files; kept apart because the storage and SQL headers do not mix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sharedfile {

// One more open handle of the file (another process as far as file locks go) with its own session.
class TOtherSession
{
public:
    explicit TOtherSession(const std::string& path);
    ~TOtherSession();
    TOtherSession(const TOtherSession&) = delete;
    TOtherSession& operator=(const TOtherSession&) = delete;

    // A read lock (S) on the table, held until released.
    [[nodiscard]] bool LockRead(const std::u16string& table);
    void UnlockRead(const std::u16string& table);
    // A running change of the table (a row inserted, not committed), until cancelled.
    void BeginWrite(const std::u16string& table);
    void CancelWrite();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The storage's codes of a table that cannot be locked for a change and of a commit refused by locks.
extern const std::int32_t kLockTableWrite;
extern const std::int32_t kCommitLocked;

// What the verifiers of tables and pages find wrong in the file (vdbtool verify); empty when clean.
[[nodiscard]] std::vector<std::string> VerifyFile(const std::string& path);

} // namespace sharedfile
