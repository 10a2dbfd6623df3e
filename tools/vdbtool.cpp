// vdbtool: creates, describes and checks database files from the command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBFreeSpaceManager.h"
#include "engine/storage/VDBSecure.h"
#include "engine/storage/VDBTableListFile.h"
#include "engine/storage/VDBTableVerifier.h"
#include "tools/shell/VDBRecover.h"
#include "tools/shell/VDBShellOutput.h"

namespace {

constexpr const char* kUsage = "usage: vdbtool create [--password PW] [--cipher aes256|none] FILE\n"
                               "       vdbtool info [--password PW] FILE\n"
                               "       vdbtool pages [--password PW] FILE\n"
                               "       vdbtool verify [--password PW] FILE\n"
                               "       vdbtool tables [--password PW] FILE\n"
                               "       vdbtool dump [--password PW] FILE TABLE\n"
                               "       vdbtool recover [--password PW] FILE OUT\n";

struct TArgs
{
    std::string Command;
    std::string File;
    std::string Table;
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
        } else if ((args.Command == "dump" || args.Command == "recover") && args.Table.empty()) {
            args.Table = arg;
        } else {
            throw TUsageError("unexpected argument " + arg);
        }
    }
    if (args.File.empty()) {
        throw TUsageError("missing FILE");
    }
    if (args.Command == "dump" && args.Table.empty()) {
        throw TUsageError("missing TABLE");
    }
    if (args.Command == "recover" && args.Table.empty()) {
        throw TUsageError("missing OUT");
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
    int rc = 1;
    try {
        if constexpr (std::is_invocable_v<TWork, TVDBDiskDatabaseData&, std::int32_t>) {
            rc = work(database, session);
        } else {
            rc = work(database);
        }
    } catch (const EVDBException&) {
        database.DisconnectSession(session);
        throw;
    }
    database.DisconnectSession(session);
    return rc;
}

// The catalog of a connected database, loaded.
TVDBTableListFile& OpenCatalog(TVDBDiskDatabaseData& database, std::int32_t session)
{
    TVDBTableListFile& catalog = database.TablesList();
    const TVDBTablesListLock lock(database.PageManager());
    catalog.Load(session);
    return catalog;
}

bool IsRequired(const TVDBTableMetaData& meta, const TVDBFieldDef& def)
{
    for (const TVDBConstraintDef& constraint : meta.ConstraintDefs) {
        if (constraint.FType == TVDBConstraintType::ctNotNull && !constraint.FColumns.empty() &&
            VDBSameName(constraint.FColumns[0].FName, def.FName)) {
            return true;
        }
    }
    return false;
}

// Each table with its columns (name, declared type, size, required) and its indexes.
int Tables(const TArgs& args)
{
    return WithDatabase(args, [](TVDBDiskDatabaseData& database, std::int32_t session) {
        TVDBTableListFile& catalog = OpenCatalog(database, session);
        for (const std::u16string& name : catalog.GetTablesList()) {
            TVDBDiskTableData table(database.PageManager(), catalog, name, session);
            std::printf("%s\n", VDBNameText(name).c_str());
            for (const TVDBFieldDef& def : table.FieldDefs().Defs()) {
                std::printf("  column %s %s %d%s\n", VDBNameText(def.FName).c_str(),
                            std::string(VDBAdvancedFieldTypeName(def.FAdvancedFieldType)).c_str(),
                            def.FFieldSize, IsRequired(table.MetaData(), def) ? " required" : "");
            }
            for (const TVDBIndexDef& index : table.MetaData().IndexDefs) {
                std::string columns;
                for (const TVDBIndexColumn& column : index.FColumns) {
                    columns += (columns.empty() ? "" : ", ") + VDBNameText(column.FFieldName) +
                               (column.FDescending ? " desc" : "") +
                               (column.FCaseInsensitive ? " nocase" : "");
                }
                std::printf("  index %s%s%s (%s)\n", VDBNameText(index.FName).c_str(),
                            index.FPrimary ? " primary" : "", index.FUnique ? " unique" : "",
                            columns.c_str());
            }
        }
        return 0;
    });
}


// Binary values as 0x and two hex digits per byte.
std::string Hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex = "0x";
    for (const std::uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::string FieldText(TVDBDiskTableData& table,
                      const std::vector<std::uint8_t>& record,
                      std::size_t field,
                      std::int32_t session)
{
    const TVDBFieldDef& def = table.FieldDefs().GetDef(field);
    if (VDBIsFieldNull(record, field)) {
        return "\\N";
    }
    if (!def.IsBLOB()) {
        const TVDBVariant value = VDBGetFieldValue(table.FieldDefs(), record, field);
        if (VDBIsWideStringDataType(def.FBaseFieldType)) {
            return VDBShellTSVText(VDBNameText(value.GetAsWideString()));
        }
        if (def.FBaseFieldType == TVDBBaseFieldType::bftBytes ||
            def.FBaseFieldType == TVDBBaseFieldType::bftVarBytes) {
            std::string hex = "0x";
            for (const char c : value.GetAsBytes()) {
                static constexpr char kDigits[] = "0123456789abcdef";
                hex += kDigits[static_cast<unsigned char>(c) >> 4];
                hex += kDigits[static_cast<unsigned char>(c) & 15];
            }
            return hex;
        }
        return VDBShellTSVText(VDBAnsiToUTF8(value.GetAsString()));
    }
    const std::vector<std::uint8_t> bytes = table.OpenBLOB(record, field, session).ReadAll();
    if (def.FBaseFieldType == TVDBBaseFieldType::bftClob) {
        return VDBShellTSVText(VDBAnsiToUTF8(std::string(bytes.begin(), bytes.end())));
    }
    if (def.FBaseFieldType == TVDBBaseFieldType::bftWideClob) {
        std::u16string wide(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < wide.size(); ++i) {
            wide[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        return VDBShellTSVText(VDBNameText(wide));
    }
    return Hex(bytes);
}

// The table's rows in physical order, a header line of column names first.
int Dump(const TArgs& args)
{
    return WithDatabase(args, [&args](TVDBDiskDatabaseData& database, std::int32_t session) {
        TVDBTableListFile& catalog = OpenCatalog(database, session);
        const std::u16string name = VDBAnsiToWide(VDBUTF8ToAnsi(args.Table));
        TVDBDiskTableData table(database.PageManager(), catalog, name, session);
        const TVDBFieldDefs& defs = table.FieldDefs();
        std::string line;
        for (std::size_t i = 0; i < defs.Count(); ++i) {
            line += (i == 0 ? "" : "\t") + VDBShellTSVText(VDBNameText(defs.GetDef(i).FName));
        }
        std::printf("%s\n", line.c_str());
        std::vector<std::uint8_t> record(defs.GetMemoryRecordBufferSize());
        TVDBNavigationInfo info;
        info.GetRecordMode = TVDBGetRecordMode::grmNext;
        info.FirstPosition = true;
        info.RecordBuffer = record;
        for (table.Records().GetRecordBuffer(info, session);
             info.GetRecordResult == TVDBGetRecordResult::grrOK;
             table.Records().GetRecordBuffer(info, session)) {
            info.FirstPosition = false;
            line.clear();
            for (std::size_t i = 0; i < defs.Count(); ++i) {
                line += (i == 0 ? "" : "\t") + FieldText(table, record, i, session);
            }
            std::printf("%s\n", line.c_str());
        }
        return 0;
    });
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
    return WithDatabase(args, [](TVDBDiskDatabaseData& database, std::int32_t session) {
        const TVDBTableCheck tables = TVDBTableVerifier(database, session).Verify();
        std::vector<std::string> problems = TVDBDatabaseVerifier(database.PageManager()).Verify(tables.Pages);
        problems.insert(problems.end(), tables.Problems.begin(), tables.Problems.end());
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

// Every readable row of FILE into the new file OUT (same cipher and password), with a line per loss.
int Recover(const TArgs& args)
{
    TVDBConnectParams params;
    params.Exclusive = false;
    params.ReadOnly = true;
    return VDBRecoverDatabase(args.File, args.Table, args.Crypto, params, stdout);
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
        if (args.Command == "tables") {
            return Tables(args);
        }
        if (args.Command == "dump") {
            return Dump(args);
        }
        if (args.Command == "recover") {
            return Recover(args);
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
