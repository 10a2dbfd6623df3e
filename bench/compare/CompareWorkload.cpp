// The comparison workload: the vault's entry and category tables, filled and queried step by step.
#include "bench/compare/CompareWorkload.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <time.h>
#include <vector>

#include "bench/compare/CompareDriver.h"

namespace {

// Times a fixed series of database steps and checks their results against figures worked out
// beforehand. TCompareData computes each value from a seed and a row number, so no generated table
// is kept: a key or a count is simply made again when needed. TCompareRun first counts what the
// queries must return, then passes each step to a wrapper that reads the wall clock and this
// process-wide CPU clock and prints one line. The steps depend on their order, since the queries
// expect all inserted rows and the update and delete come after them. A mismatch throws and ends
// the run.
double ProcessCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The tables as the vault has them, less the columns no step reads.
constexpr std::array<std::string_view, 4> kSchema = {
    "CREATE TABLE PW (PW_KEY CHAR(25) NOT NULL PRIMARY KEY, OP_KEY CHAR(25) NOT NULL, CA_KEY CHAR(25), "
    "PW_Desc CHAR(100), PW_Username CHAR(50), PW_PW CHAR(50), PW_URL1 CHAR(120), PW_URL2 CHAR(120), "
    "PW_Text MEMO, PW_ExpirationDate DATE)",
    "CREATE INDEX IDX_User ON PW (OP_KEY)",
    "CREATE TABLE Category (CA_KEY CHAR(25) NOT NULL PRIMARY KEY, CA_Name CHAR(50), CA_Created DATETIME, "
    "CA_CP BOOLEAN, OP_KEY CHAR(25))",
    "CREATE INDEX IDX_Cat ON Category (CA_Name)"};
constexpr std::string_view kInsertCategory =
    "INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) VALUES (?, ?, ?, ?, ?)";
// The ten placeholders stand in the order in which BindEntry numbers its parameters; change both
// together.
constexpr std::string_view kInsertEntry =
    "INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Username, PW_PW, PW_URL1, PW_URL2, PW_Text, "
    "PW_ExpirationDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// CheckAfterReopen reads the password as column 5 and the second URL as column 7, counted from 0,
// so the column order matters.
constexpr std::string_view kSelectByKey =
    "SELECT PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Username, PW_PW, PW_URL1, PW_URL2, PW_Text, "
    "PW_ExpirationDate FROM PW WHERE PW_KEY = ?";
constexpr std::string_view kSelectByUser =
    "SELECT PW_KEY, PW_Desc, PW_Username, PW_PW FROM PW WHERE OP_KEY = ?";
// The pattern starts with a wildcard and the schema has no index on PW_Desc, so the rows have to
// be searched. The generated descriptions are all lower case, so an engine that ignores case in
// LIKE finds the same rows as the plain search for "abc" in Run.
constexpr std::string_view kScanLike = "SELECT PW_KEY, PW_Desc FROM PW WHERE PW_Desc LIKE '%abc%'";
constexpr std::string_view kOrderByDesc = "SELECT PW_KEY, PW_Desc FROM PW ORDER BY PW_Desc";
// The left join keeps entries without a category, so a user has as many rows here as in the plain
// query; only the name is NULL.
constexpr std::string_view kJoinByUser =
    "SELECT p.PW_KEY, p.PW_Desc, p.PW_Username, c.CA_Name FROM PW p LEFT JOIN Category c "
    "ON p.CA_KEY = c.CA_KEY WHERE p.OP_KEY = ?";
// The range includes its lower key and leaves out its upper one, matching the [from, to) row
// numbers of ChangeRange.
constexpr std::string_view kUpdateRange =
    "UPDATE PW SET PW_PW = ?, PW_URL2 = ? WHERE PW_KEY >= ? AND PW_KEY < ?";
constexpr std::string_view kDeleteRange = "DELETE FROM PW WHERE PW_KEY >= ? AND PW_KEY < ?";
constexpr std::string_view kCountEntries = "SELECT COUNT(*) FROM PW";
constexpr std::string_view kUpdatedPassword = "NeuesKennwort#2027";

constexpr std::int64_t kCategories = 200;
constexpr std::uint64_t kCategorySlots = 220; // an entry whose slot is past the categories has none
constexpr std::uint64_t kSeed = 0x5A454E5441505721ULL;

// Time stamps of the three key kinds: 15 digits each, so that text order is number order.
constexpr std::uint64_t kEntryStamp = 463810000000000ULL;
constexpr std::uint64_t kEntryStampStep = 7919;
constexpr std::uint64_t kUserStamp = 440000000000000ULL;
constexpr std::uint64_t kUserStampStep = 104729;
constexpr std::uint64_t kCategoryStamp = 450000000000000ULL;
constexpr std::uint64_t kCategoryStampStep = 7907;
// 15 digits, an underscore and 9 characters make 25, the width of the key columns. The shortest
// possible user name, such as eva.koch0, has just 9 characters, so the cut always finds enough.
constexpr std::size_t kKeyNameChars = 9;

// Independent random streams, one per purpose.
enum class TStream : std::uint64_t
{
    // The numbers go into the generated values. A new purpose belongs at the end, since one put in
    // the middle would shift those after it and change their data.
    User = 1,
    Category,
    Description,
    Account,
    Password,
    Url,
    Notes,
    Expiry,
    KeyLookup,
    UserLookup,
    JoinLookup,
    CategoryName,
};

// Scrambles 64 bits. Each operation can be undone (an addition, an xor with the value's own shift,
// a multiplication by an odd number), so different inputs give different outputs. Overflow is
// intended: unsigned arithmetic wraps.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Gives number k of a stream directly, without any state, so values can be drawn in any order and
// as often as needed. The inner Mix moves the streams' starting points far apart; without it,
// neighbouring streams would start from nearly equal numbers.
std::uint64_t Draw(TStream stream, std::uint64_t k)
{
    return Mix(Mix(kSeed ^ static_cast<std::uint64_t>(stream)) + k);
}

constexpr std::array<std::string_view, 32> kSyllables = {
    "ka",  "to",  "ri",  "mel", "san", "bor", "lin", "ab",  "cor", "den", "fu",
    "gra", "hel", "is",  "jon", "kur", "lo",  "mar", "nes", "ol",  "pa",  "qui",
    "ros", "sta", "tem", "ul",  "ver", "wal", "xa",  "yo",  "zen", "ce"};
constexpr std::array<std::string_view, 16> kFirstNames = {
    "anna", "bernd", "carla", "dieter", "eva",   "frank", "greta", "hans",
    "ines", "jonas", "karin", "lukas",  "maria", "nils",  "olga",  "peter"};
constexpr std::array<std::string_view, 16> kLastNames = {
    "meier", "schulz",  "wagner", "becker", "hoffmann", "koch",  "richter", "klein",
    "wolf",  "neumann", "braun",  "zimmer", "kraus",    "lange", "vogel",   "frey"};
constexpr std::string_view kPasswordChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789#$";

// Appends a word of 2 or 3 syllables taken from r; uses 16 bits of r.
void AppendWord(std::string& out, std::uint64_t r)
{
    // The lowest bit chooses the length and each syllable takes five bits, enough for the 32 in
    // the table. With r = 526 the bit is 0, so two syllables follow: 263 & 31 = 7 is "ab" and 263
    // >> 5 = 8 is "cor", giving "abcor", a word the LIKE step finds.
    const int syllables = 2 + static_cast<int>(r & 1);
    r >>= 1;
    for (int s = 0; s < syllables; ++s) {
        out += kSyllables[r & 31];
        r >>= 5;
    }
}

// Appends count words (at most 4) separated by blanks.
void AppendWords(std::string& out, std::uint64_t r, int count)
{
    for (int w = 0; w < count; ++w) {
        if (w > 0) {
            out += ' ';
        }
        AppendWord(out, r);
        // Each word gets its own 16 bits, so four words use up all 64; a fifth would be made from
        // zeros.
        r >>= 16;
    }
}

// The step is positive, so a higher n gives a higher stamp. Entry 2 gets 463810000000000 + 2 *
// 7919 = 463810000015838.
std::string Stamp(std::uint64_t base, std::uint64_t step, std::uint64_t n)
{
    return std::to_string(base + step * n);
}

// The generated contents, the same for every engine; row i of the entries is made from i alone.
class TCompareData
{
public:
    // 100000 rows give a total of 110000 and 1000 users. Below 100 rows the division yields 0, and
    // the minimum of 1 keeps the remainders taken by FUsers from dividing by zero.
    explicit TCompareData(std::int64_t rows)
        : FRows(rows), FTotal(rows + rows / 10), FUsers(std::max<std::int64_t>(1, rows / 100))
    {
    }

    std::int64_t Rows() const { return FRows; }
    std::int64_t Total() const { return FTotal; }
    std::int64_t Users() const { return FUsers; }

    // Four bits choose the first name and the next four the last name. The number at the end keeps
    // two users with the same names apart.
    std::string UserName(std::int64_t u) const
    {
        const std::uint64_t r = Mix(kSeed + static_cast<std::uint64_t>(u));
        std::string name(kFirstNames[r & 15]);
        name += '.';
        name += kLastNames[(r >> 4) & 15];
        name += std::to_string(u);
        return name;
    }
    // The stamp alone makes the key unique; the name part is cut to nine characters and may
    // repeat.
    std::string UserKey(std::int64_t u) const
    {
        return Stamp(kUserStamp, kUserStampStep, u) + "_" + UserName(u).substr(0, kKeyNameChars);
    }
    std::string CategoryKey(std::int64_t c) const
    {
        return Stamp(kCategoryStamp, kCategoryStampStep, c) + "_" +
               UserName(CategoryUser(c)).substr(0, kKeyNameChars);
    }
    // Deals the categories out to the users in turn: with 50 users, category 120 belongs to user
    // 20.
    std::int64_t CategoryUser(std::int64_t c) const { return c % FUsers; }
    std::string CategoryName(std::int64_t c) const
    {
        std::string name;
        AppendWord(name, Draw(TStream::CategoryName, c));
        name += ' ';
        name += std::to_string(c);
        return name;
    }

    // Users are drawn, not dealt out evenly, so the number of entries per user varies and Run has
    // to count them.
    std::int64_t EntryUser(std::int64_t i) const
    {
        return static_cast<std::int64_t>(Draw(TStream::User, i) % static_cast<std::uint64_t>(FUsers));
    }
    // -1: the entry has no category.
    std::int64_t EntryCategory(std::int64_t i) const
    {
        // Slots 0 to 199 are the categories and 200 to 219 mean none, so about one entry in eleven
        // has no category.
        const std::uint64_t slot = Draw(TStream::Category, i) % kCategorySlots;
        return slot < kCategories ? static_cast<std::int64_t>(slot) : -1;
    }
    std::string EntryKey(std::int64_t i) const
    {
        return Stamp(kEntryStamp, kEntryStampStep, i) + "_" + UserName(EntryUser(i)).substr(0, kKeyNameChars);
    }
    // Kept apart from Entry so that Run can count the "abc" rows without making whole entries. The
    // two lowest bits choose 1 to 4 words and the rest spell them.
    void EntryDescription(std::int64_t i, std::string& out) const
    {
        const std::uint64_t r = Draw(TStream::Description, i);
        out.clear();
        AppendWords(out, r >> 2, 1 + static_cast<int>(r & 3));
    }

    // The flags decide between the value and NULL when the entry is bound. One object serves a
    // whole insert loop, so its strings can reuse their memory.
    struct TEntry
    {
        std::string Key, User, Category, Description, Account, Password, Url1, Url2, Notes;
        bool HasCategory = false, HasUrl2 = false, HasNotes = false, HasExpiry = false;
        TCompareDate Expiry;
    };

    // The entry still holds the previous row, so each field is assigned or cleared here; one left
    // alone would carry old data into this row. The same i always gives the same entry.
    void Entry(std::int64_t i, TEntry& e) const
    {
        const std::int64_t u = EntryUser(i);
        e.Key = EntryKey(i);
        e.User = UserKey(u);
        const std::int64_t c = EntryCategory(i);
        e.HasCategory = c >= 0;
        e.Category = e.HasCategory ? CategoryKey(c) : std::string();
        EntryDescription(i, e.Description);

        std::uint64_t r = Draw(TStream::Account, i);
        e.Account = UserName(u);
        if (r & 1) {
            e.Account += "@example.org";
        }

        r = Draw(TStream::Password, i);
        // 12 to 27 characters, from four bits of the draw.
        const std::size_t length = 12 + (r & 15);
        r >>= 4;
        e.Password.clear();
        for (std::size_t k = 0; k < length; ++k) {
            // A character takes 6 bits, so ten of them use 60 of the 64 and the number is mixed
            // afresh before the eleventh. It also happens at k = 0, so the first ten start from a
            // full number.
            if (k % 10 == 0) {
                r = Mix(r);
            }
            e.Password += kPasswordChars[r & 63];
            r >>= 6;
        }

        r = Draw(TStream::Url, i);
        e.Url1 = "https://www.";
        // The parts of the two URLs use separate bits: 0 to 15 and 16 to 31 for the first one's
        // words, bit 32 for whether there is a second, and those from 33 on for its word.
        AppendWord(e.Url1, r);
        e.Url1 += ".example/";
        AppendWord(e.Url1, r >> 16);
        e.HasUrl2 = (r >> 32) & 1;
        e.Url2.clear();
        if (e.HasUrl2) {
            e.Url2 = "https://";
            AppendWord(e.Url2, r >> 33);
            e.Url2 += ".example/login";
        }

        r = Draw(TStream::Notes, i);
        // 13 of the 20 remainders, 7 to 19, give notes, which is about 65 percent of the entries.
        e.HasNotes = r % 20 >= 7;
        e.Notes.clear();
        if (e.HasNotes) {
            const int sentences = 1 + static_cast<int>((r >> 8) & 3);
            for (int s = 0; s < sentences; ++s) {
                // Four words use all 64 bits, so each sentence needs a new number; without this
                // the sentences would repeat.
                r = Mix(r);
                AppendWords(e.Notes, r, 4);
                e.Notes += ". ";
            }
        }

        r = Draw(TStream::Expiry, i);
        e.HasExpiry = r % 4 == 0;
        // Years 2027 to 2029. The day stops at 28, so it exists in every month. The date is filled
        // in even when HasExpiry is false, and the flag then keeps it from being bound.
        e.Expiry.Year = static_cast<std::int16_t>(2027 + (r >> 8) % 3);
        e.Expiry.Month = static_cast<std::uint8_t>(1 + (r >> 16) % 12);
        e.Expiry.Day = static_cast<std::uint8_t>(1 + (r >> 24) % 28);
    }

private:
    std::int64_t FRows;
    std::int64_t FTotal; // the bulk rows, then a tenth of that in single commits
    std::int64_t FUsers; // about 110 entries each
};

// The view refers to the caller's string, which has to live at least until Bind has returned. A
// default value holds monostate, which is NULL.
TCompareValue TextOrNull(bool present, const std::string& text)
{
    return present ? TCompareValue(std::string_view(text)) : TCompareValue();
}

// Binds all ten parameters for every row, the NULLs included. Parameters keep their values between
// runs, so one that was skipped would store the previous row's value.
void BindEntry(TCompareStatement& insert, const TCompareData::TEntry& e)
{
    insert.Bind(1, std::string_view(e.Key));
    insert.Bind(2, std::string_view(e.User));
    insert.Bind(3, TextOrNull(e.HasCategory, e.Category));
    insert.Bind(4, std::string_view(e.Description));
    insert.Bind(5, std::string_view(e.Account));
    insert.Bind(6, std::string_view(e.Password));
    insert.Bind(7, std::string_view(e.Url1));
    insert.Bind(8, TextOrNull(e.HasUrl2, e.Url2));
    insert.Bind(9, TextOrNull(e.HasNotes, e.Notes));
    insert.Bind(10, e.HasExpiry ? TCompareValue(e.Expiry) : TCompareValue());
}

// Runs the steps in order on one driver and one file.
class TCompareRun
{
public:
    // The driver, the options and the stream are held by reference and have to outlive the run.
    TCompareRun(TCompareDriver& driver, const TCompareOptions& options, std::ostream& out)
        : FDriver(driver), FOptions(options), FOut(out), FData(options.Rows)
    {
    }

    void Run()
    {
        const std::int64_t total = FData.Total();
        const std::int64_t users = FData.Users();
        // Expected results, from the generated data alone.
        std::vector<std::int64_t> perUser(users, 0);
        std::vector<std::int64_t> perUserWithCategory(users, 0);
        std::int64_t likeRows = 0;
        std::string description;
        // Goes over all rows, the singly committed tenth included, because both inserts are done
        // before the first query.
        for (std::int64_t i = 0; i < total; ++i) {
            const std::int64_t u = FData.EntryUser(i);
            ++perUser[u];
            if (FData.EntryCategory(i) >= 0) {
                ++perUserWithCategory[u];
            }
            FData.EntryDescription(i, description);
            if (description.find("abc") != std::string::npos) {
                ++likeRows;
            }
        }
        // With 110000 rows the update covers 49500 up to 60500 and the delete 77000 up to 88000.
        // The ranges do not touch, so the updated row checked after the reopen cannot be among the
        // deleted ones.
        const std::int64_t updateFrom = total * 45 / 100, updateTo = total * 55 / 100;
        const std::int64_t deleteFrom = total * 70 / 100, deleteTo = total * 80 / 100;

        Step("create", [&] { return Create(); });
        // Comes after the create step because a description is valid only while the database is
        // open.
        FOut << "info\t" << FDriver.Describe() << '\n';
        Step("insert_bulk", [&] { return Insert(0, FData.Rows(), true); });
        Step("insert_commits", [&] { return Insert(FData.Rows(), total, false); });
        Step("lookup_key", [&] { return LookupKeys(FData.Rows() / 10); });
        Step("lookup_user", [&] {
            return QueryUsers(kSelectByUser, TStream::UserLookup, FData.Rows() / 100, perUser, nullptr);
        });
        Step("scan_like", [&] { return ScanLike(likeRows); });
        Step("order_desc", [&] { return OrderByDescription(total); });
        Step("join_user", [&] {
            return QueryUsers(kJoinByUser, TStream::JoinLookup, FData.Rows() / 100, perUser,
                              &perUserWithCategory);
        });
        Step("update_range", [&] { return ChangeRange(kUpdateRange, updateFrom, updateTo); });
        Step("delete_range", [&] { return ChangeRange(kDeleteRange, deleteFrom, deleteTo); });
        // Outside a step, so closing is not timed. The statements are local to their steps and
        // already destroyed, as the SQLite driver's Close requires.
        FDriver.Close();
        Step("reopen", [&] { return Reopen(); });
        // For 110000 rows this expects 110000 - 11000 = 99000 left, and looks at row 55000, the
        // middle of the update, and row 77000, the first one deleted.
        CheckAfterReopen(total - (deleteTo - deleteFrom), (updateFrom + updateTo) / 2, deleteFrom);
        FDriver.Close();
        // Measured after the last Close, when the engine has finished with the file.
        FOut << "file_kib\t" << std::filesystem::file_size(FOptions.File) / 1024 << '\n';
    }

private:
    template <class Body> void Step(const char* name, Body body)
    {
        // Set before the body runs so that Fail can name the step. When the body throws, no line
        // is printed for it.
        FStep = name;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCPUSeconds();
        const std::int64_t rows = body();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        // The process's CPU seconds last: on a loaded machine they vary less than the elapsed ones.
        FOut << "step\t" << name << '\t' << std::fixed << std::setprecision(6) << seconds.count() << '\t'
             << rows << '\t' << ProcessCPUSeconds() - cpuStart << std::endl;
    }

    [[noreturn]] void Fail(const std::string& what) const { throw std::runtime_error(FStep + ": " + what); }

    void Expect(std::int64_t got, std::int64_t expected, const char* what) const
    {
        if (got != expected) {
            Fail(std::string(what) + " " + std::to_string(got) + ", expected " + std::to_string(expected));
        }
    }

    std::int64_t Create()
    {
        FDriver.Open(FOptions.File, FOptions.Password);
        for (std::string_view sql : kSchema) {
            FDriver.Exec(sql);
        }
        // One transaction for all categories, so they share a single commit instead of paying for
        // one each.
        FDriver.Begin();
        {
            const auto insert = FDriver.Prepare(kInsertCategory);
            for (std::int64_t c = 0; c < kCategories; ++c) {
                const std::string key = FData.CategoryKey(c);
                const std::string name = FData.CategoryName(c);
                const std::string user = FData.UserKey(FData.CategoryUser(c));
                // The remainders keep each part in range for every c: category 13 gets month 2,
                // day 14, 13:13:00.
                const TCompareDate created{2026,
                                           static_cast<std::uint8_t>(1 + c % 12),
                                           static_cast<std::uint8_t>(1 + c % 28),
                                           static_cast<std::uint8_t>(c % 24),
                                           static_cast<std::uint8_t>(c % 60),
                                           0,
                                           true};
                insert->Bind(1, std::string_view(key));
                insert->Bind(2, std::string_view(name));
                insert->Bind(3, created);
                insert->Bind(4, c % 10 == 0);
                insert->Bind(5, std::string_view(user));
                Expect(insert->Execute(), 1, "category rows inserted");
                // Needed before the next round binds its values.
                insert->Reset();
            }
        }
        FDriver.Commit();
        return kCategories;
    }

    // Rows [from, to): in one transaction, or each committing by itself.
    std::int64_t Insert(std::int64_t from, std::int64_t to, bool oneTransaction)
    {
        // The bulk step takes rows 0 up to Rows() in one transaction. The second step goes on from
        // there to the total without one, which measures the price of a commit per row.
        if (oneTransaction) {
            FDriver.Begin();
        }
        {
            const auto insert = FDriver.Prepare(kInsertEntry);
            TCompareData::TEntry entry;
            for (std::int64_t i = from; i < to; ++i) {
                // Making the row counts towards the step's time, but it is the same work for every
                // engine.
                FData.Entry(i, entry);
                BindEntry(*insert, entry);
                Expect(insert->Execute(), 1, "rows inserted");
                insert->Reset();
            }
        }
        if (oneTransaction) {
            FDriver.Commit();
        }
        return to - from;
    }

    std::int64_t LookupKeys(std::int64_t count)
    {
        const auto select = FDriver.Prepare(kSelectByKey);
        for (std::int64_t k = 0; k < count; ++k) {
            // Drawn from all rows. This step runs before the delete, so each drawn key must be
            // found.
            const auto i = static_cast<std::int64_t>(Draw(TStream::KeyLookup, k) % FData.Total());
            const std::string key = FData.EntryKey(i);
            select->Bind(1, std::string_view(key));
            if (!select->Next() || select->ColumnText(0) != key) {
                Fail("no row for key " + key);
            }
            // A second Next must find nothing. It proves the key unique and runs the query to its
            // end.
            if (select->Next()) {
                Fail("two rows for key " + key);
            }
            select->Reset();
        }
        return count;
    }

    // count runs of a statement over one user's entries. named: per user, the rows expected with a category
    // name in column 3; null when the statement has no such column.
    std::int64_t QueryUsers(std::string_view sql,
                            TStream users,
                            std::int64_t count,
                            const std::vector<std::int64_t>& perUser,
                            const std::vector<std::int64_t>* named)
    {
        const auto select = FDriver.Prepare(sql);
        std::int64_t rows = 0;
        for (std::int64_t k = 0; k < count; ++k) {
            // The same user may be drawn more than once; the count is compared afresh each time.
            const auto u = static_cast<std::int64_t>(Draw(users, k) % FData.Users());
            const std::string key = FData.UserKey(u);
            select->Bind(1, std::string_view(key));
            std::int64_t found = 0, withName = 0;
            while (select->Next()) {
                ++found;
                // A NULL name reads as empty text, while a real category name ends in its number
                // and so is not empty. The text therefore tells joined rows from unjoined ones.
                withName += named != nullptr && !select->ColumnText(3).empty() ? 1 : 0;
            }
            // A user without entries is possible; then no rows is the right answer.
            Expect(found, perUser[u], ("rows of user " + key + ":").c_str());
            if (named != nullptr) {
                Expect(withName, (*named)[u], ("rows with a category of user " + key + ":").c_str());
            }
            rows += found;
            select->Reset();
        }
        return rows;
    }

    std::int64_t ScanLike(std::int64_t expected)
    {
        const auto select = FDriver.Prepare(kScanLike);
        std::int64_t rows = 0;
        while (select->Next()) {
            // Checking each row and then the count shows both kinds of error: a row that does not
            // belong, and one that is missing.
            if (select->ColumnText(1).find("abc") == std::string_view::npos) {
                Fail("row without 'abc': " + std::string(select->ColumnText(1)));
            }
            ++rows;
        }
        Expect(rows, expected, "rows");
        return rows;
    }

    std::int64_t OrderByDescription(std::int64_t expected)
    {
        const auto select = FDriver.Prepare(kOrderByDesc);
        std::int64_t rows = 0;
        std::string previous;
        while (select->Next()) {
            const std::string_view description = select->ColumnText(1);
            // Equal neighbours are allowed, since descriptions can repeat; only a step backwards
            // fails. The comparison goes byte by byte.
            if (description < previous) {
                Fail("'" + std::string(description) + "' after '" + previous + "'");
            }
            // A copy is needed because the view is valid only until the next call on the
            // statement.
            previous.assign(description);
            ++rows;
        }
        Expect(rows, expected, "rows");
        return rows;
    }

    // One UPDATE or DELETE of the entries [from, to), which are contiguous in key order.
    std::int64_t ChangeRange(std::string_view sql, std::int64_t from, std::int64_t to)
    {
        const auto change = FDriver.Prepare(sql);
        // Both ranges end before the total, so the upper key is that of a real entry, which itself
        // stays untouched.
        const std::string low = FData.EntryKey(from), high = FData.EntryKey(to);
        int n = 1;
        // Only the UPDATE has two values ahead of its range. They take parameters 1 and 2 and move
        // the bounds to 3 and 4; in the DELETE the bounds are 1 and 2.
        if (sql == kUpdateRange) {
            change->Bind(n++, kUpdatedPassword);
            change->Bind(n++, TCompareValue());
        }
        change->Bind(n++, std::string_view(low));
        change->Bind(n++, std::string_view(high));
        const std::int64_t rows = change->Execute();
        Expect(rows, to - from, "rows changed");
        return rows;
    }

    // Times opening the file and reading a first row together. Row 0 lies outside the updated and
    // deleted ranges, so it must still be there. The database stays open for CheckAfterReopen, and
    // Run closes it.
    std::int64_t Reopen()
    {
        FDriver.Open(FOptions.File, FOptions.Password);
        const auto select = FDriver.Prepare(kSelectByKey);
        const std::string key = FData.EntryKey(0);
        select->Bind(1, std::string_view(key));
        if (!select->Next() || select->ColumnText(0) != key) {
            Fail("no row for key " + key);
        }
        return 1;
    }

    // Untimed: what the reopened file holds.
    void CheckAfterReopen(std::int64_t expectedRows, std::int64_t updatedRow, std::int64_t deletedRow)
    {
        FStep = "reopen";
        {
            const auto count = FDriver.Prepare(kCountEntries);
            if (!count->Next()) {
                Fail("no row from COUNT(*)");
            }
            // The interface hands out columns only as text, so the count is turned back into a
            // number.
            Expect(std::stoll(std::string(count->ColumnText(0))), expectedRows, "rows after reopen");
        }
        const auto select = FDriver.Prepare(kSelectByKey);
        const std::string updated = FData.EntryKey(updatedRow);
        select->Bind(1, std::string_view(updated));
        // Checks both halves of the UPDATE: the new password, and the second URL, which was set to
        // NULL and so reads as empty.
        if (!select->Next() || select->ColumnText(5) != kUpdatedPassword || !select->ColumnText(7).empty()) {
            Fail("update of " + updated + " lost");
        }
        select->Reset();
        const std::string deleted = FData.EntryKey(deletedRow);
        select->Bind(1, std::string_view(deleted));
        if (select->Next()) {
            Fail("deleted row " + deleted + " is back");
        }
    }

    TCompareDriver& FDriver;
    const TCompareOptions& FOptions;
    std::ostream& FOut;
    TCompareData FData;
    std::string FStep;
};

} // namespace

// Expects a driver that is not open yet, since the create step opens it; after a run without
// errors it is closed again.
void RunCompareWorkload(TCompareDriver& driver, const TCompareOptions& options, std::ostream& out)
{
    TCompareRun(driver, options, out).Run();
}
