// Random damage to a small database: every open, check and allocation works or raises EVDBException,
// and a refused or read-only open leaves the file as it was.
#include <random>

#include "StorageTestSupport.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBFreeSpaceManager.h"
#include "engine/storage/VDBSystemDirectory.h"

namespace {

// Mutations land mostly in the header area and the page headers, where decoding decisions are made.
void Mutate(std::vector<std::uint8_t>& bytes, std::mt19937& random)
{
    const int count = static_cast<int>(random() % 6 + 1);
    for (int i = 0; i < count; ++i) {
        std::size_t at = 0;
        switch (random() % 4) {
        case 0:
            at = random() % 340;
            break;
        case 1:
            // Picks one of the first 40 bytes at seven places 4096 apart: a third draw of 2 and a
            // last of 5 give 333 + 8192 + 5 = 8530.
            at = 333 + (random() % 7) * 4096 + random() % 40;
            break;
        case 2:
            at = random() % bytes.size();
            break;
        default:
            if (random() % 8 == 0) {
                // The new length can be 0, so the function returns at once: another round would
                // take a modulo by zero.
                bytes.resize(random() % bytes.size());
                return;
            }
            at = random() % bytes.size();
            break;
        }
        // The first two cases use fixed ranges that do not look at the file's length.
        if (at < bytes.size()) {
            // A third of the hits store a random byte, which may equal the old one; the others
            // flip one bit and so do change it.
            bytes[at] = random() % 3 == 0 ? static_cast<std::uint8_t>(random())
                                          : static_cast<std::uint8_t>(bytes[at] ^ (1u << (random() % 8)));
        }
    }
}

void Exercise(TVDBDiskDatabaseData& db, bool readOnly)
{
    TVDBDatabaseVerifier verifier(db.PageManager());
    (void)verifier.Verify();
    (void)verifier.ListPages();
    (void)db.SystemDirectory().GetFileFirstPageNo(TVDBDBFileType::dbftTablesList);
    // Allocating writes to the file, so it is left out for read-only sessions.
    if (!readOnly) {
        TVDBDatabaseFreeSpaceManager& fsm = db.PageManager().FreeSpaceManager();
        const std::int32_t page = fsm.GetPage();
        fsm.FreePage(page);
    }
}

} // namespace

TEST(StorageFuzz, DamagedFilesNeverCrashOrChangeWhenRefused)
{
    TTempDir dir;
    // The fixed seed repeats the same damage on each run, so a reported round can be reproduced.
    std::mt19937 random(20261231);
    for (const bool enciphered : {false, true}) {
        const TVDBCryptoInfo crypto = enciphered ? Aes256("pw") : TVDBCryptoInfo{};
        const std::string source = dir.File("good.vdb");
        TVDBDiskDatabaseData::CreateDatabase(source, TVDBCreateOptions{}, crypto);
        const std::vector<std::uint8_t> good = ReadBytes(source);
        for (int round = 0; round < 250; ++round) {
            std::vector<std::uint8_t> bytes = good;
            Mutate(bytes, random);
            const std::string path = dir.File("fuzz.vdb");
            WriteBytes(path, bytes);
            TVDBConnectParams params;
            params.ReadOnly = round % 2 == 0;
            TVDBDiskDatabaseData db(path);
            bool opened = false;
            try {
                const std::int32_t session = db.ConnectSession(crypto, params);
                opened = true;
                // The inner try lets DisconnectSession run even when Exercise raises; an
                // EVDBException from the disconnect itself ends in the outer handler.
                try {
                    Exercise(db, params.ReadOnly);
                } catch (const EVDBException&) {
                }
                db.DisconnectSession(session);
            } catch (const EVDBException&) {
            }
            // A writable session that opened may rightly have changed the file, so only the other
            // rounds are compared.
            if (!opened || params.ReadOnly) {
                ASSERT_EQ(ReadBytes(path), bytes) << "round " << round;
            }
        }
    }
}
