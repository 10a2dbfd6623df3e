// Rows of a table like the vault's PW table: insert, read by record address and full scan of 100,000
// rows through the record manager, over pages in memory (the record and value-item layer alone).
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBDiskRecordManager.h"

namespace {

using A = TVDBAdvancedFieldType;

constexpr std::size_t kRows = 100000;

class TBenchPages : public TVDBTablePageProvider
{
public:
    [[nodiscard]] std::size_t PageSize() const noexcept override { return 4096; }
    TVDBTablePageHandle GetPage(std::int32_t pageNo, bool, TVDBTablePageUse) override
    {
        if (pageNo < 0 || static_cast<std::size_t>(pageNo) >= FPages.size()) {
            VDBRaise(10471, "Invalid PageNo = %d", {pageNo});
        }
        return {pageNo, *FPages[static_cast<std::size_t>(pageNo)], nullptr};
    }
    TVDBTablePageHandle AddPage(TVDBTablePageUse) override
    {
        std::int32_t pageNo = static_cast<std::int32_t>(FPages.size());
        if (!FFree.empty()) {
            pageNo = FFree.back();
            FFree.pop_back();
        } else {
            FPages.push_back(std::make_unique<std::vector<std::uint8_t>>(4096));
        }
        return {pageNo, *FPages[static_cast<std::size_t>(pageNo)], nullptr};
    }
    void RemovePage(std::int32_t pageNo, TVDBTablePageUse) override { FFree.push_back(pageNo); }

private:
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> FPages;
    std::vector<std::int32_t> FFree;
};

std::vector<TVDBFieldDef> PWFields()
{
    return {TVDBFieldDef::Make(u"PW_KEY", A::aftChar, 25),
            TVDBFieldDef::Make(u"OP_KEY", A::aftChar, 25),
            TVDBFieldDef::Make(u"CA_KEY", A::aftChar, 25),
            TVDBFieldDef::Make(u"PW_Desc", A::aftChar, 100),
            TVDBFieldDef::Make(u"PW_Username", A::aftChar, 50),
            TVDBFieldDef::Make(u"PW_Desc2", A::aftChar, 100),
            TVDBFieldDef::Make(u"PW_PW", A::aftChar, 50),
            TVDBFieldDef::Make(u"PW_Text", A::aftMemo),
            TVDBFieldDef::Make(u"PW_URL1", A::aftChar, 120),
            TVDBFieldDef::Make(u"PW_URL2", A::aftChar, 120),
            TVDBFieldDef::Make(u"PW_Mail1", A::aftChar, 80),
            TVDBFieldDef::Make(u"PW_Mail2", A::aftChar, 80),
            TVDBFieldDef::Make(u"PW_Attach1", A::aftChar, 255),
            TVDBFieldDef::Make(u"PW_Attach2", A::aftChar, 255),
            TVDBFieldDef::Make(u"PW_Expiration", A::aftInteger),
            TVDBFieldDef::Make(u"PW_ExpirationDate", A::aftDate),
            TVDBFieldDef::Make(u"PW_RememberExpireDate", A::aftInteger),
            TVDBFieldDef::Make(u"PW_CP", A::aftBoolean),
            TVDBFieldDef::Make(u"PW_PIN", A::aftChar, 50),
            TVDBFieldDef::Make(u"PW_PUK", A::aftChar, 50),
            TVDBFieldDef::Make(u"PW_PUK2", A::aftChar, 50)};
}

// A table of PW rows in memory pages.
struct TBenchTable
{
    TBenchTable()
        : Defs(PWFields()), Maps(Pages, 77), Records(Defs, Maps, u"PW"),
          Record(Defs.GetMemoryRecordBufferSize())
    {
    }

    void FillRecord(std::size_t i)
    {
        Defs.ApplyDefaultValuesToRecordBuffer(Record);
        auto set = [&](std::size_t field, const std::string& text) {
            TVDBVariant value;
            value.SetAsString(text);
            VDBSetFieldValue(Defs, Record, field, value);
        };
        set(0, "20261231120000000_user" + std::to_string(i % 1000));
        set(1, "20260101000000000_user");
        set(3, "Account number " + std::to_string(i));
        set(4, "user" + std::to_string(i) + "@example.org");
        set(6, "c2VjcmV0IHBhc3N3b3JkIDEyMzQ1Njc4OQ==");
        set(8, "https://www.example.org/login/" + std::to_string(i));
        if (i % 4 == 0) {
            TVDBCompressedBLOBStream memo(Records.Codec().BLOBDescriptor(7));
            const std::string text = "Notes about entry " + std::to_string(i) + std::string(120, '.');
            memo.Write(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            Records.Codec().WriteBLOBFieldToRecordBuffer(Record, 7, memo, Blobs);
        }
    }

    std::vector<TVDBRecordID> InsertAll()
    {
        std::vector<TVDBRecordID> ids;
        ids.reserve(kRows);
        for (std::size_t i = 0; i < kRows; ++i) {
            FillRecord(i);
            ids.push_back(Records.AddRecord(Record, Blobs));
        }
        return ids;
    }

    TBenchPages Pages;
    TVDBFieldDefs Defs;
    TVDBTablePageMapsManager Maps;
    TVDBDiskRecordManager Records;
    TVDBBLOBMemoryBlocks Blobs;
    std::vector<std::uint8_t> Record;
};

void BM_Insert100k(benchmark::State& state)
{
    for (auto _ : state) {
        TBenchTable table;
        benchmark::DoNotOptimize(table.InsertAll().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void BM_ReadByRecordID(benchmark::State& state)
{
    TBenchTable table;
    const std::vector<TVDBRecordID> ids = table.InsertAll();
    std::size_t i = 0;
    for (auto _ : state) {
        table.Records.ReadRecord(ids[(i * 7919) % ids.size()], table.Record);
        benchmark::DoNotOptimize(table.Record.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_FullScan100k(benchmark::State& state)
{
    TBenchTable table;
    (void)table.InsertAll();
    for (auto _ : state) {
        TVDBNavigationInfo info;
        info.GetRecordMode = TVDBGetRecordMode::grmNext;
        info.FirstPosition = true;
        info.RecordBuffer = table.Record;
        std::size_t rows = 0;
        for (table.Records.GetRecordBuffer(info); info.GetRecordResult == TVDBGetRecordResult::grrOK;
             table.Records.GetRecordBuffer(info)) {
            info.FirstPosition = false;
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

} // namespace

BENCHMARK(BM_Insert100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadByRecordID);
BENCHMARK(BM_FullScan100k)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
