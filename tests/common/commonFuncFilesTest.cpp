// File helpers of commonFunc: copying and deleting with wild cards, the UTF-16 BE rewrite, keyboard flush.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "common/commonFunc.h"

namespace {

// Runs the file helpers on real files in a temporary folder, and the key flush on a widget that
// counts its events. The fixture gives each test its own folder; a test prepares input with Write,
// calls the helper and compares names and bytes through Files and Read. Results are checked along
// with the files, because a refused copy must also leave its target as it was. Expected UTF-16
// bytes come from Utf16BE, apart from the code under test.
class CommonFuncFiles : public testing::Test
{
protected:
    QTemporaryDir FDir;

    QString Path(const QString& name) const { return FDir.filePath(name); }

    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray Read(const QString& name) const
    {
        QFile file(Path(name));
        // The placeholder keeps a missing file apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList Files(const QString& folder = QString()) const
    {
        return QDir(Path(folder)).entryList(QDir::Files, QDir::Name);
    }
};

QByteArray Utf16BE(const QString& text)
{
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        // High byte first: € is U+20AC and gives 20 AC. Characters beyond U+FFFF pass as two
        // units.
        bytes.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xFF));
    }
    return bytes;
}

TEST_F(CommonFuncFiles, CopyWithWildCardsIntoFolder)
{
    Write("a.txt", "A");
    Write("b.txt", "B");
    Write("c.log", "C");
    ASSERT_TRUE(QDir(FDir.path()).mkdir("out"));
    EXPECT_TRUE(cf_CopyFiles(Path("*.txt"), Path("out"), false));
    EXPECT_EQ(Files("out"), QStringList({"a.txt", "b.txt"}));
    EXPECT_EQ(Read("out/b.txt"), "B");
    EXPECT_FALSE(cf_CopyFiles(Path("*.none"), Path("out"), false));
    EXPECT_FALSE(cf_CopyFiles(Path("missing.txt"), Path("out"), false));
}

TEST_F(CommonFuncFiles, CollisionReplacesOrRenames)
{
    Write("a.txt", "new");
    Write("t.html", "old");
    // With true, an existing target is kept and the copy gets the next free number before the
    // extension: t (2).html, then t (3).html.
    EXPECT_TRUE(cf_CopyFiles(Path("a.txt"), Path("t.html"), true));
    EXPECT_EQ(Read("t.html"), "old");
    EXPECT_EQ(Read("t (2).html"), "new");
    EXPECT_TRUE(cf_CopyFiles(Path("a.txt"), Path("t.html"), true));
    EXPECT_EQ(Read("t (3).html"), "new");
    EXPECT_TRUE(cf_CopyFiles(Path("a.txt"), Path("t.html"), false));
    EXPECT_EQ(Read("t.html"), "new");
    // Copying a file onto itself must succeed without emptying it.
    EXPECT_TRUE(cf_CopyFiles(Path("a.txt"), Path("a.txt"), false));
    EXPECT_EQ(Read("a.txt"), "new");
    // Several sources need a folder as destination.
    Write("b.txt", "b");
    EXPECT_FALSE(cf_CopyFiles(Path("*.txt"), Path("t.html"), false));
    EXPECT_EQ(Read("t.html"), "new");
}

TEST_F(CommonFuncFiles, FailedCopyLeavesTargetIntact)
{
    Write("t.html", "old");
    // No a.txt was written in this test, so here the source is missing; below it is the target
    // folder.
    EXPECT_FALSE(cf_CopyFiles(Path("a.txt"), Path("t.html"), false));
    EXPECT_FALSE(cf_CopyFiles(Path("t.html"), Path("nofolder/t.html"), false));
    EXPECT_EQ(Read("t.html"), "old");
}

TEST_F(CommonFuncFiles, DeleteWithWildCards)
{
    Write("a.txt", "A");
    Write("b.txt", "B");
    Write("c.log", "C");
    EXPECT_TRUE(cf_DeleteFiles(Path("*.txt")));
    EXPECT_EQ(Files(), QStringList({"c.log"}));
    EXPECT_FALSE(cf_DeleteFiles(Path("*.txt")));
    EXPECT_TRUE(cf_DeleteFiles(Path("c.log")));
    EXPECT_FALSE(cf_DeleteFiles(Path("c.log")));
    // A path that ends in a slash names the folder and no file, which counts as nothing to delete.
    EXPECT_FALSE(cf_DeleteFiles(FDir.path() + "/"));
}

TEST_F(CommonFuncFiles, SaveAsUnicodeBEKeepsEveryCharacter)
{
    const QString lines = QString::fromUtf8("[GENERAL]\r\nA=ä€\r\n[LANG]\r\nEL=Ελληνική\r\n");
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // Whatever the source encoding, line ends become CR LF and a last line without one gets it, as
    // B=1 does. An empty file ends up as the byte order mark alone.
    const Case cases[] = {
        {"ansi", QByteArray("[GENERAL]\r\nA=\xE4\x80\nB=1"),
         QString::fromUtf8("[GENERAL]\r\nA=ä€\r\nB=1\r\n")},
        {"utf8", "\xEF\xBB\xBF" + lines.toUtf8(), lines},
        {"utf8-no-bom", lines.toUtf8(), lines},
        {"utf16le",
         QByteArray("\xFF\xFE", 2) +
             QByteArray(reinterpret_cast<const char*>(lines.utf16()), lines.size() * 2),
         lines},
        {"utf16be", Utf16BE(lines), lines},
        {"cr", QByteArray("a\rb\r"), "a\r\nb\r\n"},
        {"empty", QByteArray(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.bytes);
        EXPECT_TRUE(cf_SaveAsUnicodeBE(Path(c.name)));
        EXPECT_EQ(Read(c.name), Utf16BE(c.text));
        EXPECT_TRUE(cf_SaveAsUnicodeBE(Path(c.name)));
        EXPECT_EQ(Read(c.name), Utf16BE(c.text)) << "a second rewrite changes nothing";
    }
    EXPECT_FALSE(cf_SaveAsUnicodeBE(Path("missing.ini")));
    // One file for each case: no temporary file is left and the missing one was not created.
    EXPECT_EQ(Files().size(), std::size(cases));
}

TEST(cf_FlushKeyboard, RemovesPendingKeysOnly)
{
    class TRecorder : public QWidget
    {
    public:
        int iKeys = 0;
        int iOther = 0;
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                ++iKeys;
            } else if (e->type() == QEvent::User) {
                ++iOther;
            }
            return QWidget::event(e);
        }
    };
    TRecorder widget;
    for (int i = 0; i < 3; ++i) {
        // The event queue takes ownership of posted events, so they must come from new.
        QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        QCoreApplication::postEvent(&widget,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
    }
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
    // Three presses and three releases make six.
    EXPECT_EQ(cf_FlushKeyboard(), 6);
    EXPECT_EQ(widget.iKeys, 0);
    // The test runs no event loop of its own, so the flush itself must have delivered the other
    // event.
    EXPECT_EQ(widget.iOther, 1);
    EXPECT_EQ(cf_FlushKeyboard(), 0);
}

} // namespace
