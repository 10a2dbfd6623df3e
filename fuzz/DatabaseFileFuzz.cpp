// A whole small database file with the input laid over its bytes (and perhaps cut short), opened and
// checked as `vdbtool verify` does: every step works or raises EVDBException.
#include "FuzzDatabase.h"
#include "FuzzInput.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBTableVerifier.h"

namespace {

const TFuzzBytes& GoodFile(bool enciphered)
{
    static const TFuzzBytes files[2] = {
        [] {
            const std::string path = TFuzzFolder::Instance().File("clear.vdb");
            FuzzMakeVault(path, {});
            return FuzzReadFile(path);
        }(),
        [] {
            const std::string path = TFuzzFolder::Instance().File("enciphered.vdb");
            FuzzMakeVault(path, FuzzAes256("pw"));
            return FuzzReadFile(path);
        }(),
    };
    return files[enciphered ? 1 : 0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t choice = input.U8();
    const bool enciphered = (choice & 1) != 0;
    TFuzzBytes bytes = GoodFile(enciphered);
    if ((choice & 4) != 0) {
        bytes.resize(input.U32() % bytes.size());
    }
    input.Overlay(bytes);
    const std::string path = TFuzzFolder::Instance().File("fuzz.vdb");
    FuzzWriteFile(path, bytes);
    TVDBConnectParams params;
    params.ReadOnly = (choice & 2) != 0;
    TVDBDiskDatabaseData database(path);
    FuzzAttempt([&] {
        const std::int32_t session =
            database.ConnectSession(enciphered ? FuzzAes256("pw") : TVDBCryptoInfo{}, params);
        FuzzAttempt([&] {
            const TVDBTableCheck tables = TVDBTableVerifier(database, session).Verify();
            TVDBDatabaseVerifier verifier(database.PageManager());
            (void)verifier.Verify(tables.Pages);
            (void)verifier.ListPages();
        });
        database.DisconnectSession(session);
    });
    return 0;
}
