// Comparison driver over the sqlite3 C library: plain SQLite, or SQLCipher when built with
// ZENTA_COMPARE_SQLCIPHER (both export the same symbols, so each gets a program of its own).
#include <array>
#include <cstdio>
#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

#include "bench/compare/CompareDriver.h"

namespace {

// Runs the workload's statements on one sqlite3 connection and turns failing result codes into
// exceptions that carry the library's message. The driver owns the connection and the statements
// only borrow it, so they must be gone before Close, which fails while one is left. Open applies
// the settings in a fixed order, key and page size first, because the later ones already touch the
// file, and reads the journal and sync modes back. Commands and setting queries go through
// short-lived statements of the same class that callers get from Prepare.
constexpr int kPageSize = 4096;
// The first bytes of an unencrypted file; an encrypted one must not start with them.
constexpr std::string_view kClearFileHeader = "SQLite format 3";

// sqlite3_errmsg describes the connection's most recent call, so this has to be called straight
// after the one that failed. The handle is null only when the library had no memory for a
// connection.
[[noreturn]] void Raise(sqlite3* db, const std::string& what)
{
    throw std::runtime_error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

#ifdef ZENTA_COMPARE_SQLCIPHER
std::string Quoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted + "'";
}
#endif

class TSQLiteStatement : public TCompareStatement
{
public:
    TSQLiteStatement(sqlite3* db, std::string_view sql) : LDb(db)
    {
        // The length is passed because a string_view need not end in a zero byte. With a null tail
        // pointer, only the first statement of the text is compiled. On failure FStmt stays null,
        // so nothing is lost when the constructor throws and the destructor does not run.
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &FStmt, nullptr) != SQLITE_OK) {
            Raise(db, "prepare '" + std::string(sql) + "'");
        }
    }
    ~TSQLiteStatement() override { sqlite3_finalize(FStmt); }
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

    // SQLite refuses a bind on a statement that has been stepped and not reset since, so Reset
    // belongs between one run and the next run's values.
    void Bind(int index, const TCompareValue& value) override
    {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            rc = sqlite3_bind_null(FStmt, index);
        } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(FStmt, index, *n);
        } else if (const auto* b = std::get_if<bool>(&value)) {
            // SQLite has no boolean type, so the value is stored as the integer 1 or 0.
            rc = sqlite3_bind_int(FStmt, index, *b ? 1 : 0);
        } else if (const auto* t = std::get_if<std::string_view>(&value)) {
            // SQLITE_TRANSIENT makes the library copy the bytes during the call, so the caller's
            // text may change or go away before the statement runs.
            rc = sqlite3_bind_text(FStmt, index, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        } else {
            const auto& d = std::get<TCompareDate>(value);
            std::array<char, 32> text{};
            // Fixed widths with leading zeros make text order equal date order, as in 2027-03-09.
            // Even the widest values the fields can hold need 26 characters, so the 32-byte buffer
            // does not cut the text and length is its true size.
            const int length =
                d.WithTime
                    ? std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", d.Year,
                                    d.Month, d.Day, d.Hour, d.Minute, d.Second)
                    : std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", d.Year, d.Month, d.Day);
            rc = sqlite3_bind_text(FStmt, index, text.data(), length, SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            Raise(LDb, "bind parameter " + std::to_string(index));
        }
    }

    bool Next() override
    {
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_DONE) {
            return false;
        }
        if (rc != SQLITE_ROW) {
            Raise(LDb, "step");
        }
        const int columns = sqlite3_column_count(FStmt);
        // Integers are read as numbers and everything else as text, so each column is fetched from
        // the row. A NULL adds 0.
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(FStmt, c) == SQLITE_INTEGER) {
                FSink += static_cast<std::size_t>(sqlite3_column_int64(FStmt, c));
            } else {
                // The text is asked for before its size, since converting a value to text can
                // change the number of bytes.
                sqlite3_column_text(FStmt, c);
                FSink += static_cast<std::size_t>(sqlite3_column_bytes(FStmt, c));
            }
        }
        return true;
    }

    std::string_view ColumnText(int column) override
    {
        // Converts a number to text when needed, as for COUNT(*). The view points into the
        // statement's own memory, which the next step, reset or finalize gives up.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
        return text != nullptr ? std::string_view(text, sqlite3_column_bytes(FStmt, column))
                               : std::string_view();
    }

    std::int64_t Execute() override
    {
        int rc;
        while ((rc = sqlite3_step(FStmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            Raise(LDb, "execute");
        }
        return sqlite3_changes(LDb);
    }

    void Reset() override
    {
        // sqlite3_reset keeps the bound values. It returns the last step's error again, so
        // resetting after a failed step throws too.
        if (sqlite3_reset(FStmt) != SQLITE_OK) {
            Raise(LDb, "reset");
        }
    }

private:
    sqlite3* LDb; // not owned
    sqlite3_stmt* FStmt = nullptr;
    std::size_t FSink = 0; // keeps the column reads of Next from being dropped
};

class TSQLiteDriver : public TCompareDriver
{
public:
    // Accepts a null handle, and does not fail when statements are still alive, unlike the
    // sqlite3_close in Close.
    ~TSQLiteDriver() override { sqlite3_close_v2(FDb); }

    void Open(const std::string& path, std::string_view password) override
    {
        if (FDb != nullptr) {
            throw std::logic_error("database already open");
        }
        if (sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            // A failed open usually still gives a handle, which holds the message. It stays in FDb
            // and the destructor closes it.
            Raise(FDb, "open '" + path + "'");
        }
        FPath = path;
        FEncrypted = !password.empty();
        if (FEncrypted) {
#ifdef ZENTA_COMPARE_SQLCIPHER
            // The key must come before anything that reads the file, and the cipher's page size
            // before the first page is read.
            Exec("PRAGMA key = " + Quoted(password));
            Exec("PRAGMA cipher_page_size = " + std::to_string(kPageSize));
#else
            throw std::runtime_error("this build of SQLite has no encryption");
#endif
        } else {
            // Takes effect only while the database is still empty, so it goes ahead of every
            // statement that writes.
            Exec("PRAGMA page_size = " + std::to_string(kPageSize));
        }
        // Reads the file's first page: a wrong key fails here.
        Expect("PRAGMA journal_mode = DELETE", "delete");
        // Setting this mode returns no row, unlike journal_mode, so a second query reads it back;
        // FULL reads as 2.
        Exec("PRAGMA synchronous = FULL");
        Expect("PRAGMA synchronous", "2");
    }

    void Close() override
    {
        // Fails as busy while a prepared statement is not finalized; FDb then keeps the open
        // handle.
        if (sqlite3_close(FDb) != SQLITE_OK) {
            Raise(FDb, "close");
        }
        FDb = nullptr;
        if (FEncrypted) {
            // Looked at only after closing, when the pages have been written. The buffer is
            // exactly as long as the constant, so the two compare as whole strings.
            std::string header(kClearFileHeader.size(), '\0');
            std::ifstream(FPath, std::ios::binary)
                .read(header.data(), static_cast<std::streamsize>(header.size()));
            if (header == kClearFileHeader) {
                throw std::runtime_error("'" + FPath + "' was written without encryption");
            }
        }
    }

    void Exec(std::string_view sql) override
    {
        // The temporary is finalized at the end of this line, so it cannot hold up a later Close.
        TSQLiteStatement(FDb, sql).Execute();
    }

    std::unique_ptr<TCompareStatement> Prepare(std::string_view sql) override
    {
        return std::make_unique<TSQLiteStatement>(FDb, sql);
    }

    void Begin() override
    {
        Exec("BEGIN");
    }
    void Commit() override
    {
        Exec("COMMIT");
    }

    std::string Describe() override
    {
        std::string text = std::string("SQLite ") + sqlite3_libversion();
#ifdef ZENTA_COMPARE_SQLCIPHER
        if (FEncrypted) {
            const std::string kdf = Value("PRAGMA cipher_kdf_algorithm");
            const std::string hmac = Value("PRAGMA cipher_hmac_algorithm");
            // Releases before 4 cannot name their algorithms; they use SHA-1 for both.
            text = "SQLCipher " + Value("PRAGMA cipher_version") + " on " + text + " (" +
                   Value("PRAGMA cipher_provider") + "); " + Value("PRAGMA cipher") + ", key by " +
                   (kdf.empty() ? "PBKDF2_HMAC_SHA1" : kdf) + " with " + Value("PRAGMA kdf_iter") +
                   " iterations, page HMAC " + (Value("PRAGMA cipher_use_hmac") == "1" ? "on" : "off") +
                   " (" + (hmac.empty() ? "HMAC_SHA1" : hmac) + ")";
        }
#endif
        // The settings are asked from the connection, not repeated from the constants. The word
        // "full" is fixed text, which holds because Open insisted on 2.
        return text + "; page_size " + Value("PRAGMA page_size") + ", journal_mode " +
               Value("PRAGMA journal_mode") + ", synchronous " + Value("PRAGMA synchronous") +
               " (full), cache_size " + Value("PRAGMA cache_size");
    }

private:
    // The first column of the first row, or the empty text.
    std::string Value(std::string_view sql)
    {
        TSQLiteStatement statement(FDb, sql);
        // Copies the text into a string before the statement, which owns the bytes, is finalized
        // on return.
        return statement.Next() ? std::string(statement.ColumnText(0)) : std::string();
    }

    void Expect(std::string_view sql, std::string_view expected)
    {
        const std::string got = Value(sql);
        if (got != expected) {
            throw std::runtime_error("'" + std::string(sql) + "' gave '" + got + "', not '" +
                                     std::string(expected) + "'");
        }
    }

    // Null means not open: Open tests for it and Close sets it again.
    sqlite3* FDb = nullptr;
    std::string FPath;
    bool FEncrypted = false;
};

} // namespace

// The build sets exactly one of the two modes, so main refuses --encrypt for the plain program and
// demands it for the SQLCipher one.
TCompareEngine MakeCompareEngine()
{
    TCompareEngine engine;
#ifdef ZENTA_COMPARE_SQLCIPHER
    engine.Name = "sqlcipher";
    engine.Encrypted = true;
#else
    engine.Name = "sqlite";
    engine.Clear = true;
#endif
    engine.Driver = std::make_unique<TSQLiteDriver>();
    return engine;
}
