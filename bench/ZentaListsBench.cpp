// The main window's lists over a vault of 10,000 entries: the first activation (category list and both
// grids filled), a refill of the entry grid and its statement alone, a header-click sort and a keystroke
// in the search bar.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "app/dmPaWo.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "ui/main/frmMainPW.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uGridSearchBar.h"
#include "ui/main/uMainLists.h"
#include "app/uSampleVault.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kCategories = 50;
constexpr int kBatch = 250; // INSERT statements per query text

// One vault for all benchmarks: a user with kEntries entries in kCategories categories, and another user.
class TBenchVault
{
public:
    TBenchVault()
    {
        PlatSetProgramFolder(Path());
        if (!SampleOpenNewVault(DM, Path())) {
            std::abort();
        }
        SampleAddUser(DM, User, QStringLiteral("bench"));
        SampleAddUser(DM, QStringLiteral("46000_other"), QStringLiteral("other"));
        const QDateTime created(QDate(2024, 1, 1), QTime(12, 0));
        for (int i = 0; i < kCategories; ++i) {
            SampleAddCategory(DM, User, {QStringLiteral("c%1").arg(i), QStringLiteral("Category %1").arg(i),
                                         created.addDays(i), i % 7 == 0});
        }
        QString batch;
        for (int i = 0; i < kEntries; ++i) {
            TSampleEntry entry;
            entry.Key = QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0'));
            entry.CategoryKey = i % 10 == 0 ? QString() : QStringLiteral("c%1").arg(i % kCategories);
            entry.Desc = QStringLiteral("Entry %1 of the bench vault").arg((i * 7919) % kEntries);
            entry.Desc2 = QStringLiteral("Second description %1").arg(i % 313);
            entry.Username = QStringLiteral("user%1@example.org").arg(i % 997);
            entry.Text = QStringLiteral("Notes line one\r\nnotes line two %1").arg(i);
            entry.Expiration = i % 3 == 0 ? QDate(2025, 1, 1).addDays(i % 700) : QDate();
            entry.URL1 = QStringLiteral("https://site%1.example.org/login").arg(i % 1501);
            entry.Mail1 = QStringLiteral("mail%1@example.org").arg(i % 211);
            batch += SampleSQLEntry(User, entry);
            if ((i + 1) % kBatch == 0) {
                TdmPaWo::ExecSQL(DM.qryTmp, batch);
                batch.clear();
            }
        }
        DM.qryTmp.Close();
    }
    [[nodiscard]] QString Path() const { return Dir.path() + u'/'; }

    QTemporaryDir Dir;
    TdmPaWo DM;
    const QString User = QStringLiteral("46000_bench");
};

TBenchVault& Vault()
{
    static TBenchVault vault;
    return vault;
}

// The main window after its first activation.
std::unique_ptr<TfMainPW> OpenMain()
{
    TBenchVault& vault = Vault();
    if (!vault.DM.IsOpen() && !vault.DM.DB_Open(vault.Path())) {
        std::abort();
    }
    auto main = std::make_unique<TfMainPW>(vault.DM);
    main->sUser = vault.User;
    main->show();
    if (!QTest::qWaitFor([&main]() { return !main->bStart; }, 60000)) {
        std::abort();
    }
    QApplication::processEvents();
    return main;
}

void BM_FirstActivation(benchmark::State& state)
{
    Vault();
    for (auto _ : state) {
        std::unique_ptr<TfMainPW> main = OpenMain();
        state.PauseTiming();
        if (main->Lists().adbgMain().RowCount() != kEntries) {
            state.SkipWithError("the entry grid is not filled");
        }
        main->close();
        main.reset();
        state.ResumeTiming();
    }
}

void BM_EntryGridRefill(benchmark::State& state)
{
    const std::unique_ptr<TfMainPW> main = OpenMain();
    for (auto _ : state) {
        main->UpdateQuery();
        QApplication::processEvents();
    }
    main->close();
}

void BM_HeaderSort(benchmark::State& state)
{
    const std::unique_ptr<TfMainPW> main = OpenMain();
    TDataGrid& grid = main->Lists().adbgMain();
    int column = 1;
    for (auto _ : state) {
        state.PauseTiming();
        main->UpdateQuery(); // a fill drops the sort ranks of every column
        column = column % 10 + 1;
        state.ResumeTiming();
        grid.ApplySort({{column, true}});
        grid.View().viewport()->repaint();
    }
    main->close();
}

// One key typed in the search bar: the search from the current row and the repaint with highlighting.
// Arg 0: a text found near the top; arg 1: a text found nowhere (every row is searched).
void BM_SearchKeystroke(benchmark::State& state)
{
    const std::unique_ptr<TfMainPW> main = OpenMain();
    TDataGrid& grid = main->Lists().adbgMain();
    grid.SetSearchBarVisible(true);
    QLineEdit& edit = grid.SearchBar().Edit();
    const QString text = state.range(0) == 0 ? QStringLiteral("site14") : QStringLiteral("nowhere-to-be-found");
    int keys = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid.SetCurrentRow(0);
        edit.setText(text.left(text.size() - 1));
        state.ResumeTiming();
        edit.setText(text); // the last key
        grid.View().viewport()->repaint();
        ++keys;
    }
    state.counters["keys"] = keys;
    main->close();
}

// The entry grid's statement alone: the engine's part of a refill.
void BM_EntryStatement(benchmark::State& state)
{
    TBenchVault& vault = Vault();
    if (!vault.DM.IsOpen() && !vault.DM.DB_Open(vault.Path())) {
        std::abort();
    }
    const QString sql = TMainLists::SQLEntries(vault.User, QString());
    for (auto _ : state) {
        TdmPaWo::OpenSQL(vault.DM.qryPW, sql);
        benchmark::DoNotOptimize(vault.DM.qryPW.RecordCount());
    }
    vault.DM.qryPW.Close();
}
BENCHMARK(BM_EntryStatement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstActivation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EntryGridRefill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    MsgSetHook([](const TMsgBoxCall&) { return TMsgButton::mbOK; }); // no modal boxes
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
