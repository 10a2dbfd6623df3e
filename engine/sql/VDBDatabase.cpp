// The database component.
#include "engine/sql/VDBDatabase.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/VDBDataSet.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalEngine.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBSession.h"

TVDBDatabase::TVDBDatabase()
{
    TVDBSession::Register(*this, FSessionName);
}

TVDBDatabase::~TVDBDatabase()
{
    Close();
    TVDBSession::Unregister(*this);
}

void TVDBDatabase::CheckInactive() const
{
    if (Connected()) {
        VDBRaise(kErrDatabaseOpen, "Cannot perform this operation on an open database");
    }
}

void TVDBDatabase::SetDatabaseName(const std::string& name)
{
    CheckInactive();
    FDatabaseName = name;
}

void TVDBDatabase::SetDatabaseFileName(const std::string& fileName)
{
    CheckInactive();
    FDatabaseFileName = fileName;
}

void TVDBDatabase::SetSessionName(const std::string& name)
{
    CheckInactive();
    TVDBSession::Unregister(*this);
    FSessionName = name;
    TVDBSession::Register(*this, FSessionName);
}

void TVDBDatabase::SetInMemory(bool value)
{
    CheckInactive();
    FInMemory = value;
}

void TVDBDatabase::SetExclusive(bool value)
{
    CheckInactive();
    FExclusive = value;
}

void TVDBDatabase::SetReadOnly(bool value)
{
    CheckInactive();
    FReadOnly = value;
}

void TVDBDatabase::SetCaseInsensitive(bool value)
{
    CheckInactive();
    FCaseInsensitive = value;
}

void TVDBDatabase::SetFormatVersion(double value)
{
    CheckInactive();
    FFormatVersion = value;
}

void TVDBDatabase::SetOptions(const TVDBDatabaseOptions& options)
{
    CheckInactive();
    FOptions = options;
}

void TVDBDatabase::SetLockParams(const TVDBLockParams& params)
{
    CheckInactive();
    FLockParams = params;
}

void TVDBDatabase::SetCryptoParams(const TVDBDatabaseCryptoParams& params)
{
    CheckInactive();
    FCryptoParams = params;
}

void TVDBDatabase::SetBackupParams(const TVDBBackupParams& params)
{
    CheckInactive();
    FBackupParams = params;
}

void TVDBDatabase::SetPassword(std::string_view password)
{
    CheckInactive();
    ClearPassword();
    if (password.size() > kMaxPasswordLength) {
        VDBRaise(kErrPasswordTooLong, "Password longer than %d bytes",
                 {static_cast<int>(kMaxPasswordLength)});
    }
    std::memcpy(FPassword.Bytes().data(), password.data(), password.size());
    FPasswordLength = password.size();
}

void TVDBDatabase::SetPassword(std::u16string_view password)
{
    CheckInactive();
    ClearPassword();
    std::size_t length = 0;
    try {
        // One character at a time: each piece is short and wiped at once, so nothing grows unwiped.
        for (std::size_t i = 0; i < password.size();) {
            const bool pair = password[i] >= 0xD800 && password[i] < 0xDC00 && i + 1 < password.size() &&
                              password[i + 1] >= 0xDC00 && password[i + 1] < 0xE000;
            const std::size_t units = pair ? 2 : 1;
            std::string piece = VDBWideToAnsi(password.substr(i, units));
            i += units;
            if (length + piece.size() > kMaxPasswordLength) {
                VDBSecureClear(piece);
                VDBRaise(kErrPasswordTooLong, "Password longer than %d bytes",
                         {static_cast<int>(kMaxPasswordLength)});
            }
            std::memcpy(FPassword.Bytes().data() + length, piece.data(), piece.size());
            length += piece.size();
            VDBSecureClear(piece);
        }
    } catch (const EVDBException&) {
        ClearPassword();
        throw;
    }
    FPasswordLength = length;
}

void TVDBDatabase::ClearPassword() noexcept
{
    VDBSecureZero(FPassword.Bytes().data(), FPassword.Size());
    FPasswordLength = 0;
}

TVDBSessionParams TVDBDatabase::MakeSessionParams() const
{
    TVDBSessionParams params;
    params.DatabaseName = FDatabaseName;
    params.SessionName = FSessionName;
    params.DatabaseFileName = FDatabaseFileName;
    params.InMemory = FInMemory;
    params.Exclusive = FExclusive;
    params.ReadOnly = FReadOnly;
    params.FormatVersion = FFormatVersion;
    params.LockParams = FLockParams;
    params.Options = FOptions;
    TVDBCryptoInfo& crypto = params.CryptoInfo;
    crypto.CryptoAlgorithm = static_cast<std::uint8_t>(FCryptoParams.CryptoAlgorithm);
    crypto.CryptoMode = static_cast<std::uint8_t>(FCryptoParams.CryptoMode);
    crypto.UseInitVector = FCryptoParams.UseInitVector;
    crypto.InitVectorSize =
        static_cast<std::uint16_t>(std::clamp<std::int32_t>(FCryptoParams.InitVectorSize, 0, 32));
    // Sized once, so that no unwiped copy is left behind by growth; the crypto record wipes it.
    crypto.Password.reserve(FPasswordLength);
    crypto.Password.assign(reinterpret_cast<const char*>(FPassword.Bytes().data()), FPasswordLength);
    return params;
}

void TVDBDatabase::Open()
{
    Connect(nullptr);
}

void TVDBDatabase::OpenOn(TVDBLocalDatabase& tables)
{
    CheckInactive();
    Connect(&tables);
}

void TVDBDatabase::Connect(TVDBLocalDatabase* tables)
{
    if (Connected()) {
        return;
    }
    if (FDatabaseName.empty()) {
        VDBRaise(kErrDatabaseNameMissing, "Database name missing");
    }
    if (BeforeConnect) {
        BeforeConnect(*this);
    }
    try {
        auto session = tables != nullptr ? std::make_unique<TVDBLocalSession>(MakeSessionParams(), *tables)
                                         : std::make_unique<TVDBLocalSession>(MakeSessionParams());
        session->Connect();
        FSession = std::move(session);
    } catch (const std::exception& e) {
        // EVDBException from the storage layer, or a failure of the system (memory, file names).
        ClearPassword();
        throw EVDBDatabaseError(std::string("Database open error\r\n") + e.what());
    }
    if (AfterConnect) {
        AfterConnect(*this);
    }
}

void TVDBDatabase::Disconnect(bool wipePassword) noexcept
{
    if (Connected()) {
        if (BeforeDisconnect) {
            BeforeDisconnect(*this);
        }
        while (!FDataSets.empty()) {
            FDataSets.back()->Close();
        }
        FSession.reset();
        if (AfterDisconnect) {
            AfterDisconnect(*this);
        }
    }
    if (wipePassword) {
        ClearPassword();
    }
}

void TVDBDatabase::Close() noexcept
{
    Disconnect(true);
}

void TVDBDatabase::SetConnected(bool value)
{
    if (value) {
        Open();
    } else {
        Close();
    }
}

bool TVDBDatabase::TableExists(std::string_view tableName)
{
    if (tableName.empty()) {
        return false;
    }
    const bool wasConnected = Connected();
    if (!wasConnected) {
        try {
            Open();
        } catch (const EVDBDatabaseError&) {
            return false;
        }
    }
    bool exists = false;
    try {
        exists = FSession->Database().FindTable(tableName) != nullptr;
    } catch (const EVDBException&) {
        if (!wasConnected) {
            Disconnect(false);
        }
        throw;
    }
    if (!wasConnected) {
        Disconnect(false);
    }
    return exists;
}

std::vector<std::string> TVDBDatabase::GetTablesList()
{
    if (!Connected()) {
        Open();
    }
    return FSession->Database().TableNames();
}

void TVDBDatabase::CreateDatabase()
{
    CheckInactive();
    TVDBLocalSession::CreateDatabase(MakeSessionParams());
}

int TVDBDatabase::UseCount() const noexcept
{
    return static_cast<int>(FDataSets.size());
}

void TVDBDatabase::AttachDataSet(TVDBDataSet& dataSet)
{
    if (std::find(FDataSets.begin(), FDataSets.end(), &dataSet) == FDataSets.end()) {
        FDataSets.push_back(&dataSet);
    }
}

void TVDBDatabase::DetachDataSet(TVDBDataSet& dataSet) noexcept
{
    std::erase(FDataSets, &dataSet);
}
