// Runs the whole program in the test process as a user meets it: a program folder staged like the
// delivered one, the entry sequence with the real login window and main window, and helpers that type,
// click and wait for the modal windows the program opens.
#pragma once

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include "app/frmLogin.h"
#include "app/uEntry.h"
#include "app/uLoginStep.h"
#include "app/uVaultModule.h"
#include "common/uPlatform.h"
#include "ui/main/frmMainPW.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A temporary program folder with every file of the build's program folder except the program itself:
// settings, language files, layouts, templates and the delivered empty vault. It is the program folder
// while it lives.
class TStagedFolder
{
public:
    TStagedFolder()
    {
        const QDir stage(QStringLiteral(ZENTA_STAGE_DIR));
        QDirIterator it(stage.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString rel = stage.relativeFilePath(from);
            if (rel == u"ZentaPW") {
                continue;
            }
            const QString to = File(rel);
            QDir().mkpath(QFileInfo(to).path());
            QFile::copy(from, to);
            QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        PlatSetProgramFolder(Path());
    }
    ~TStagedFolder() { PlatSetProgramFolder(QString()); }
    TStagedFolder(const TStagedFolder&) = delete;
    TStagedFolder& operator=(const TStagedFolder&) = delete;

    // With a trailing separator, as the program folder has it.
    [[nodiscard]] QString Path() const { return FDir.path() + u'/'; }
    [[nodiscard]] QString File(const QString& name) const { return Path() + name; }
    [[nodiscard]] bool Exists(const QString& name) const { return QFile::exists(File(name)); }
    [[nodiscard]] QByteArray Read(const QString& name) const
    {
        QFile file(File(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every file below the folder, relative names.
    [[nodiscard]] QStringList Files() const
    {
        QStringList files;
        QDirIterator it(FDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << QDir(FDir.path()).relativeFilePath(it.next());
        }
        files.sort();
        return files;
    }
    // The files that hold the text in the clear, in UTF-8 or UTF-16 (either byte order).
    [[nodiscard]] QStringList FilesHolding(const QString& text) const
    {
        const QByteArray utf8 = text.toUtf8();
        QByteArray utf16le(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QByteArray utf16be = utf16le;
        for (qsizetype i = 0; i + 1 < utf16be.size(); i += 2) {
            std::swap(utf16be[i], utf16be[i + 1]);
        }
        QStringList found;
        for (const QString& name : Files()) {
            const QByteArray bytes = Read(name);
            if (bytes.contains(utf8) || bytes.contains(utf16le) || bytes.contains(utf16be)) {
                found << name;
            }
        }
        return found;
    }

private:
    QTemporaryDir FDir;
};

// Records the class and title of every window shown while it lives.
class TWindowLog : public QObject
{
public:
    TWindowLog() { qApp->installEventFilter(this); }
    ~TWindowLog() override { qApp->removeEventFilter(this); }
    TWindowLog(const TWindowLog&) = delete;
    TWindowLog& operator=(const TWindowLog&) = delete;

    // "class: title" of each window shown, in order.
    QStringList Shown;
    [[nodiscard]] int Count(const char* className) const
    {
        return static_cast<int>(std::count_if(Shown.begin(), Shown.end(), [className](const QString& entry) {
            return entry.startsWith(QString::fromLatin1(className) + u':');
        }));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(watched);
            if (widget->isWindow()) {
                Shown << QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(": ") +
                             widget->windowTitle();
            }
        }
        return false;
    }
};

// Waits, handling events, until the condition holds; false after the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// The first shown top-level window of the class, or nullptr.
template <typename TWindow> TWindow* ShownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<TWindow*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// Runs act on the window of the class as soon as the program shows it (usually modally, so that the call
// that shows it does not return before act has closed it). act runs once; a window that does not appear
// within the time, or that act leaves open, fails the test (and is closed, so that the program goes on).
template <typename TWindow> void WhenShown(std::function<void(TWindow&)> act, int milliseconds = 15000)
{
    auto* poll = new QTimer(qApp); // deletes itself when done
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto seen = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, seen, act = std::move(act), milliseconds]() {
        TWindow* window = ShownWindow<TWindow>();
        // Shown on two ticks in a row: the window's first activation, queued when it was shown, is done.
        *seen = window != nullptr ? *seen + 1 : 0;
        if (*seen < 2 && clock->elapsed() < milliseconds) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        if (window == nullptr) {
            ADD_FAILURE() << "the window " << TWindow::staticMetaObject.className() << " did not appear";
            return;
        }
        const QPointer<TWindow> shown(window);
        act(*window);
        if (shown != nullptr && shown->isVisible()) {
            ADD_FAILURE() << "the window " << TWindow::staticMetaObject.className() << " is still open";
            shown->close(); // the program goes on instead of waiting for it
        }
    });
    poll->start(10);
}

template <typename TControl = QWidget> TControl& Control(const QWidget& window, const char* name)
{
    auto* control = window.findChild<TControl*>(QString::fromLatin1(name));
    if (control == nullptr) {
        throw std::runtime_error(std::string("no control ") + name);
    }
    return *control;
}

// Clicks into the edit, empties it and types the text key by key.
inline void TypeInto(const QWidget& window, const char* edit, const QString& text)
{
    auto& control = Control<QLineEdit>(window, edit);
    QTest::mouseClick(&control, Qt::LeftButton);
    control.selectAll();
    QTest::keyClick(&control, Qt::Key_Backspace);
    QTest::keyClicks(&control, text);
}

// Clicks near the left end of the button, where a check box or radio button has its box.
inline void ClickButton(QAbstractButton& button)
{
    QTest::mouseClick(&button, Qt::LeftButton, {},
                      QPoint(std::min(10, button.width() / 2), button.height() / 2));
}

inline void Click(const QWidget& window, const char* button)
{
    ClickButton(Control<QAbstractButton>(window, button));
}

// Presses Enter in the focused control of the window: the default button answers.
inline void PressEnter(QWidget& window)
{
    QWidget* focus = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QTest::keyClick(focus, Qt::Key_Return);
}

// The main window's command, as the menus and tool buttons invoke it.
inline QAction& Command(const TfMainPW& main, const char* name)
{
    return Control<QAction>(main, name);
}

// One run of the program: the login window gets login, then the main window of the user (after its first
// activation) gets session, which ends the program the way a user does; if it returns with the program
// still running, the run ends it from the menu. Run returns the program's exit code; mainShown tells
// whether the main window came.
struct TProgramRun
{
    std::function<void(QWidget& login)> login;
    std::function<void(TfMainPW& main)> session;
    bool mainShown = false;

    int Run()
    {
        TEntryParts parts;
        parts.createVault = CreateVaultModule;
        parts.login = [this](IVaultModule& vault) {
            WhenShown<TfLogin>([this](TfLogin& window) { login(window); });
            return RunLoginStep(vault);
        };
        parts.createMain = [this](IVaultModule& vault, const QString& key) -> std::unique_ptr<QWidget> {
            auto main = std::make_unique<TfMainPW>(vault);
            main->sUser = key;
            QTimer::singleShot(0, main.get(), [this, window = QPointer<TfMainPW>(main.get())]() {
                mainShown = true;
                if (!WaitFor([&window]() { return window != nullptr && !window->bStart; }, 30000)) {
                    ADD_FAILURE() << "the main window did not finish its start";
                } else if (session) {
                    session(*window);
                }
                if (window != nullptr) {
                    Command(*window, "actCloseProggi").trigger();
                }
            });
            return main;
        };
        const int code = RunEntry(parts);
        // The closed main window also asked the application to quit; the next run starts afresh.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        return code;
    }
};
