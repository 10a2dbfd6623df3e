// Table locks between sessions of this process and, through the lock file, of other processes.
#include "engine/storage/VDBTableLockManager.h"

#include <algorithm>
#include <chrono>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBTableLockFile.h"

namespace {

// Grants, queues and releases the locks of one table. A request loops in LockTable, where a single
// try checks what the session already holds, then the locks of other sessions, then older waiters,
// and lastly the lock file in file-server mode; only after that is the lock counted. A refused try
// leaves the session on the waiting list with its first wait time, so its priority grows from try
// to try. Releases lower the same counts, give back the lock-file byte and wake the sleepers.
// Session infos, table totals and transaction records are shared state under one recursive mutex,
// which lets locked methods call each other.
bool IsReadOrWrite(TVDBLockType type) noexcept
{
    return type == TVDBLockType::ltS || type == TVDBLockType::ltIRW || type == TVDBLockType::ltRW;
}

} // namespace

// Outside file-server mode FLockFile stays null, so each use of it must test FFileServer first.
TVDBTableLockManager::TVDBTableLockManager(TVDBDiskPageManager& pages,
                                           std::int32_t tableID,
                                           std::int32_t lockFilePageNo,
                                           bool fileServer)
    : LPages(pages), FFileServer(fileServer)
{
    if (FFileServer) {
        FLockFile = std::make_unique<TVDBTableLockFile>(pages, tableID);
        FLockFile->OpenFile(lockFilePageNo);
    }
}

TVDBTableLockManager::~TVDBTableLockManager()
{
    std::lock_guard guard(FThreadSync);
    FWaitingSessionLocks.clear();
    FTransactionLocks.clear();
    while (!FSessionLocks.empty()) {
        // The ID is copied because UnlockSessionAll normally frees the front info.
        const std::int32_t session = FSessionLocks.front().SessionID;
        UnlockSessionAll(session);
        // Removes an info that survived the release, so that each pass shortens the list and the
        // loop ends.
        if (!FSessionLocks.empty() && FSessionLocks.front().SessionID == session) {
            FSessionLocks.pop_front();
        }
    }
}

// The product is built in 64 bits and capped at 0x7FFFFFFF; negative parameters count as 0. A
// RetryCount of 10 with a Delay of 100 gives 1000 ms, and with a Delay of 0 it gives 10 ms.
std::uint32_t TVDBTableLockManager::GetMaxWaitLockTime() const noexcept
{
    const TVDBLockParams params = LPages.LockParams();
    const std::int64_t retries = std::max(params.RetryCount, 0);
    const std::int64_t wait = params.Delay == 0 ? retries : retries * std::max(params.Delay, 0);
    return static_cast<std::uint32_t>(std::min<std::int64_t>(wait, 0x7FFFFFFF));
}

// The caller must hold FThreadSync. The infos live in a std::list, so the pointer, like those in
// FWaitingSessionLocks, stays valid while other infos come and go, until FreeIfIdle removes this
// one.
TVDBSessionLockInfo* TVDBTableLockManager::Find(std::int32_t sessionID) noexcept
{
    for (TVDBSessionLockInfo& info : FSessionLocks) {
        if (info.SessionID == sessionID) {
            return &info;
        }
    }
    return nullptr;
}

const TVDBSessionLockInfo* TVDBTableLockManager::Find(std::int32_t sessionID) const noexcept
{
    return const_cast<TVDBTableLockManager*>(this)->Find(sessionID);
}

// Points into a vector: adding or erasing a transaction record invalidates the result.
TVDBTableLockManager::TTransactionLock* TVDBTableLockManager::FindTransaction(std::int32_t sessionID) noexcept
{
    for (TTransactionLock& record : FTransactionLocks) {
        if (record.SessionID == sessionID) {
            return &record;
        }
    }
    return nullptr;
}

TVDBTableLockInfo TVDBTableLockManager::TableLockInfo() const
{
    std::lock_guard guard(FThreadSync);
    return FTableLockInfo;
}

std::optional<TVDBSessionLockInfo> TVDBTableLockManager::SessionLockInfo(std::int32_t sessionID) const
{
    std::lock_guard guard(FThreadSync);
    const TVDBSessionLockInfo* info = Find(sessionID);
    return info == nullptr ? std::nullopt : std::optional<TVDBSessionLockInfo>(*info);
}

// True once a transaction lock has been granted to the session and recorded, not from the moment
// its transaction begins.
bool TVDBTableLockManager::InTransaction(std::int32_t sessionID) const
{
    std::lock_guard guard(FThreadSync);
    return std::any_of(FTransactionLocks.begin(), FTransactionLocks.end(),
                       [&](const TTransactionLock& r) { return r.SessionID == sessionID; });
}

void TVDBTableLockManager::Set(TTransactionLock& record, TVDBLockType type) noexcept
{
    switch (type) {
    case TVDBLockType::ltIS:
        record.IS = true;
        break;
    case TVDBLockType::ltS:
        record.S = true;
        break;
    case TVDBLockType::ltIRW:
        record.IRW = true;
        break;
    case TVDBLockType::ltRW:
        record.RW = true;
        break;
    default:
        break;
    }
}

bool TVDBTableLockManager::LockTable(std::int32_t sessionID,
                                     TVDBLockType type,
                                     bool inTransaction,
                                     const TVDBRecordID& recordID)
{
    // U and X are not kept for a transaction. The other kinds are counted once per transaction,
    // however often they are asked for, which is why FinishTransaction releases each recorded kind
    // just once.
    const bool transactionKind = type != TVDBLockType::ltU && type != TVDBLockType::ltX;
    if (inTransaction && transactionKind) {
        std::lock_guard guard(FThreadSync);
        const TTransactionLock* record = FindTransaction(sessionID);
        if (record != nullptr &&
            ((type == TVDBLockType::ltIS && record->IS) || (type == TVDBLockType::ltS && record->S) ||
             (type == TVDBLockType::ltIRW && record->IRW) || (type == TVDBLockType::ltRW && record->RW))) {
            return true;
        }
    }
    const TVDBLockParams params = LPages.LockParams();
    const std::uint32_t maxWait = GetMaxWaitLockTime();
    std::uint32_t normalDelay = static_cast<std::uint32_t>(std::max(params.Delay, 0));
    std::uint32_t minDelay = 0;
    if (FFileServer) {
        normalDelay = std::max<std::uint32_t>(normalDelay, 1);
        minDelay = 1;
    }
    bool granted = false;
    bool stepDelay = true;
    while (true) {
        // The count is read before the try. A release that falls between a refusal and the sleep
        // then makes the wait's predicate true at once, instead of being missed.
        std::uint64_t releases = 0;
        {
            std::lock_guard guard(FThreadSync);
            releases = FReleaseCount;
        }
        try {
            granted = TryLock(sessionID, type, recordID);
        } catch (const EVDBException&) {
            // The failed request must leave the waiting list, or other sessions would go on
            // yielding to it.
            StopWaiting(sessionID, true);
            throw;
        }
        if (granted) {
            break;
        }
        std::uint32_t waitStart = 0;
        {
            std::lock_guard guard(FThreadSync);
            // Find yields an info here because a refused TryLock leaves it marked as waiting, and
            // FreeIfIdle spares waiting infos.
            waitStart = Find(sessionID)->WaitTime;
        }
        const std::uint32_t now = VDBTick32();
        // Unsigned subtraction keeps the elapsed time right when the tick counter wraps. The test
        // follows the try, so even a maximum wait of 0 gets one attempt.
        if (now - waitStart > maxWait) {
            break;
        }
        const std::uint8_t level = VDBWaitLevel(waitStart, maxWait, now);
        std::uint32_t delay = 1;
        if (stepDelay) {
            // The pause depends on the wait level: below 128 it is 1/256 of the maximum wait plus
            // 1, so 5000 ms gives 19 + 1 = 20 ms; up to 192 it is the configured delay, and above
            // that the minimum. Every second pause is 1 ms instead.
            delay = level < 128 ? (maxWait >> 8) + 1 : level <= 192 ? normalDelay : minDelay;
        }
        stepDelay = !stepDelay;
        // A release in this process wakes the waiter at once; other processes are polled.
        std::unique_lock lock(FThreadSync);
        // The wait gives up one level of the recursive mutex, so it must be held exactly once
        // here, or no other thread could release a lock meanwhile.
        FReleased.wait_for(lock, std::chrono::milliseconds(delay), [&] { return FReleaseCount != releases; });
    }
    if (!granted) {
        StopWaiting(sessionID, true);
        return false;
    }
    if (inTransaction && transactionKind) {
        std::lock_guard guard(FThreadSync);
        TTransactionLock* record = FindTransaction(sessionID);
        if (record == nullptr) {
            FTransactionLocks.push_back({sessionID});
            record = &FTransactionLocks.back();
        }
        Set(*record, type);
    }
    return true;
}

// Tells whether a stronger or equal lock of the session covers the request: X covers all kinds, RW
// covers IRW and S, and IRW covers S. IS is covered only by X or by an IS of its own.
bool TVDBTableLockManager::AlreadyHeld(const TVDBSessionLockInfo& info, TVDBLockType type) const noexcept
{
    if (info.LockX) {
        return true;
    }
    switch (type) {
    case TVDBLockType::ltIS:
        return info.NumLocksIS != 0;
    case TVDBLockType::ltRW:
        return info.LockRW;
    case TVDBLockType::ltIRW:
        return info.NumLocksIRW != 0 || info.LockRW;
    case TVDBLockType::ltS:
        return info.NumLocksS != 0 || info.NumLocksIRW != 0 || info.LockRW;
    default:
        return false;
    }
}

// Judges the request against locks held in this process only; waiters are left to MustYield and
// other processes to the lock file.
bool TVDBTableLockManager::Compatible(const TVDBSessionLockInfo& info, TVDBLockType type) const noexcept
{
    const TVDBTableLockInfo& t = FTableLockInfo;
    const std::int32_t self = info.SessionID;
    switch (type) {
    case TVDBLockType::ltIS:
        return info.NumLocksIS != 0 || t.LockXSessionID == -1;
    case TVDBLockType::ltS:
        return info.NumLocksS != 0 || t.LockRWSessionID == -1;
    case TVDBLockType::ltIRW:
        return info.NumLocksIRW != 0 || (t.LockIRWSessionID == -1 && t.LockRWSessionID == -1);
    case TVDBLockType::ltRW:
        // RW needs every S lock on the table to be the session's own. With a table total of 3 and
        // 2 of its own, one belongs to another session and RW is refused.
        return t.LockRWSessionID == -1 && (t.LockIRWSessionID == -1 || t.LockIRWSessionID == self) &&
               t.NumLockS == info.NumLocksS;
    case TVDBLockType::ltX:
        // X asks for no foreign IS and does not look at S, IRW or RW, so it relies on sessions
        // holding IS while they use the table.
        return t.LockXSessionID == -1 && info.NumLocksIS == t.NumLockIS;
    case TVDBLockType::ltU:
        return std::none_of(FSessionLocks.begin(), FSessionLocks.end(), [&](const TVDBSessionLockInfo& o) {
            return o.SessionID != self && o.LockU && o.LockedRecordID == info.LockedRecordID;
        });
    }
    return false;
}

// Keeps waiting fair: a request that is compatible is still refused while a conflicting waiter has
// a higher wait level. The comparison is strict, so waiters of equal level do not hold each other
// up.
bool TVDBTableLockManager::MustYield(const TVDBSessionLockInfo& info, std::uint32_t maxWait) const noexcept
{
    // TryLock has already listed the requester, so a single entry is the request itself.
    if (FWaitingSessionLocks.size() < 2) {
        return false;
    }
    const std::uint32_t now = VDBTick32();
    const std::uint8_t mine = VDBWaitLevel(info.WaitTime, maxWait, now);
    const TVDBLockType asked = info.WaitLockType;
    for (const TVDBSessionLockInfo* other : FWaitingSessionLocks) {
        if (other == &info) {
            continue;
        }
        const TVDBLockType theirs = other->WaitLockType;
        bool conflict = true;
        if (asked == TVDBLockType::ltIS) {
            conflict = other->LockX;
        } else if (IsReadOrWrite(asked)) {
            conflict = IsReadOrWrite(theirs);
        } else if (asked == TVDBLockType::ltU) {
            conflict = !((other->LockU && !(other->LockedRecordID == info.LockedRecordID)) ||
                         (!other->LockU && !other->LockX));
        }
        bool exempt = false;
        if (asked == TVDBLockType::ltX && theirs == TVDBLockType::ltIS) {
            exempt = true;
        } else if (IsReadOrWrite(asked) || asked == TVDBLockType::ltX) {
            // A session does not yield to a waiter that its own lock may be blocking. If it holds
            // S and asks for RW, another session waiting for RW without S cannot proceed until
            // that S goes; yielding would stall both until one wait ran out.
            exempt = info.NumLocksIRW != 0 || (info.NumLocksS != 0 && other->NumLocksS == 0);
        }
        if (conflict && !exempt && VDBWaitLevel(other->WaitTime, maxWait, now) > mine) {
            return true;
        }
    }
    return false;
}

// IS, S and IRW nest by counting, while RW, X and U are flags that a single release clears. Each
// change goes to the session info and the table info together, which Compatible compares with each
// other.
void TVDBTableLockManager::Count(TVDBSessionLockInfo& info, TVDBLockType type) noexcept
{
    TVDBTableLockInfo& t = FTableLockInfo;
    switch (type) {
    case TVDBLockType::ltIS:
        ++info.NumLocksIS;
        ++t.NumLockIS;
        break;
    case TVDBLockType::ltS:
        ++info.NumLocksS;
        ++t.NumLockS;
        break;
    case TVDBLockType::ltIRW:
        ++info.NumLocksIRW;
        t.LockIRWSessionID = info.SessionID;
        break;
    case TVDBLockType::ltRW:
        info.LockRW = true;
        t.LockRWSessionID = info.SessionID;
        break;
    case TVDBLockType::ltX:
        info.LockX = true;
        t.LockXSessionID = info.SessionID;
        break;
    case TVDBLockType::ltU:
        info.LockU = true;
        ++t.NumLockU;
        break;
    }
}

// Makes one attempt without sleeping. On refusal or an exception the info stays on the waiting
// list, and the caller must either try again or withdraw it.
bool TVDBTableLockManager::TryLock(std::int32_t sessionID, TVDBLockType type, const TVDBRecordID& recordID)
{
    std::lock_guard guard(FThreadSync);
    TVDBSessionLockInfo* info = Find(sessionID);
    if (info == nullptr) {
        FSessionLocks.push_back({});
        info = &FSessionLocks.back();
        info->SessionID = sessionID;
    }
    // Only the first try sets the wait time; retries keep it, and the age it gives is what raises
    // the priority.
    if (!info->IsWaiting) {
        info->IsWaiting = true;
        info->WaitLockType = type;
        info->WaitTime = VDBTick32();
        FWaitingSessionLocks.push_back(info);
    }
    info->WaitLockType = type;
    if (type == TVDBLockType::ltU) {
        // The same record is already locked, so the wait ends without another count; U does not
        // nest.
        if (info->LockU && info->LockedRecordID == recordID) {
            StopWaiting(sessionID, false);
            return true;
        }
        if (info->LockU) {
            // The old record is given up before the new one is tried, so a refusal leaves the
            // session with neither.
            Release(*info, TVDBLockType::ltU, true); // one record at a time: the lock moves
        }
        // Must be set before the checks, since Compatible and MustYield compare this record with
        // those of other sessions.
        info->LockedRecordID = recordID;
    }
    // A covered request skips all checks. It must not queue behind a waiter that may itself be
    // waiting for this session's lock.
    const bool held = type != TVDBLockType::ltU && AlreadyHeld(*info, type);
    if (!held) {
        // The checks inside the process come first, so the lock file is reached only by a request
        // that this process would grant. Nothing has been counted yet, so a refusal needs no
        // undoing.
        if (!Compatible(*info, type) || MustYield(*info, GetMaxWaitLockTime())) {
            return false;
        }
        if (FFileServer && !FLockFile->LockTable(*info, GetMaxWaitLockTime())) {
            return false;
        }
    }
    info->IsWaiting = false;
    std::erase(FWaitingSessionLocks, info);
    Count(*info, type);
    return true;
}

void TVDBTableLockManager::StopWaiting(std::int32_t sessionID, bool clearClaim) noexcept
{
    std::lock_guard guard(FThreadSync);
    TVDBSessionLockInfo* info = Find(sessionID);
    if (info == nullptr) {
        return;
    }
    Withdraw(*info, clearClaim);
    // Runs after Withdraw because an info still marked as waiting is not freed.
    FreeIfIdle(sessionID);
}

void TVDBTableLockManager::Withdraw(TVDBSessionLockInfo& info, bool clearClaim) noexcept
{
    if (info.IsWaiting) {
        info.IsWaiting = false;
        std::erase(FWaitingSessionLocks, &info);
        if (clearClaim && FFileServer) {
            FLockFile->ClearWaitLevel(info);
        }
    }
}

// May destroy the info, so callers must not use their pointer to it afterwards.
void TVDBTableLockManager::FreeIfIdle(std::int32_t sessionID) noexcept
{
    const TVDBSessionLockInfo* info = Find(sessionID);
    if (info != nullptr && !info->HoldsAny() && !info->IsWaiting) {
        FSessionLocks.remove_if([&](const TVDBSessionLockInfo& i) { return i.SessionID == sessionID; });
    }
}

// Returns one count, or all of them, and does nothing for a kind that is not held. Only when the
// kind is fully gone are the lock-file byte released and the waiters woken. The info itself is
// left for the caller to free.
void TVDBTableLockManager::Release(TVDBSessionLockInfo& info, TVDBLockType type, bool all) noexcept
{
    TVDBTableLockInfo& t = FTableLockInfo;
    // A nesting kind: the session's counter, the table's total (if any); true when it reached 0.
    const auto lower = [all](std::uint32_t& mine, std::uint32_t* total) {
        if (mine == 0) {
            return false;
        }
        const std::uint32_t n = all ? mine : 1;
        mine -= n;
        if (total != nullptr) {
            *total -= std::min(*total, n);
        }
        return mine == 0;
    };
    // A flag kind and the table's holder of it.
    const auto clear = [&info](bool& flag, std::int32_t& holder) {
        const bool was = flag;
        flag = false;
        if (was && holder == info.SessionID) {
            holder = -1;
        }
        return was;
    };
    bool released = false;
    switch (type) {
    case TVDBLockType::ltIS:
        released = lower(info.NumLocksIS, &t.NumLockIS);
        break;
    case TVDBLockType::ltS:
        released = lower(info.NumLocksS, &t.NumLockS);
        break;
    case TVDBLockType::ltIRW:
        released = lower(info.NumLocksIRW, nullptr);
        if (released && t.LockIRWSessionID == info.SessionID) {
            t.LockIRWSessionID = -1;
        }
        break;
    case TVDBLockType::ltRW:
        released = clear(info.LockRW, t.LockRWSessionID);
        break;
    case TVDBLockType::ltX:
        released = clear(info.LockX, t.LockXSessionID);
        break;
    case TVDBLockType::ltU:
        released = info.LockU;
        info.LockU = false;
        if (released && t.NumLockU != 0) {
            --t.NumLockU;
        }
        break;
    }
    // The byte goes before the wake-up, so a woken waiter does not meet it still locked by this
    // session.
    if (released && FFileServer) {
        FLockFile->UnlockTable(info, type);
    }
    if (released) {
        ++FReleaseCount;
        FReleased.notify_all();
    }
}

void TVDBTableLockManager::UnlockTable(std::int32_t sessionID, TVDBLockType type) noexcept
{
    std::lock_guard guard(FThreadSync);
    TVDBSessionLockInfo* info = Find(sessionID);
    if (info == nullptr) {
        return;
    }
    TTransactionLock* record = FindTransaction(sessionID);
    // The last IS is handed to the transaction record instead of being released: the count stays
    // at 1 and FinishTransaction lowers it.
    if (record != nullptr && type == TVDBLockType::ltIS && info->NumLocksIS == 1 && !record->IS) {
        record->IS = true; // the table stays open until the transaction ends
        return;
    }
    if (record != nullptr && type == TVDBLockType::ltX && info->LockX && info->NumLocksIS == 0 &&
        !record->IS) {
        // The transaction keeps the table open when the exclusive use ends.
        Count(*info, TVDBLockType::ltIS);
        record->IS = true;
    }
    Release(*info, type, false);
    FreeIfIdle(sessionID);
}

void TVDBTableLockManager::UnlockSessionAll(std::int32_t sessionID) noexcept
{
    std::lock_guard guard(FThreadSync);
    std::erase_if(FTransactionLocks, [&](const TTransactionLock& r) { return r.SessionID == sessionID; });
    TVDBSessionLockInfo* info = Find(sessionID);
    if (info == nullptr) {
        return;
    }
    Withdraw(*info, true);
    // IS goes last, so the session still counts as a user of the table, which keeps X from others,
    // until its other locks are gone.
    for (const TVDBLockType type : {TVDBLockType::ltU, TVDBLockType::ltRW, TVDBLockType::ltIRW,
                                    TVDBLockType::ltS, TVDBLockType::ltX, TVDBLockType::ltIS}) {
        Release(*info, type, true);
    }
    FreeIfIdle(sessionID);
}

bool TVDBTableLockManager::TryToLockRWForCommit(std::int32_t sessionID)
{
    {
        std::lock_guard guard(FThreadSync);
        TTransactionLock* record = FindTransaction(sessionID);
        if (record == nullptr || !record->IRW) {
            // Without a recorded IRW there is nothing to raise to RW, and only a session holding X
            // may go on.
            const TVDBSessionLockInfo* info = Find(sessionID);
            return info != nullptr && info->LockX;
        }
        if (record->RW) {
            return true;
        }
    }
    bool granted = false;
    try {
        granted = TryLock(sessionID, TVDBLockType::ltRW, {});
    } catch (const EVDBException&) {
        // An error counts as a refusal; the request stays waiting until it is tried again or
        // FinishTransaction withdraws it.
        granted = false;
    }
    std::lock_guard guard(FThreadSync);
    if (granted) {
        // Recording RW makes a repeated call succeed at once and tells FinishTransaction to
        // release it.
        FindTransaction(sessionID)->RW = true;
    }
    return granted;
}

void TVDBTableLockManager::FinishTransaction(std::int32_t sessionID) noexcept
{
    std::lock_guard guard(FThreadSync);
    TTransactionLock* found = FindTransaction(sessionID);
    TVDBSessionLockInfo* info = Find(sessionID);
    if (info != nullptr) {
        // Takes back an RW request that a refused commit try left waiting, even when no
        // transaction record exists.
        Withdraw(*info, true);
    }
    if (found == nullptr) {
        if (info != nullptr) {
            FreeIfIdle(sessionID);
        }
        return;
    }
    // Copied because the erase below invalidates the pointer.
    const TTransactionLock record = *found;
    std::erase_if(FTransactionLocks, [&](const TTransactionLock& r) { return r.SessionID == sessionID; });
    if (info == nullptr) {
        return;
    }
    // One count of each recorded kind is returned, so IS, S or IRW counts taken outside the
    // transaction remain.
    if (record.RW) {
        Release(*info, TVDBLockType::ltRW, false);
    }
    if (record.IRW) {
        Release(*info, TVDBLockType::ltIRW, false);
    }
    if (record.S) {
        Release(*info, TVDBLockType::ltS, false);
    }
    if (record.IS) {
        Release(*info, TVDBLockType::ltIS, false);
    }
    FreeIfIdle(sessionID);
}
