// The category editor: creates a category of the signed-in user or renames one.
#pragma once

#include <QDialog>
#include <QString>

class QAction;
class QCheckBox;
class QLineEdit;
class TdmPaWo;

// Who is signed in and which category is edited; the opener fills it.
struct TCatContext
{
    QString sUser;     // OP_KEY of the signed-in user
    QString sUserName; // for new record keys
    QString sLang;
    QString sLangFile;
    bool bCatNew = true;
    QString sCatKey; // the category to rename when bCatNew is false
};

// Modal, one use. After it closes the opener reads bRefresh (its lists need reloading) and Name().
class TfCat : public QDialog
{
    Q_OBJECT

public:
    TfCat(TdmPaWo& dm, TCatContext context, QWidget* parent = nullptr);

    [[nodiscard]] QString Name() const; // the typed name, as typed
    bool bRefresh = false;

    void actCatSaveExecute();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _Fill();
    // True when the new name (or the mobile-phone flag) collides with a stored category.
    bool _IsDuplicate();

    TdmPaWo& FDM;
    TCatContext FContext;
    bool bStart = true;
    QLineEdit* sedtCat;
    QCheckBox* sckbCP;
    QLineEdit* sedtCreated;
    QAction* actCatSave;
    QAction* actCatCancel;
};
