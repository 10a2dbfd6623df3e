// The entry editor.
#include "ui/dialogs/frmPW.h"

#include <exception>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/dmPaWo.h"
#include "app/uPWRecord.h"
#include "app/uSQLDate.h"
#include "common/SecureText.h"
#include "common/TouchKeyboard.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"
#include "ui/dialogs/frmCat.h"
#include "ui/dialogs/frmKey.h"
#include "ui/dialogs/uDialogParts.h"

namespace {

// Gives the widget its object name and hands the same pointer back, so creation and naming fit
// into one expression. The names matter at run time: _Fill() finds the buttons to hide by them and
// eventFilter() recognises the panel's X by its name, so renaming one here means changing the
// lookup too.
template <typename T> T* Named(QWidget* owner, T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    (void)owner;
    return widget;
}

} // namespace

// Builds the widgets, translates them if the language file exists, then loads the entry; _Fill()
// has to come last because it uses the widgets _Build() creates. bStart is true from construction
// until the end of _Fill(), which keeps the signals fired by loading from counting as user
// changes. Without a language file the captions set in _Build() simply stay.
TfPW::TfPW(TdmPaWo& dm, TPWContext context, QWidget* parent)
    : QDialog(parent), FDM(dm), FContext(std::move(context))
{
    setObjectName(QStringLiteral("fPW"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowTitle(QStringLiteral("_Eintrag"));
    _Build();
    if (!FContext.sLangFile.isEmpty() && QFileInfo(FContext.sLangFile).isFile()) {
        LangApplyToForm(this, FContext.sLangFile, false);
        setWindowTitle(DlgTitlePrefix(FContext.sLang) +
                       LangGetMessage(QStringLiteral("MsgCreateEditPW"), FContext.sLangFile));
    }
    _Fill();
}

void TfPW::_Build()
{
    auto label = [this](const char* name, const QString& text, QWidget* buddy) {
        auto* l = Named(this, new QLabel(text, this), name);
        l->setBuddy(buddy);
        return l;
    };
    // A maxLength of 0 leaves Qt's own limit in place; sedtTmp and sedtMPW are made that way. The
    // other fields are capped at the kPW... limits, so longer input is cut off while typing rather
    // than at the save.
    auto edit = [this](const char* name, int maxLength) {
        auto* e = Named(this, new QLineEdit(this), name);
        if (maxLength > 0) {
            e->setMaxLength(maxLength);
        }
        return e;
    };
    actPWSave =
        DlgAction(this, "actPWSave", QStringLiteral("_Speichern"), QKeySequence(QStringLiteral("Ctrl+S")));
    actPWCancel = DlgAction(this, "actPWCancel", QStringLiteral("_Abbrechen"), QKeySequence(Qt::Key_Escape));
    actPWCopyPW = DlgAction(this, "actPWCopyPW", QStringLiteral("_PW kopieren"),
                            QKeySequence(QStringLiteral("Ctrl+C")));
    // The index is the kind of secret used throughout the class: 0 PW, 1 PIN, 2 PUK, 3 PUK2.
    // FStored, the column list in _Fill(), the captions in _Show() and every four-element field
    // array follow this order, so a change here must be made in all of them.
    const char* showNames[4] = {"actPWShowPW", "actPWShowPIN", "actPWShowPUK", "actPWShowPUK2"};
    for (int i = 0; i < 4; ++i) {
        actPWShow[i] = DlgAction(this, showNames[i], QStringLiteral("_Anzeigen"));
        connect(actPWShow[i], &QAction::triggered, this, [this, i] { ShowSecret(i); });
    }
    actPWURL = DlgAction(this, "actPWURL", QStringLiteral("_Öffnen"), QKeySequence(QStringLiteral("Ctrl+U")));
    actPWMail = DlgAction(this, "actPWMail", QStringLiteral("Mail"), QKeySequence(QStringLiteral("Ctrl+M")));
    actPWNewCat = DlgAction(this, "actPWNewCat", QStringLiteral("_Neue Kat."));
    actPWOK = DlgAction(this, "actPWOK", QStringLiteral("OK"));

    sedtDesc = edit("sedtDesc", kPWDescMaxLength);
    sedtDesc2 = edit("sedtDesc2", kPWDescMaxLength);
    sedtURL = edit("sedtURL", kPWURLMaxLength);
    sedtMail = edit("sedtMail", kPWMailMaxLength);
    scbCat = Named(this, new QComboBox(this), "scbCat");
    scbCat->setEditable(false);
    smemText = Named(this, new QPlainTextEdit(this), "smemText");
    smemText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sckbCP = Named(this, new QCheckBox(QStringLiteral("_Handy"), this), "sckbCP");

    auto* top = new QGridLayout;
    top->addWidget(label("slblDesc", QStringLiteral("_Beschreibung:"), sedtDesc), 0, 0);
    top->addWidget(sedtDesc, 0, 1, 1, 2);
    top->addWidget(label("slblDesc2", QStringLiteral("_Zusatz:"), sedtDesc2), 1, 0);
    top->addWidget(sedtDesc2, 1, 1, 1, 2);
    top->addWidget(label("slblURL", QStringLiteral("_Link:"), sedtURL), 2, 0);
    top->addWidget(sedtURL, 2, 1);
    top->addWidget(DlgButton(this, "sbbtnURL", *actPWURL), 2, 2);
    top->addWidget(label("slblMail", QStringLiteral("_Mail:"), sedtMail), 3, 0);
    top->addWidget(sedtMail, 3, 1);
    top->addWidget(DlgButton(this, "sbbtnMail", *actPWMail), 3, 2);
    top->addWidget(label("slblCat", QStringLiteral("_Kategorie:"), scbCat), 4, 0);
    top->addWidget(scbCat, 4, 1);
    top->addWidget(DlgButton(this, "sbbtnNewCat", *actPWNewCat), 4, 2);
    top->addWidget(sckbCP, 5, 1);

    // Ordinary page.
    auto* ordinary = Named(this, new QWidget(this), "stbsPW");
    sedtUserName = edit("sedtUserName", kPWUserNameMaxLength);
    sedtPW = edit("sedtPW", kPWSecretMaxLength);
    // Both radio buttons share the parent "ordinary", which makes them exclusive to each other.
    // One toggled connection, on srbNever, therefore reports a change in either direction.
    srbNever = Named(this, new QRadioButton(QStringLiteral("_läuft nie ab"), ordinary), "srbNever");
    srbExpires = Named(this, new QRadioButton(QStringLiteral("_läuft ab am"), ordinary), "srbExpires");
    sdedtExpire = Named(this, new QDateEdit(QDate::currentDate(), ordinary), "sdedtExpire");
    sdedtExpire->setDisplayFormat(DlgDateFormat(QLocale()));
    sdedtExpire->setCalendarPopup(true);
    sspnedtExpire = Named(this, new QSpinBox(ordinary), "sspnedtExpire");
    sspnedtExpire->setRange(0, 30);
    slblExpire = label("slblExpire", QStringLiteral("_Ablaufdatum:"), sdedtExpire);
    slblExpireDays = label("slblExpireDays", QStringLiteral("_Erinnerung"), sspnedtExpire);
    slblExpireDays2 = label("slblExpireDays2", QStringLiteral("_Tage vorher"), sspnedtExpire);
    auto* generator =
        Named(this, new QPushButton(QStringLiteral("_Passwort erzeugen"), ordinary), "sbbtnKey");
    auto* og = new QGridLayout(ordinary);
    og->addWidget(label("slblUserName", QStringLiteral("_Benutzername:"), sedtUserName), 0, 0);
    og->addWidget(sedtUserName, 0, 1, 1, 3);
    og->addWidget(label("slblPW", QStringLiteral("_Passwort:"), sedtPW), 1, 0);
    og->addWidget(sedtPW, 1, 1, 1, 2);
    og->addWidget(DlgButton(ordinary, "sbbtnShowPW", *actPWShow[0]), 1, 3);
    og->addWidget(generator, 2, 1);
    og->addWidget(DlgButton(ordinary, "sbbtnCopyPW", *actPWCopyPW), 2, 2);
    og->addWidget(srbNever, 3, 0);
    og->addWidget(srbExpires, 3, 1);
    og->addWidget(slblExpire, 4, 0);
    og->addWidget(sdedtExpire, 4, 1);
    og->addWidget(slblExpireDays, 5, 0);
    og->addWidget(sspnedtExpire, 5, 1);
    og->addWidget(slblExpireDays2, 5, 2);

    // Mobile-phone page.
    auto* phone = Named(this, new QWidget(this), "stbsCP");
    sedtPINCP = edit("sedtPINCP", kPWSecretMaxLength);
    sedtPUKCP = edit("sedtPUKCP", kPWSecretMaxLength);
    sedtPUK2CP = edit("sedtPUK2CP", kPWSecretMaxLength);
    auto* pg = new QGridLayout(phone);
    QLineEdit* secrets[3] = {sedtPINCP, sedtPUKCP, sedtPUK2CP};
    const char* labels[3] = {"slblPINCP", "slblPUKCP", "slblPUK2CP"};
    const QString captions[3] = {QStringLiteral("_PIN:"), QStringLiteral("_PUK:"), QStringLiteral("_PUK2:")};
    const char* buttons[3] = {"sbbtnShowPIN", "sbbtnShowPUK", "sbbtnShowPUK2"};
    // The phone page has no field for kind 0, so row i shows kind i + 1: row 0 is the PIN with
    // actPWShow[1], row 2 the PUK2 with actPWShow[3].
    for (int i = 0; i < 3; ++i) {
        pg->addWidget(label(labels[i], captions[i], secrets[i]), i, 0);
        pg->addWidget(secrets[i], i, 1);
        pg->addWidget(DlgButton(phone, buttons[i], *actPWShow[i + 1]), i, 2);
    }
    // A second button for the copy action, since each page needs its own. Clicks are forwarded to
    // the action and the caption is copied once here, so it does not follow a later change of the
    // action's text. _Fill() hides it by name for a new entry.
    auto* copyCP = new QPushButton(phone);
    copyCP->setObjectName(QStringLiteral("sbbtnCopyCP"));
    connect(copyCP, &QPushButton::clicked, actPWCopyPW, &QAction::trigger);
    copyCP->setText(actPWCopyPW->text());
    pg->addWidget(copyCP, 3, 1);

    // The page order is fixed by the two addWidget calls: 0 is the ordinary page, 1 the phone
    // page. _Fill() and the sckbCP handler use these numbers.
    spgctrlPW = Named(this, new QStackedWidget(this), "spgctrlPW");
    spgctrlPW->addWidget(ordinary);
    spgctrlPW->addWidget(phone);

    // Never shown to the user: _Copy() passes the decoded secret through this field on its way to
    // the clipboard and empties it straight after.
    sedtTmp = edit("sedtTmp", 0);
    sedtTmp->hide();

    // Master-password panel.
    spnPW = Named(this, new QWidget(this), "spnPW");
    sedtMPW = edit("sedtMPW", 0);
    sedtMPW->setEchoMode(QLineEdit::Password);
    auto* close = Named(this, new QLabel(QStringLiteral("X"), spnPW), "slblPanelClose");
    auto* pp = new QGridLayout(spnPW);
    pp->addWidget(label("slblMPW", QStringLiteral("_Master-Passwort:"), sedtMPW), 0, 0);
    pp->addWidget(sedtMPW, 0, 1);
    pp->addWidget(DlgButton(spnPW, "sbbtnOK", *actPWOK), 0, 2);
    pp->addWidget(close, 0, 3);
    pp->addWidget(new TTouchKeyboard(spnPW), 1, 0, 1, 4);
    // A QLabel has no clicked signal, so the X reaches eventFilter() as a mouse release.
    close->installEventFilter(this);
    spnPW->hide();

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(DlgButton(this, "sbbtnSave", *actPWSave));
    bottom->addWidget(DlgButton(this, "sbbtnCancel", *actPWCancel));

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(spgctrlPW);
    main->addWidget(label("slblText", QStringLiteral("_Notizen:"), smemText));
    main->addWidget(smemText);
    main->addWidget(spnPW);
    main->addWidget(sedtTmp);
    main->addLayout(bottom);

    connect(actPWSave, &QAction::triggered, this, &TfPW::actPWSaveExecute);
    // Escape works in two stages. While the master-password panel is open it only closes the panel
    // and drops what was typed; the next Escape rejects the dialog and the edits with it.
    connect(actPWCancel, &QAction::triggered, this, [this] {
        if (spnPW->isVisible()) {
            spnPW->hide();
            sedtMPW->clear();
        } else {
            reject();
        }
    });
    connect(actPWCopyPW, &QAction::triggered, this, &TfPW::actPWCopyPWExecute);
    connect(actPWURL, &QAction::triggered, this, &TfPW::actPWURLExecute);
    connect(actPWMail, &QAction::triggered, this, &TfPW::actPWMailExecute);
    connect(actPWNewCat, &QAction::triggered, this, &TfPW::actPWNewCatExecute);
    connect(actPWOK, &QAction::triggered, this, &TfPW::actPWOKExecute);
    connect(sedtMPW, &QLineEdit::returnPressed, actPWOK, &QAction::trigger);
    // Keeps OK off for an empty or blank master password. Return in the field triggers the same
    // action as the button, so both ways lead to actPWOKExecute().
    connect(sedtMPW, &QLineEdit::textChanged, this,
            [this](const QString& text) { actPWOK->setEnabled(!text.trimmed().isEmpty()); });
    connect(generator, &QPushButton::clicked, this, [this] {
        TfKey key(FContext.sLang, FContext.sLangFile, this);
        key.exec();
    });
    // These widgets share _Changed(), which also forgets the secret last focused. The four secret
    // fields below get their own handler because typing in one of them must not lose that choice.
    for (QLineEdit* e : {sedtDesc, sedtDesc2, sedtUserName}) {
        connect(e, &QLineEdit::textChanged, this, &TfPW::_Changed);
    }
    connect(smemText, &QPlainTextEdit::textChanged, this, &TfPW::_Changed);
    connect(sdedtExpire, &QDateEdit::dateChanged, this, &TfPW::_Changed);
    connect(sspnedtExpire, &QSpinBox::valueChanged, this, &TfPW::_Changed);
    connect(scbCat, &QComboBox::currentIndexChanged, this, &TfPW::_Changed);
    QLineEdit* all[4] = {sedtPW, sedtPINCP, sedtPUKCP, sedtPUK2CP};
    for (int i = 0; i < 4; ++i) {
        connect(all[i], &QLineEdit::textChanged, this, [this, i] { _SecretChanged(i); });
        all[i]->installEventFilter(this);
    }
    // Link and mail need a handler of their own because their text also switches the matching open
    // button. During loading !bStart is false, so filling the field cannot enable Save.
    connect(sedtURL, &QLineEdit::textChanged, this, [this](const QString& text) {
        actPWSave->setEnabled(!bStart);
        actPWURL->setEnabled(!text.trimmed().isEmpty());
    });
    connect(sedtMail, &QLineEdit::textChanged, this, [this](const QString& text) {
        actPWSave->setEnabled(!bStart);
        actPWMail->setEnabled(!text.trimmed().isEmpty());
    });
    connect(srbNever, &QRadioButton::toggled, this, &TfPW::_ExpiryChanged);
    connect(sckbCP, &QCheckBox::toggled, this,
            [this](bool checked) { spgctrlPW->setCurrentIndex(checked ? 1 : 0); });
}

// Remembers in iKind which secret field last got the focus; _Copy() uses it to choose between PIN,
// PUK and PUK2. Moving on to a button leaves iKind alone, so focusing the PUK field and then
// pressing Copy gives kind 2. Events are passed on to QDialog, so the fields still react to them
// normally.
bool TfPW::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        QObject* all[4] = {sedtPW, sedtPINCP, sedtPUKCP, sedtPUK2CP};
        for (int i = 0; i < 4; ++i) {
            if (watched == all[i]) {
                iKind = i;
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == u"slblPanelClose") {
        spnPW->hide();
        sedtMPW->clear();
    }
    return QDialog::eventFilter(watched, event);
}

// Rebuilds the combo box from slCat without marking the entry as changed. A null name selects the
// first item, or nothing if the list is empty; any other name is searched for, and one not found
// gives -1, no selection. The old bStart is put back rather than set to false, because _Fill()
// calls this while loading is still going on.
void TfPW::_FillCategories(const QString& select)
{
    const bool start = bStart;
    bStart = true; // filling is no change
    scbCat->clear();
    for (const auto& [name, key] : FContext.slCat) {
        scbCat->addItem(name, key);
    }
    scbCat->setEnabled(!FContext.slCat.empty());
    scbCat->setCurrentIndex(select.isNull() ? (scbCat->count() > 0 ? 0 : -1) : scbCat->findText(select));
    bStart = start;
}

// Sets the starting state for a new entry or loads the stored one. A new entry shows its secrets
// in plain text, so the show and copy controls have no use and are hidden. A stored entry has its
// secrets masked, and those controls are enabled according to which secrets are filled.
void TfPW::_Fill()
{
    _FillCategories(QString());
    srbNever->setChecked(true);
    QLineEdit* secrets[4] = {sedtPW, sedtPINCP, sedtPUKCP, sedtPUK2CP};
    if (FContext.bPWNew) {
        spgctrlPW->setCurrentIndex(0);
        for (QLineEdit* e : secrets) {
            e->setEchoMode(QLineEdit::Normal);
        }
        for (QAction* a : actPWShow) {
            a->setVisible(false);
        }
        actPWCopyPW->setVisible(false);
        for (const char* name :
             {"sbbtnShowPW", "sbbtnShowPIN", "sbbtnShowPUK", "sbbtnShowPUK2", "sbbtnCopyPW", "sbbtnCopyCP"}) {
            findChild<QPushButton*>(QLatin1String(name))->hide();
        }
        sckbCP->setChecked(false);
        sckbCP->setEnabled(true);
        iKind = 0;
    } else {
        for (QLineEdit* e : secrets) {
            e->setEchoMode(QLineEdit::Password);
        }
        try {
            // The row must match both the entry key and the signed-in user's key, so a key
            // belonging to another user finds nothing. With no row the fields stay empty and
            // FStoredCP stays false. The outer join keeps entries without a category.
            TdmPaWo::OpenSQL(
                FDM.qryTmp2,
                QStringLiteral("SELECT PW.*, Category.CA_Name FROM PW LEFT OUTER JOIN Category ON "
                               "PW.CA_KEY = Category.CA_KEY WHERE PW_KEY = ") +
                    cf_QuotedStr(FContext.sPWKey) + QStringLiteral(" AND PW.OP_KEY = ") +
                    cf_QuotedStr(FContext.sUser));
            TVDBQuery& q = FDM.qryTmp2;
            if (!q.Eof()) {
                sedtDesc->setText(DlgText(q.FieldByName("PW_Desc")));
                sedtDesc2->setText(DlgText(q.FieldByName("PW_Desc2")));
                sedtURL->setText(DlgText(q.FieldByName("PW_URL1")));
                sedtMail->setText(DlgText(q.FieldByName("PW_Mail1")));
                smemText->setPlainText(DlgText(q.FieldByName("PW_Text")));
                const QString category = DlgText(q.FieldByName("CA_Name"));
                scbCat->setCurrentIndex(category.isEmpty() ? -1 : scbCat->findText(category));
                FStoredCP = !q.FieldByName("PW_CP").IsNull() && q.FieldByName("PW_CP").AsBoolean();
                const char* columns[4] = {"PW_PW", "PW_PIN", "PW_PUK", "PW_PUK2"};
                // FStored keeps the encoded values as read, while the fields get the decoded text.
                // Show and copy go through FStored, so they deliver what the database held when
                // the entry was opened, not what has been typed since.
                for (int i = 0; i < 4; ++i) {
                    FStored[i] = DlgText(q.FieldByName(columns[i])).trimmed();
                    secrets[i]->setText(cf_Decode64(FStored[i]));
                }
                sedtUserName->setText(DlgText(q.FieldByName("PW_Username")));
                const bool expires = !q.FieldByName("PW_Expiration").IsNull() &&
                                     q.FieldByName("PW_Expiration").AsInteger() == 1;
                (expires ? srbExpires : srbNever)->setChecked(true);
                if (expires) {
                    const QDateTime date = QDateTimeOf(q.FieldByName("PW_ExpirationDate").AsDateTime());
                    // An invalid stored date leaves the current date set in _Build().
                    if (date.isValid()) {
                        sdedtExpire->setDate(date.date());
                    }
                    // A missing reminder value counts as 0 days. The spin box limits the value to
                    // 0 to 30, so a stored 45 would appear as 30.
                    sspnedtExpire->setValue(q.FieldByName("PW_RememberExpireDate").IsNull()
                                                ? 0
                                                : q.FieldByName("PW_RememberExpireDate").AsInteger());
                }
            }
            q.Close();
        } catch (const std::exception& e) {
            DlgReport(QStringLiteral("fPW.FormActivate"), FContext.sLangFile, e);
        }
        sckbCP->setChecked(FStoredCP);
        // Set explicitly because sckbCP emits toggled only when its state changes; an ordinary
        // entry leaves it unchecked and sends no signal.
        spgctrlPW->setCurrentIndex(FStoredCP ? 1 : 0);
        // The kind of a stored entry is fixed: the UPDATE in actPWSaveExecute() does not write
        // PW_CP, so switching it here would have no effect on the row.
        sckbCP->setEnabled(false);
        iKind = FStoredCP ? 1 : 0;
        for (int i = 0; i < 4; ++i) {
            actPWShow[i]->setEnabled(!secrets[i]->text().trimmed().isEmpty());
        }
        // An ordinary entry needs a password to be copied; for a phone entry any one of the three
        // codes is enough. With only a PUK stored the first test fails, but the second one turns
        // Copy on.
        actPWCopyPW->setEnabled(!secrets[FStoredCP ? 1 : 0]->text().trimmed().isEmpty() ||
                                (FStoredCP && (!sedtPUKCP->text().trimmed().isEmpty() ||
                                               !sedtPUK2CP->text().trimmed().isEmpty())));
    }
    _ExpiryChanged();
    actPWURL->setEnabled(!sedtURL->text().trimmed().isEmpty());
    actPWMail->setEnabled(!sedtMail->text().trimmed().isEmpty());
    actPWOK->setEnabled(false);
    sedtDesc->setFocus();
    // Save is switched off before bStart is released, so the editor opens with nothing to save and
    // the next change by the user turns it on.
    actPWSave->setEnabled(false);
    bStart = false;
}

// Turns Save on and resets iKind to -1, so a phone entry's next copy falls back to the PIN until
// one of its code fields gets the focus again.
void TfPW::_Changed()
{
    if (bStart) {
        return;
    }
    actPWSave->setEnabled(true);
    iKind = -1;
}

void TfPW::_SecretChanged(int kind)
{
    if (bStart) {
        return;
    }
    actPWSave->setEnabled(true);
    // For a new entry the show and copy controls are hidden, so only Save needs an update.
    if (!FContext.bPWNew) {
        QLineEdit* secrets[4] = {sedtPW, sedtPINCP, sedtPUKCP, sedtPUK2CP};
        const bool filled = !secrets[kind]->text().trimmed().isEmpty();
        actPWShow[kind]->setEnabled(filled);
        actPWCopyPW->setEnabled(filled);
    }
}

// Enables the date and reminder widgets only while "expires" is chosen. Also called directly by
// _Fill(), where bStart keeps it from enabling Save.
void TfPW::_ExpiryChanged()
{
    const bool expires = srbExpires->isChecked();
    // The element type is spelled out because the pointers are of different classes, from which
    // the list type could not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{sdedtExpire, sspnedtExpire, slblExpire, slblExpireDays,
                                                      slblExpireDays2}) {
        w->setEnabled(expires);
    }
    if (!bStart) {
        actPWSave->setEnabled(true);
    }
}

// Decodes on demand, so only the encoded form is kept in the object. A kind outside 0 to 3, such
// as the -1 set by _Changed(), gives an empty string instead of reading past the array.
QString TfPW::_Stored(int kind) const
{
    return kind >= 0 && kind < 4 ? cf_Decode64(FStored[kind]) : QString();
}

// Show comes before setFocus() because a hidden field cannot take the focus. The request itself
// waits in iKind and bCopy until actPWOKExecute() resumes it.
void TfPW::_ShowPanel()
{
    spnPW->show();
    sedtMPW->clear();
    sedtMPW->setFocus();
}

// Notes what is wanted before anything is checked: iKind says which secret, bCopy false says show.
// With bMPWCopyShow set, actPWOKExecute() picks both up after the master password matched;
// otherwise the secret is shown at once.
void TfPW::ShowSecret(int kind)
{
    iKind = kind;
    bCopy = false;
    if (FContext.bMPWCopyShow) {
        _ShowPanel();
        return;
    }
    _Show();
}

void TfPW::_Show()
{
    static const char* const captions[4] = {"MsgPWReal", "MsgPWPIN", "MsgPWPUK", "MsgPWPUK_2"};
    static const char* const prompts[4] = {"MsgPWReal2", "MsgPWPIN2", "MsgPWPUK2", "MsgPWPUK22"};
    // The kind can have become -1 in the meantime, since the other fields stay editable while the
    // password panel is open and a change there calls _Changed().
    if (iKind < 0 || iKind > 3) {
        MsgInfoBox(LangGetMessage(QStringLiteral("MsgPWTip"), FContext.sLangFile));
        return;
    }
    QString secret = _Stored(iKind);
    // The input box serves only as a display from which the text can be selected. Its result is
    // not read, so an edit made in it changes nothing.
    QInputDialog box(this);
    box.setWindowTitle(LangGetMessage(QLatin1String(captions[iKind]), FContext.sLangFile));
    box.setLabelText(LangGetMessage(QLatin1String(prompts[iKind]), FContext.sLangFile));
    box.setTextValue(secret);
    WipeString(secret);
    box.exec();
    box.setTextValue(QString());
}

void TfPW::actPWCopyPWExecute()
{
    bCopy = true;
    if (FContext.bMPWCopyShow) {
        _ShowPanel();
        return;
    }
    _Copy();
}

// Puts one stored secret on the clipboard. An ordinary entry always uses kind 0; a phone entry
// uses PUK or PUK2 if that was focused last and the PIN in all other cases, so iKind -1, 0 or 1
// all give 1.
void TfPW::_Copy()
{
    int kind = 0;
    if (FStoredCP) {
        kind = iKind == 2 ? 2 : iKind == 3 ? 3 : 1;
    }
    sedtTmp->setText(_Stored(kind));
    PlatSetClipboardSecret(sedtTmp->text());
    QString wipe = sedtTmp->text();
    sedtTmp->clear();
    WipeString(wipe);
    // The callback is optional, and calling an empty std::function would throw.
    if (FContext.StartTimer) {
        FContext.StartTimer();
    }
    iKind = -1;
    bCopy = false;
}

// Checks the typed master password and then resumes the waiting request, with bCopy choosing
// between _Copy() and _Show(). Each Options row of the user name is tested, and exactly one has to
// match: none or two are both refused with the same message.
void TfPW::actPWOKExecute()
{
    TSecureText typed = TSecureText::TakeFromEdit(*sedtMPW);
    spnPW->hide();
    actPWOK->setEnabled(false);
    int matches = 0;
    try {
        TdmPaWo::OpenSQL(FDM.qryTmp2, QStringLiteral("SELECT OP_MPW FROM Options WHERE OP_User = ") +
                                          cf_QuotedStr(FContext.sUserName));
        for (FDM.qryTmp2.First(); !FDM.qryTmp2.Eof(); FDM.qryTmp2.Next()) {
            if (cf_CheckMPW(DlgText(FDM.qryTmp2.Fields(0)), typed)) {
                ++matches;
            }
        }
        FDM.qryTmp2.Close();
    } catch (const std::exception&) {
        // A failed query counts as a refusal. The reset matters when the error comes after a row
        // has already matched, which would otherwise leave the count at 1.
        matches = 0;
    }
    if (matches != 1) {
        MsgErrorBox(LangGetMessage(QStringLiteral("MsgErrorPWNotYours"), FContext.sLangFile));
        bCopy = false;
        return;
    }
    if (bCopy) {
        _Copy();
    } else {
        _Show();
    }
}

void TfPW::actPWURLExecute()
{
    if (!PlatShellOpen(sedtURL->text())) {
        MsgErrorBox(LangGetMessage(QStringLiteral("MsgErrorGeneral"), FContext.sLangFile));
    }
}

void TfPW::actPWMailExecute()
{
    // The address as typed, without a blank after the scheme, which would make it no address.
    if (!PlatShellOpen(QStringLiteral("mailto:") + sedtMail->text().trimmed())) {
        MsgErrorBox(LangGetMessage(QStringLiteral("MsgErrorGeneral"), FContext.sLangFile));
    }
}

// Opens the category dialog, then rebuilds the list and selects the name it returns. Without a
// ReloadCategories callback the old list is kept, and a name missing from it leaves nothing
// selected.
void TfPW::actPWNewCatExecute()
{
    TCatContext context{FContext.sUser, FContext.sUserName, FContext.sLang, FContext.sLangFile, true, {}};
    TfCat category(FDM, context, this);
    category.exec();
    const QString name = category.Name();
    if (FContext.ReloadCategories) {
        FContext.slCat = FContext.ReloadCategories();
    }
    _FillCategories(name);
    // Needed here because _FillCategories() holds bStart while it works, so the change of
    // selection does not reach Save through _Changed().
    actPWSave->setEnabled(true);
}

// Writes the entry as an INSERT or an UPDATE and closes the dialog. The statement is put together
// as text, so every string value has to pass through cf_QuotedStr, and the four secrets through
// cf_Encode64 before that, to match the decoding in _Fill().
void TfPW::actPWSaveExecute()
{
    const int index = scbCat->currentIndex();
    // Index 0 is the "all" item and -1 means no selection; neither is a real category, so both are
    // stored as an empty key. From index 1 on the key is the item's data.
    const QString catKey = index <= 0 ? QString() : scbCat->itemData(index).toString();
    const bool expires = srbExpires->isChecked();
    // The date is stored with the time 00:00; an entry that never expires gets NULL, unquoted. In
    // the UPDATE this clears a date stored earlier.
    const QString expiry =
        expires ? SQLDateTime(QDateTime(sdedtExpire->date(), QTime(0, 0))) : QStringLiteral("NULL");
    const QString days = QString::number(sspnedtExpire->value());
    const QString empty = cf_QuotedStr(QString());
    const auto q = [](const QLineEdit* e) { return cf_QuotedStr(e->text()); };
    const auto enc = [](const QLineEdit* e) { return cf_QuotedStr(cf_Encode64(e->text())); };
    QString sql;
    if (FContext.bPWNew) {
        TPWRecord record;
        record.sKey = cf_GetNewKey(FContext.sUserName, QString());
        record.sUser = FContext.sUser;
        record.sCatKey = catKey;
        record.sDesc = sedtDesc->text();
        record.sDesc2 = sedtDesc2->text();
        record.sUserName = sedtUserName->text();
        record.sPW = sedtPW->text();
        record.sText = smemText->toPlainText();
        record.sURL = sedtURL->text();
        record.sMail = sedtMail->text();
        record.bExpires = expires;
        record.dtExpire = sdedtExpire->date();
        record.iRemindDays = sspnedtExpire->value();
        record.bCP = sckbCP->isChecked();
        record.sPIN = sedtPINCP->text();
        record.sPUK = sedtPUKCP->text();
        record.sPUK2 = sedtPUK2CP->text();
        sql = PWSQLInsert(record);
        // The record holds the secrets in plain text and is wiped as soon as the statement has
        // been built from it.
        record.WipeSecrets();
    } else {
        // Replaces the whole row except its kind and owner: the second link, second mail and both
        // attachment columns are set to empty on each save. The WHERE clause names the user as
        // well as the entry, as the SELECT in _Fill() does.
        sql = QStringLiteral("UPDATE PW SET PW_Desc = ") + q(sedtDesc) + QStringLiteral(", PW_Desc2 = ") +
              q(sedtDesc2) + QStringLiteral(", CA_KEY = ") + cf_QuotedStr(catKey) +
              QStringLiteral(", PW_Username = ") + q(sedtUserName) + QStringLiteral(", PW_PW = ") +
              enc(sedtPW) + QStringLiteral(", PW_Text = ") + cf_QuotedStr(smemText->toPlainText()) +
              QStringLiteral(", PW_URL1 = ") + q(sedtURL) + QStringLiteral(", PW_URL2 = ") + empty +
              QStringLiteral(", PW_Mail1 = ") + q(sedtMail) + QStringLiteral(", PW_Mail2 = ") + empty +
              QStringLiteral(", PW_Attach1 = ") + empty + QStringLiteral(", PW_Attach2 = ") + empty +
              QStringLiteral(", PW_Expiration = ") + (expires ? QStringLiteral("1") : QStringLiteral("0")) +
              QStringLiteral(", PW_ExpirationDate = ") + expiry +
              QStringLiteral(", PW_RememberExpireDate = ") + days + QStringLiteral(", PW_PIN = ") +
              enc(sedtPINCP) + QStringLiteral(", PW_PUK = ") + enc(sedtPUKCP) +
              QStringLiteral(", PW_PUK2 = ") + enc(sedtPUK2CP) + QStringLiteral(" WHERE PW_KEY = ") +
              cf_QuotedStr(FContext.sPWKey) + QStringLiteral(" AND OP_KEY = ") + cf_QuotedStr(FContext.sUser);
    }
    try {
        TdmPaWo::ExecSQL(FDM.qryTmp, sql);
        // Reached only if the statement ran without an exception, so the opener can tell a stored
        // entry from a failed one. bSaved is set in both cases.
        bRefresh = true;
    } catch (const std::exception& e) {
        DlgReport(QStringLiteral("fPW.actPWSaveExecute"), FContext.sLangFile, e);
    }
    // Placed after the try block so that the statement text, which contains the secrets, is wiped
    // after an error too.
    WipeString(sql);
    bSaved = true;
    accept();
}
