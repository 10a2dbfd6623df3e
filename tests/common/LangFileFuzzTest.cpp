// Damaged settings and language files: random mutations of a delivered file are read and applied without
// failing; only the error text of the language routines may tell of them.
#include <gtest/gtest.h>
#include <random>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "common/IniFile.h"
#include "common/RadioGroup.h"
#include "common/commonLang.h"
#include "support/MsgRecorder.h"
#include "support/MutateBytes.h"
#include "support/TempFolder.h"

namespace {

QByteArray Mutate(QByteArray bytes, std::mt19937& random)
{
    // Inserted: a section of its own, or a copy of the bytes that follow.
    return MutateBytes(std::move(bytes), random, 8, [&random](const QByteArray& text, qsizetype at) {
        return random() % 2 == 0
                   ? "\n[fTest.c]\nKind=" + QByteArray::number(static_cast<int>(random() % 50)) + "\n"
                   : text.mid(at, static_cast<qsizetype>(random() % 64));
    });
}

} // namespace

TEST(DamagedFiles, AreReadAndAppliedWithoutFailing)
{
    const TTempFolder folder;
    const QString source = QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_EL.lng");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray seed =
        file.readAll() + "[fTest.c]\nKind=8\nItemCount=3\nItem1=a\n[fTest]\nKind=11\nCaption=T\n";
    std::mt19937 random(20240611);
    TMsgRecorder boxes;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const QByteArray bytes = Mutate(seed, random);
        folder.Write(QStringLiteral("ZentaPW_XX.lng"), bytes);
        const QString path = folder.File(QStringLiteral("ZentaPW_XX.lng"));
        QWidget window;
        window.setObjectName(QStringLiteral("fTest"));
        auto* group = new TRadioGroup(&window);
        group->setObjectName(QStringLiteral("c"));
        auto* label = new QLabel(&window);
        label->setObjectName(QStringLiteral("slblX"));
        label->setBuddy(new QLineEdit(&window));
        (void)LangApplyToForm(&window, path, false);
        (void)LangGetMessage(QStringLiteral("MsgErrorGeneral"), path, false);
        TIniFile ini(path);
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("UTF"), QStringLiteral("1"));
        ini.UpdateFile();
        EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("general"), QStringLiteral("utf"), QString()),
                  QStringLiteral("1"));
    }
}
