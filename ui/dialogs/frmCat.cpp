// The category editor.
#include "ui/dialogs/frmCat.h"

#include <exception>

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dmPaWo.h"
#include "app/uPWRecord.h"
#include "app/uSQLDate.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uWindowRegistry.h"
#include "ui/dialogs/uDialogParts.h"

// Lets the user type the name of a new category or change that of a stored one. The constructor
// builds and translates the widgets, then _Fill loads the stored record when one is edited. Saving
// a new category first asks _IsDuplicate and then inserts, while a rename goes straight to an
// UPDATE. The queries belong to the shared data module, with qryTmp2 used for loading and qryTmp
// for checking and saving. bRefresh tells the opener whether a statement has gone through.
TfCat::TfCat(TdmPaWo& dm, TCatContext context, QWidget* parent)
    : QDialog(parent), FDM(dm), FContext(std::move(context))
{
    setObjectName(QStringLiteral("fCat"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowTitle(QStringLiteral("_Kategorie"));

    auto* form = new QFormLayout;
    sedtCat = new QLineEdit(this);
    sedtCat->setObjectName(QStringLiteral("sedtCat"));
    sedtCat->setMaxLength(kCatNameMaxLength);
    auto* nameLabel = new QLabel(QStringLiteral("_Kategorie:"), this);
    nameLabel->setObjectName(QStringLiteral("slblCat"));
    nameLabel->setBuddy(sedtCat);
    form->addRow(nameLabel, sedtCat);
    sedtCreated = new QLineEdit(this);
    sedtCreated->setObjectName(QStringLiteral("sedtCreated"));
    sedtCreated->setReadOnly(true);
    auto* createdLabel = new QLabel(QStringLiteral("_Angelegt am:"), this);
    createdLabel->setObjectName(QStringLiteral("slblCreated"));
    form->addRow(createdLabel, sedtCreated);
    sckbCP = new QCheckBox(QStringLiteral("_Kategorie für Handys"), this);
    sckbCP->setObjectName(QStringLiteral("sckbCP"));
    sckbCP->setToolTip(QStringLiteral("_ACHTUNG: es kann nur EINE Kategorie für Handys angelegt werden!"));
    form->addRow(QString(), sckbCP);

    actCatSave =
        DlgAction(this, "actCatSave", QStringLiteral("_Speichern"), QKeySequence(QStringLiteral("Ctrl+S")));
    actCatCancel =
        DlgAction(this, "actCatCancel", QStringLiteral("_Abbrechen"), QKeySequence(Qt::Key_Escape));
    auto* save = new QPushButton(this);
    save->setObjectName(QStringLiteral("sbbtnSave"));
    auto* cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("sbbtnCancel"));
    LangBindAction(*save, *actCatSave);
    LangBindAction(*cancel, *actCatCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);

    connect(actCatSave, &QAction::triggered, this, &TfCat::actCatSaveExecute);
    connect(actCatCancel, &QAction::triggered, this, &QDialog::reject);
    // Connected before _Fill runs, so filling in a stored name also passes through here and
    // enables Save; _Fill switches it off again as one of its last steps. A name of blanks only
    // keeps Save disabled.
    connect(sedtCat, &QLineEdit::textChanged, this,
            [this](const QString& text) { actCatSave->setEnabled(!text.trimmed().isEmpty()); });

    // Without a language file the texts set above stay. _Fill has to follow the translation
    // because it puts the final title on the window.
    if (!FContext.sLangFile.isEmpty() && QFileInfo(FContext.sLangFile).isFile()) {
        LangApplyToForm(this, FContext.sLangFile, false);
    }
    _Fill();
}

QString TfCat::Name() const
{
    return sedtCat->text();
}

void TfCat::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    sedtCat->setFocus();
}

// Does its work once: bStart is cleared at the end, so a later call returns at once and cannot
// overwrite what the user has typed.
void TfCat::_Fill()
{
    if (!bStart) {
        return;
    }
    QString message = QStringLiteral("MsgCreateNewCat");
    if (FContext.bCatNew) {
        sedtCat->clear();
        sckbCP->setChecked(false);
        sedtCreated->clear();
    } else {
        message = QStringLiteral("MsgCreateEditCat");
        // The flag is shown but cannot be changed by renaming: lock it.
        sckbCP->setEnabled(false);
        try {
            TdmPaWo::OpenSQL(
                FDM.qryTmp2,
                QStringLiteral("SELECT CA_Name, CA_CP, CA_Created FROM Category WHERE CA_KEY = ") +
                    cf_QuotedStr(FContext.sCatKey));
            // If the key finds no row, the fields stay empty and the window still opens.
            if (!FDM.qryTmp2.Eof()) {
                sedtCat->setText(DlgText(FDM.qryTmp2.Fields(0)));
                // A NULL flag counts as not ticked, and IsNull is tested before the value is read
                // as a boolean.
                sckbCP->setChecked(!FDM.qryTmp2.Fields(1).IsNull() && FDM.qryTmp2.Fields(1).AsBoolean());
                const QDateTime created = QDateTimeOf(FDM.qryTmp2.Fields(2).AsDateTime());
                sedtCreated->setText(
                    created.isValid() ? QLocale().toString(created.date(), QLocale::ShortFormat) : QString());
            }
            FDM.qryTmp2.Close();
        } catch (const std::exception& e) {
            // A failed load is reported but does not stop the window: the title and the state of
            // Save are still set below.
            DlgReport(QStringLiteral("fCat.FormActivate"), FContext.sLangFile, e);
        }
    }
    setWindowTitle(DlgTitlePrefix(FContext.sLang) + LangGetMessage(message, FContext.sLangFile));
    // setText above has fired textChanged and enabled Save. Switching it off here means that a
    // rename can be saved only after the name has been edited.
    actCatSave->setEnabled(false);
    bStart = false;
}

// Compares names without regard to case by lowering both sides: a typed "Bank" collides with a
// stored "BANK". With the mobile-phone box ticked, a category that already carries the flag is a
// collision too, even under another name. Errors are left to the caller, which runs this inside
// its try block.
bool TfCat::_IsDuplicate()
{
    QString sql = QStringLiteral("SELECT CA_KEY FROM Category WHERE (LOWER(CA_Name) = ") +
                  cf_QuotedStr(sedtCat->text().toLower()) + QStringLiteral(" AND OP_KEY = ") +
                  cf_QuotedStr(FContext.sUser) + QStringLiteral(")");
    if (sckbCP->isChecked()) {
        sql += QStringLiteral(" OR CA_CP = TRUE");
    }
    TdmPaWo::OpenSQL(FDM.qryTmp, sql);
    const bool found = !FDM.qryTmp.Eof();
    FDM.qryTmp.Close();
    return found;
}

void TfCat::actCatSaveExecute()
{
    // The method is public and can be called while the action is disabled, so the blank test is
    // repeated here. Trimming serves this test only; the text goes on to the SQL as typed.
    if (sedtCat->text().trimmed().isEmpty()) {
        return;
    }
    try {
        if (FContext.bCatNew) {
            if (_IsDuplicate()) {
                // The window stays open so that the typed name can be changed.
                MsgErrorBox(LangGetMessage(QStringLiteral("MsgErrorCat1"), FContext.sLangFile));
                return;
            }
            TdmPaWo::ExecSQL(FDM.qryTmp, CatSQLInsert(cf_GetNewKey(FContext.sUserName, QString()),
                                                      sedtCat->text(), sckbCP->isChecked(), FContext.sUser));
        } else {
            // Only the name is written, in line with the locked check box. The OP_KEY condition
            // confines the change to a category of the signed-in user.
            TdmPaWo::ExecSQL(
                FDM.qryTmp, QStringLiteral("UPDATE Category SET CA_Name = ") + cf_QuotedStr(sedtCat->text()) +
                                QStringLiteral(" WHERE CA_KEY = ") + cf_QuotedStr(FContext.sCatKey) +
                                QStringLiteral(" AND OP_KEY = ") + cf_QuotedStr(FContext.sUser));
        }
        // Reached only when the statement did not throw, so after a failure the opener is not told
        // to reload.
        bRefresh = true;
    } catch (const std::exception& e) {
        DlgReport(QStringLiteral("fCat.actCatSaveExecute"), FContext.sLangFile, e);
    }
    accept();
}
