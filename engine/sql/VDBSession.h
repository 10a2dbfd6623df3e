// Named sessions: each ties the datasets that name it to its database components by database name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TVDBDatabase;

// A session is unique in the process by name (without regard to case); "Default" always exists. The
// process-wide list of sessions and their database lists are guarded by one lock. Databases register
// themselves with the session they name; a session does not own them.
class TVDBSession
{
public:
    // Raises "Session name missing" for an empty name, "Duplicate session name '%s'" for a taken one.
    explicit TVDBSession(std::string sessionName);
    ~TVDBSession(); // the databases it still lists fall back to no session
    TVDBSession(const TVDBSession&) = delete;
    TVDBSession& operator=(const TVDBSession&) = delete;

    [[nodiscard]] static TVDBSession& Default();
    [[nodiscard]] const std::string& SessionName() const noexcept { return FSessionName; }

    // The database of a session by database name, both without regard to case; nullptr when absent.
    [[nodiscard]] static TVDBDatabase* FindDatabase(std::string_view sessionName,
                                                    std::string_view databaseName);

private:
    friend class TVDBDatabase;
    static void Register(TVDBDatabase& database, std::string_view sessionName);
    static void Unregister(TVDBDatabase& database) noexcept;

    std::string FSessionName;
    std::vector<TVDBDatabase*> FDatabases; // not owned
};

inline constexpr const char* kDefaultSessionName = "Default";
inline constexpr std::int32_t kErrSessionNameMissing = 30810;
inline constexpr std::int32_t kErrDuplicateSessionName = 30811;
