// Small database files for the fuzz targets: a folder of the process, file bytes and a vault-like file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBTableListFile.h"
#include "engine/storage/VDBTableVerifier.h"

using TFuzzBytes = std::vector<std::uint8_t>;

// A folder of this process, removed when the process ends.
class TFuzzFolder
{
public:
    // The process id in the name keeps fuzz processes running side by side out of each other's
    // files.
    TFuzzFolder()
        : FPath(std::filesystem::temp_directory_path() / ("zenta_fuzz_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(FPath);
    }
    ~TFuzzFolder()
    {
        // With an error code, a failed removal is reported here instead of being thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TFuzzFolder(const TFuzzFolder&) = delete;
    TFuzzFolder& operator=(const TFuzzFolder&) = delete;
    [[nodiscard]] std::string File(const std::string& name) const { return (FPath / name).string(); }

    // Creates the folder on first use. Static destructors run at a normal exit but not after
    // std::abort, so an aborted run leaves its last files in place.
    static TFuzzFolder& Instance()
    {
        static TFuzzFolder folder;
        return folder;
    }

private:
    std::filesystem::path FPath;
};

// A file that cannot be opened gives an empty vector, not an error.
inline TFuzzBytes FuzzReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void FuzzWriteFile(const std::string& path, const TFuzzBytes& bytes)
{
    // Truncation matters because inputs reuse the same path: without it, a shorter file would keep
    // the tail of the previous one. The stream closes on return, before the caller opens the
    // database.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline TVDBCryptoInfo FuzzAes256(const std::string& password)
{
    TVDBCryptoInfo info;
    info.Password = password;
    info.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    info.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    return info;
}

inline TVDBCreateOptions FuzzSmallPages()
{
    TVDBCreateOptions options;
    // Small pages keep the file short, as its bytes are copied and written again for each input.
    options.PageSize = 1024;
    return options;
}

// A vault-like file: Category (primary index) with a few rows, PW with a memo, a BLOB and NULLs.
inline void FuzzMakeVault(const std::string& path, const TVDBCryptoInfo& crypto)
{
    using A = TVDBAdvancedFieldType;
    TVDBDiskDatabaseData::CreateDatabase(path, FuzzSmallPages(), crypto);
    TVDBDiskDatabaseData database(path);
    const std::int32_t session = database.ConnectSession(crypto, {});
    TVDBDiskPageManager& pages = database.PageManager();
    TVDBTableListFile& catalog = database.TablesList();
    TVDBTableMetaData category;
    category.FieldDefs = TVDBFieldDefs(
        {TVDBFieldDef::Make(u"CA_KEY", A::aftChar, 25), TVDBFieldDef::Make(u"CA_Name", A::aftChar, 50)});
    TVDBConstraintDef required;
    required.FType = TVDBConstraintType::ctNotNull;
    required.FColumns = {{0, u"CA_KEY"}};
    category.ConstraintDefs = {required};
    TVDBIndexDef primary;
    primary.FName = u"IDX_PRIMARY";
    primary.FPrimary = primary.FUnique = true;
    primary.FColumns = {{u"CA_KEY", false, false}};
    category.IndexDefs = {primary};
    TVDBDiskTableData::CreateTable(pages, catalog, session, u"Category", category);
    TVDBTableMetaData pw;
    std::vector<TVDBFieldDef> fields = {
        TVDBFieldDef::Make(u"PW_KEY", A::aftChar, 25), TVDBFieldDef::Make(u"PW_Text", A::aftMemo),
        TVDBFieldDef::Make(u"PW_Data", A::aftBlob), TVDBFieldDef::Make(u"PW_Expiration", A::aftInteger)};
    // Set before the list is handed to TVDBFieldDefs. Only PW_Data gets these settings; the memo
    // keeps its defaults, so the file holds BLOB fields of two kinds.
    fields[2].FBLOBCompressionAlgorithm = 1;
    fields[2].FBLOBCompressionMode = 1;
    fields[2].FBLOBBlockSize = 700;
    pw.FieldDefs = TVDBFieldDefs(fields);
    TVDBDiskTableData::CreateTable(pages, catalog, session, u"PW", pw);
    {
        TVDBDiskTableData table(pages, catalog, u"Category", session);
        for (int i = 0; i < 40; ++i) {
            std::vector<std::uint8_t> record = table.NewRecord();
            TVDBVariant key;
            key.SetAsString("key_" + std::to_string(1000 + i));
            VDBSetFieldValue(table.FieldDefs(), record, 0, key);
            TVDBVariant text;
            // The length cycles from 0 to 8, so rows 0, 9, 18, 27 and 36 get an empty text.
            text.SetAsString(std::string(static_cast<std::size_t>(i % 9), 'n'));
            VDBSetFieldValue(table.FieldDefs(), record, 1, text);
            (void)table.InsertRecord(record, session);
        }
        table.Commit(session);
    }
    {
        TVDBDiskTableData table(pages, catalog, u"PW", session);
        for (int i = 0; i < 4; ++i) {
            std::vector<std::uint8_t> record = table.NewRecord();
            TVDBVariant key;
            key.SetAsString("k" + std::to_string(i));
            VDBSetFieldValue(table.FieldDefs(), record, 0, key);
            for (std::size_t field : {1U, 2U}) {
                TVDBCompressedBLOBStream value(table.Records().Codec().BLOBDescriptor(field));
                // Sizes are 5, 905, 1805 and 2705 bytes; with the 700-byte blocks of PW_Data that
                // makes one, two, three and four blocks.
                const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(i) * 900 + 5,
                                                      static_cast<std::uint8_t>('a' + i));
                value.Write(0, bytes);
                // Works on the record buffer, so it has to come before InsertRecord stores that
                // buffer as a row.
                table.WriteBLOB(record, field, value);
            }
            // Row 2 never sets PW_Expiration; the others get 0, 30 and 90.
            if (i != 2) {
                TVDBVariant days;
                days.SetAsInteger(i * 30);
                VDBSetFieldValue(table.FieldDefs(), record, 3, days);
            }
            (void)table.InsertRecord(record, session);
        }
        table.Commit(session);
    }
    database.DisconnectSession(session);
}

// While active in scope, any write, flush or truncate of a file is a failure of the target.
class TNoWriteScope
{
public:
    // Declare it ahead of the database object: it is then destroyed after it, and writes made
    // while the database closes are caught too.
    explicit TNoWriteScope(bool active) : FActive(active)
    {
        // Static, because the hook is registered by address and must outlive the scope that
        // installs it.
        static TNoWriteHook hook;
        if (FActive) {
            VDBSetFileIOHook(&hook);
        }
    }
    ~TNoWriteScope()
    {
        if (FActive) {
            // Clears the hook instead of restoring an earlier one, so active scopes must not be
            // nested: the end of the inner one would switch off the outer.
            VDBSetFileIOHook(nullptr);
        }
    }
    TNoWriteScope(const TNoWriteScope&) = delete;
    TNoWriteScope& operator=(const TNoWriteScope&) = delete;

private:
    class TNoWriteHook : public TVDBFileIOHook
    {
    public:
        // Aborts for whichever kind of operation is announced. An exception could be caught by
        // FuzzAttempt around the database calls; an abort cannot.
        int BeforeIO(TVDBFileIOKind, const std::string&) override { std::abort(); }
    };
    bool FActive;
};

// `vdbtool verify`'s checks of the session's file and its page list; raises EVDBException on bad input.
inline void FuzzVerify(TVDBDiskDatabaseData& database, std::int32_t session)
{
    // Has to run first, since the page owners it collects are what the database check compares
    // with the pages in use. The problem texts are not examined: damaged input is expected to
    // produce them, and only a crash or a foreign exception counts.
    const TVDBTableCheck tables = TVDBTableVerifier(database, session).Verify();
    TVDBDatabaseVerifier verifier(database.PageManager());
    (void)verifier.Verify(tables.Pages);
    (void)verifier.ListPages();
}
