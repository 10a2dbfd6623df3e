// Screenshots of the main window's lists over a vault filled with made-up entries.
#include <QAction>
#include <QCheckBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "app/dmPaWo.h"
#include "common/commonLang.h"
#include "common/uWindowRegistry.h"
#include "ui/main/frmMainPW.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uGridSearchBar.h"
#include "ui/main/uMainLists.h"
#include "app/uSampleVault.h"

namespace {

enum class TShot : std::uint8_t
{
    shEntries,
    shSearch,
    shCategories,
    shOptions,
    shPanel,
    shNewUser
};

// The main window of the demo user (or of a user without any entry) over a new vault in the screenshot's
// program folder.
std::unique_ptr<QWidget> MainWindowShot(const TWindowContext& context, TShot shot)
{
    // Lives as long as the window (a module left behind would keep the vault's database name).
    static std::unique_ptr<TdmPaWo> dm;
    dm = std::make_unique<TdmPaWo>();
    if (!SampleOpenNewVault(*dm, context.sPath)) {
        dm.reset();
        return nullptr;
    }
    QString user = QStringLiteral("46012.5_anna");
    if (shot == TShot::shNewUser) {
        SampleAddUser(*dm, user, QStringLiteral("anna"));
    } else {
        user = SampleFillDemo(*dm, context.sLang == u"DE");
    }
    auto main = std::make_unique<TfMainPW>(*dm);
    main->sUser = user;
    TfMainPW* window = main.get();
    QObject::connect(window, &QObject::destroyed, []() { dm.reset(); });
    if (shot == TShot::shCategories) {
        main->findChild<QTabWidget*>(QStringLiteral("spcMain"))
            ->setCurrentWidget(main->findChild<QWidget*>(QStringLiteral("stbsCat")));
    }
    if (shot == TShot::shOptions) {
        main->actOptionsExecute();
    }
    if (shot == TShot::shSearch) {
        // After the first activation: the search bar with a text, and the filter buttons.
        QTimer::singleShot(200, window, [window, context]() {
            TDataGrid& grid = window->Lists().adbgMain();
            grid.SetFilterButtons(true);
            grid.SetSearchBarVisible(true);
            grid.SearchBar().SetText(context.sLang == u"DE" ? QStringLiteral("konto")
                                                            : QStringLiteral("account"));
        });
    }
    if (shot == TShot::shPanel) {
        // The master-password panel that copying a password opens.
        QTimer::singleShot(200, window, [window]() {
            window->findChild<QCheckBox*>(QStringLiteral("sckbMasterPWforCopyShow"))->setChecked(true);
            window->findChild<QAction*>(QStringLiteral("actCopyPW"))->trigger();
        });
    }
    return main;
}

} // namespace

ZENTA_REGISTER_WINDOW("fMainPW-NewUser", [](const TWindowContext& context) {
    return MainWindowShot(context, TShot::shNewUser);
})
ZENTA_REGISTER_WINDOW("fMainPW-Entries", [](const TWindowContext& context) {
    return MainWindowShot(context, TShot::shEntries);
})
ZENTA_REGISTER_WINDOW("fMainPW-Search", [](const TWindowContext& context) {
    return MainWindowShot(context, TShot::shSearch);
})
ZENTA_REGISTER_WINDOW("fMainPW-Categories", [](const TWindowContext& context) {
    return MainWindowShot(context, TShot::shCategories);
})
ZENTA_REGISTER_WINDOW("fMainPW-Options", [](const TWindowContext& context) {
    return MainWindowShot(context, TShot::shOptions);
})
ZENTA_REGISTER_WINDOW("fMainPW-Panel", [](const TWindowContext& context) {
    return MainWindowShot(context, TShot::shPanel);
})
