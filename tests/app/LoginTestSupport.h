// Drives the login window as a user would: mode, fields, OK.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/frmLogin.h"
#include "common/RadioGroup.h"

enum class TLoginMode
{
    mLogin = 0,
    mRegister = 1
};

// Fills the window, presses OK and gives the key; checks that the window closed with its password edits
// cleared.
inline QString RunLoginWindow(const QString& sPath,
                              ILoginStore& store,
                              TLoginMode mode,
                              const QString& name,
                              const QString& password,
                              const QString& repeated = {})
{
    TfLogin login(sPath, store);
    login.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&login));
    login.findChild<TRadioGroup*>(QStringLiteral("srgLogin"))->SetItemIndex(static_cast<int>(mode));
    auto* user = login.findChild<QLineEdit*>(QStringLiteral("sedtLoginName"));
    auto* password1 = login.findChild<QLineEdit*>(QStringLiteral("sedtLogin1"));
    auto* password2 = login.findChild<QLineEdit*>(QStringLiteral("sedtLogin2"));
    user->setText(name);
    password1->setText(password);
    password2->setText(mode == TLoginMode::mRegister ? repeated : QString());
    QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("sbbtnOK")), Qt::LeftButton);
    EXPECT_FALSE(login.isVisible());
    EXPECT_TRUE(password1->text().isEmpty());
    EXPECT_TRUE(password2->text().isEmpty());
    return login.sKey;
}
