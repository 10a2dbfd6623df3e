// Two processes allocate and free pages of one file opened shared: the free-space lock byte and the
// re-read of the maps keep them from handing out a page twice.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "StorageTestSupport.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBFreeSpaceManager.h"

namespace {

// Runs the same random mix of GetPage and FreePage in two processes on one shared file, then
// compares what each still holds. The parent creates the file, starts ChildWorker with the path in
// this environment variable and churns alongside it. The child hands its set back as a text file
// beside the database, which the parent reads only after waitpid, when the list is complete.
// Finally the maps themselves are counted against both sets.
constexpr const char* kChildEnv = "ZENTA_SHARED_ACCESS_FILE";

// Allocates and frees pages at random; returns the pages still held at the end.
std::set<std::int32_t> Churn(const std::string& path, unsigned seed)
{
    TVDBDiskDatabaseData db(path);
    TVDBConnectParams shared;
    shared.Exclusive = false;
    const std::int32_t session = db.ConnectSession({}, shared);
    TVDBDatabaseFreeSpaceManager& fsm = db.PageManager().FreeSpaceManager();
    std::mt19937 random(seed);
    std::set<std::int32_t> held;
    for (int i = 0; i < 2000; ++i) {
        // An empty set forces an allocation, so the modulo below never divides by zero. Otherwise
        // two steps in three allocate, which leaves about 2000 / 3 = 667 pages held.
        if (held.empty() || random() % 3 != 0) {
            held.insert(fsm.GetPage());
        } else {
            auto it = held.begin();
            std::advance(it, static_cast<long>(random() % held.size()));
            fsm.FreePage(*it);
            held.erase(it);
        }
    }
    db.DisconnectSession(session);
    return held;
}

} // namespace

// The child's half; runs only when started by TwoProcessesNeverShareAPage.
TEST(SharedAccess, ChildWorker)
{
    const char* path = std::getenv(kChildEnv);
    // In an ordinary run of the suite the variable is unset, and the test skips.
    if (path == nullptr) {
        GTEST_SKIP() << "runs as the second process of SharedAccess.TwoProcessesNeverShareAPage";
    }
    std::ofstream out(std::string(path) + ".child");
    for (const std::int32_t p : Churn(path, 2)) {
        out << p << "\n";
    }
}

TEST(SharedAccess, TwoProcessesNeverShareAPage)
{
    TTempDir dir;
    const std::string path = dir.File("shared.vdb");
    TVDBDiskDatabaseData::CreateDatabase(path, TVDBCreateOptions{}, TVDBCryptoInfo{});

    const pid_t child =
        childprocess::SpawnTest("SharedAccess.ChildWorker", std::string(kChildEnv) + "=" + path);
    ASSERT_NE(child, -1);

    // Churning before the wait makes the two processes overlap.
    const std::set<std::int32_t> mine = Churn(path, 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::set<std::int32_t> theirs;
    std::ifstream in(path + ".child");
    for (std::int32_t p = 0; in >> p;) {
        theirs.insert(p);
    }
    ASSERT_FALSE(theirs.empty());
    for (const std::int32_t p : mine) {
        EXPECT_EQ(theirs.count(p), 0u) << "page " << p << " handed to both processes";
    }

    TVDBDiskDatabaseData db(path);
    const std::int32_t session = db.ConnectSession({}, {});
    TVDBDatabaseFreeSpaceManager& fsm = db.PageManager().FreeSpaceManager();
    std::int32_t used = 0;
    // Free-space system pages are not counted, since they are in use without being held by a
    // churn.
    for (std::int32_t p = 7; p < fsm.Header().TotalPageCount; ++p) {
        used += fsm.IsPageUsed(p) && !fsm.Geometry().IsFSMSystemPage(p) ? 1 : 0;
    }
    EXPECT_EQ(used, static_cast<std::int32_t>(mine.size() + theirs.size()));
    const auto problems = TVDBDatabaseVerifier(db.PageManager()).VerifyMaps();
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    db.DisconnectSession(session);
}
