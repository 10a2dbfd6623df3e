// The skin selection: every internal skin and the external skins of a folder, with a link to more skins.
#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QString>

namespace Ui {
class TfSkinSelect;
}

struct TWindowContext;

// The skin chosen in the selection and the folder its external skins came from.
struct TSkinChoice
{
    QString skin;
    QString skinDir;
};

// Modal, one use. OK makes the selected skin the application's look and keeps it in Choice; a skin that
// cannot be shown leaves the look as it was and is reported. UI thread only.
class TfSkinSelect : public QDialog
{
    Q_OBJECT

public:
    TfSkinSelect(const TWindowContext& session, const QString& skin, const QString& skinDir, QWidget* parent = nullptr);
    ~TfSkinSelect() override;

    std::optional<TSkinChoice> Choice;

    // Lists the skins of folder, keeping the selection by name when it is there.
    void SetFolder(const QString& folder);
    void SelectSkin(const QString& skin);
    void actSkinOKExecute();
    // The question about the skins web page, and the page on Yes.
    void slblSkinsDLClick();

private:
    void actSkinDirExecute();
    [[nodiscard]] QString _Msg(const char* key) const;

    std::unique_ptr<Ui::TfSkinSelect> FUi;
    QString sLang;
    QString sLangFile;
};

// The skins web page of the maker: "/skins.html" for German, "/en/skins.html" for every other code.
[[nodiscard]] QString SkinsPage(const QString& sLang);

// Shows the selection starting at the current skin and folder; the choice when OK applied one.
[[nodiscard]] std::optional<TSkinChoice> ChooseSkin(QWidget* parent,
                                                    const TWindowContext& session,
                                                    const QString& skin,
                                                    const QString& skinDir);
