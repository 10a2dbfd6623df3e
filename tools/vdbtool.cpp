// vdbtool: creates, describes and checks database files from the command line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBFreeSpaceManager.h"
#include "engine/storage/VDBSecure.h"

namespace {

constexpr const char* kUsage = "usage: vdbtool create [--password PW] [--cipher aes256|none] FILE\n"
                               "       vdbtool info [--password PW] FILE\n"
                               "       vdbtool pages [--password PW] FILE\n"
                               "       vdbtool verify [--password PW] FILE\n";

struct TArgs
{
    std::string Command;
    std::string File;
    TVDBCryptoInfo Crypto;
    bool HasPassword = false;
    std::optional<std::string> Cipher;
};

class TUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The password is copied into the parameters and wiped from the argument vector.
TArgs ParseArgs(int argc, char** argv)
{
    TArgs args;
    if (argc < 2) {
        throw TUsageError("missing command");
    }
    args.Command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password" && i + 1 < argc) {
            ++i;
            args.Crypto.Password = argv[i];
            VDBSecureZero(argv[i], std::strlen(argv[i]));
            args.HasPassword = true;
        } else if (arg == "--cipher" && i + 1 < argc && args.Command == "create") {
            args.Cipher = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            throw TUsageError("unknown option " + arg);
        } else if (args.File.empty()) {
            args.File = arg;
        } else {
            throw TUsageError("unexpected argument " + arg);
        }
    }
    if (args.File.empty()) {
        throw TUsageError("missing FILE");
    }
    if (args.HasPassword) {
        args.Crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
        args.Crypto.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    }
    return args;
}

int Create(TArgs& args)
{
    const std::string cipher = args.Cipher.value_or(args.HasPassword ? "aes256" : "none");
    if (cipher == "none") {
        args.Crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craNone);
        VDBSecureClear(args.Crypto.Password);
    } else if (cipher == "aes256") {
        if (!args.HasPassword) {
            throw TUsageError("--cipher aes256 needs --password");
        }
    } else {
        throw TUsageError("unknown cipher " + cipher);
    }
    TVDBCreateOptions options;
    options.PageSize = 4096;
    options.ExtentPageCount = 8;
    TVDBDiskDatabaseData::CreateDatabase(args.File, options, args.Crypto);
    return 0;
}

int Info(const TArgs& args)
{
    TVDBDiskPageManager pages;
    bool readOnly = true;
    pages.OpenDatabase(args.File, args.Crypto, !args.HasPassword, false, readOnly);
    const TVDBDBHeader& h = pages.DBHeader();
    const TVDBFSMHeader fsm = pages.ReadFSMHeader();
    const TVDBTLHeader tl = pages.ReadTLHeader();
    std::printf("Signature: %.4s\n", reinterpret_cast<const char*>(h.Signature.data()));
    std::printf("Version: %g\n", h.Version);
    std::printf("PageSize: %u\n", unsigned{h.PageSize});
    std::printf("HeaderSize: %u\n", unsigned{h.HeaderSize});
    std::printf("ExtentPageCount: %u\n", unsigned{h.ExtentPageCount});
    std::printf("MaxSessionCount: %u\n", h.MaxSessionCount);
    std::printf("ReservedSize: %u\n", h.ReservedSize);
    std::printf("CryptoAlgorithm: %u\n", unsigned{h.CryptoHeader.CryptoAlgorithm});
    std::printf("CryptoMode: %u\n", unsigned{h.CryptoHeader.CryptoMode});
    std::printf("CryptoAskPassword: %u\n", unsigned{h.CryptoHeader.CryptoAskPassword});
    std::printf("FSMHeaderSize: %u\n", unsigned{h.FSMHeaderSize});
    std::printf("TLHeaderSize: %u\n", unsigned{h.TLHeaderSize});
    std::printf("LockedBytesCount: %u\n", unsigned{h.LockedBytesCount});
    std::printf("FUnicodeNames: %u\n", unsigned{h.FUnicodeNames});
    std::printf("HeaderOffset: %lld\n", static_cast<long long>(pages.Offsets().DBHeader));
    std::printf("FirstPageOffset: %lld\n", static_cast<long long>(pages.Offsets().FirstPage));
    std::printf("TotalPageCount: %d\n", fsm.TotalPageCount);
    std::printf("FreePageCount: %d\n", fsm.FreePageCount);
    std::printf("FSMState: %u\n", fsm.State);
    std::printf("TableCount: %u\n", tl.TableCount);
    std::printf("TLState: %u\n", tl.State);
    std::printf("StatePageCount: %u\n", tl.StatePageCount);
    if (pages.Offsets().SFMHeader >= 0) {
        const TVDBSFMHeader sfm = pages.ReadSFMHeader();
        std::printf("SFMCount: %d\n", sfm.Count);
        std::printf("SFMState: %u\n", sfm.State);
    }
    std::printf("FileSize: %lld\n", static_cast<long long>(pages.DatabaseFile().GetSize()));
    pages.CloseDatabase();
    return 0;
}

// Opens for reading, shared with other holders, and runs work with the database connected.
template <typename TWork> int WithDatabase(const TArgs& args, TWork&& work)
{
    TVDBDiskDatabaseData database(args.File);
    TVDBConnectParams params;
    params.Exclusive = false;
    params.ReadOnly = true;
    const std::int32_t session = database.ConnectSession(args.Crypto, params);
    const int rc = work(database);
    database.DisconnectSession(session);
    return rc;
}

int Pages(const TArgs& args)
{
    return WithDatabase(args, [](TVDBDiskDatabaseData& database) {
        for (const TVDBPageInfo& page : TVDBDatabaseVerifier(database.PageManager()).ListPages()) {
            const char* state = page.Kind == "free" ? "-" : page.Enciphered ? "enciphered" : "clear";
            std::printf("%d %s %s\n", page.PageNo, page.Kind.c_str(), state);
        }
        return 0;
    });
}

int Verify(const TArgs& args)
{
    return WithDatabase(args, [](TVDBDiskDatabaseData& database) {
        const std::vector<std::string> problems = TVDBDatabaseVerifier(database.PageManager()).Verify();
        for (const std::string& problem : problems) {
            std::printf("%s\n", problem.c_str());
        }
        if (problems.empty()) {
            std::printf("ok\n");
            return 0;
        }
        std::printf("%zu problems\n", problems.size());
        return 1;
    });
}

} // namespace

int main(int argc, char** argv)
{
    try {
        TArgs args = ParseArgs(argc, argv);
        if (args.Command == "create") {
            return Create(args);
        }
        if (args.Command == "info") {
            return Info(args);
        }
        if (args.Command == "pages") {
            return Pages(args);
        }
        if (args.Command == "verify") {
            return Verify(args);
        }
        throw TUsageError("unknown command " + args.Command);
    } catch (const TUsageError& e) {
        std::cerr << "Error: " << e.what() << "\n" << kUsage;
        return 1;
    } catch (const EVDBException& e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
}
