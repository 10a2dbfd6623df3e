// Named sessions and the process-wide list of them.
#include "engine/sql/VDBSession.h"

#include <algorithm>
#include <mutex>

#include "engine/sql/VDBDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalEngine.h"

namespace {

struct TSessionList
{
    std::mutex Lock;
    std::vector<TVDBSession*> Sessions; // not owned
    // Databases whose session does not exist (yet): found again when it is created.
    std::vector<std::pair<TVDBDatabase*, std::string>> Waiting;
};

TSessionList& Sessions()
{
    static TSessionList list;
    return list;
}

TVDBSession* FindLocked(TSessionList& list, std::string_view name)
{
    const auto it = std::find_if(list.Sessions.begin(), list.Sessions.end(),
                                 [&](const TVDBSession* s) { return VDBSameName(s->SessionName(), name); });
    return it == list.Sessions.end() ? nullptr : *it;
}

} // namespace

TVDBSession::TVDBSession(std::string sessionName) : FSessionName(std::move(sessionName))
{
    if (FSessionName.empty()) {
        VDBRaise(kErrSessionNameMissing, "Session name missing");
    }
    TSessionList& list = Sessions();
    std::lock_guard guard(list.Lock);
    if (FindLocked(list, FSessionName) != nullptr) {
        VDBRaise(kErrDuplicateSessionName, "Duplicate session name '%s'", {FSessionName});
    }
    list.Sessions.push_back(this);
    for (auto it = list.Waiting.begin(); it != list.Waiting.end();) {
        if (VDBSameName(it->second, FSessionName)) {
            FDatabases.push_back(it->first);
            it = list.Waiting.erase(it);
        } else {
            ++it;
        }
    }
}

TVDBSession::~TVDBSession()
{
    TSessionList& list = Sessions();
    std::lock_guard guard(list.Lock);
    std::erase(list.Sessions, this);
    for (TVDBDatabase* database : FDatabases) {
        list.Waiting.emplace_back(database, FSessionName);
    }
}

TVDBSession& TVDBSession::Default()
{
    static TVDBSession session(kDefaultSessionName);
    return session;
}

TVDBDatabase* TVDBSession::FindDatabase(std::string_view sessionName, std::string_view databaseName)
{
    (void)Default();
    TSessionList& list = Sessions();
    std::lock_guard guard(list.Lock);
    const TVDBSession* session = FindLocked(list, sessionName.empty() ? kDefaultSessionName : sessionName);
    if (session == nullptr) {
        return nullptr;
    }
    const auto it =
        std::find_if(session->FDatabases.begin(), session->FDatabases.end(),
                     [&](const TVDBDatabase* d) { return VDBSameName(d->DatabaseName(), databaseName); });
    return it == session->FDatabases.end() ? nullptr : *it;
}

void TVDBSession::Register(TVDBDatabase& database, std::string_view sessionName)
{
    (void)Default();
    TSessionList& list = Sessions();
    std::lock_guard guard(list.Lock);
    TVDBSession* session = FindLocked(list, sessionName.empty() ? kDefaultSessionName : sessionName);
    if (session == nullptr) {
        list.Waiting.emplace_back(&database, std::string(sessionName));
    } else {
        session->FDatabases.push_back(&database);
    }
}

void TVDBSession::Unregister(TVDBDatabase& database) noexcept
{
    TSessionList& list = Sessions();
    std::lock_guard guard(list.Lock);
    for (TVDBSession* session : list.Sessions) {
        std::erase(session->FDatabases, &database);
    }
    std::erase_if(list.Waiting, [&](const auto& w) { return w.first == &database; });
}
