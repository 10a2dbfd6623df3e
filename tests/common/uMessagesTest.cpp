// Message boxes: the error report text, the buttons of each kind and the test hook.
#include "common/uMessages.h"

#include <gtest/gtest.h>

#include <QMessageBox>

#include "support/MsgRecorder.h"

// Checks message boxes through their recorded calls and through boxes built directly. A
// TMsgRecorder in scope collects what the Msg functions send, in call order, and supplies the
// answer a question returns. MsgBuildBox turns one such call into a QMessageBox, so buttons and
// icon can be read without running the box.
TEST(MsgErrorReport, NamesTheRoutineOnItsOwnLine)
{
    TMsgRecorder boxes;
    MsgErrorReport(QStringLiteral("fMainPW.UpdateQuery"),
                   QStringLiteral("Es ist ein Fehler aufgetreten:\r\nBad"));
    // With an empty routine name the "Funktion:" line is left out entirely, so the text arrives
    // unchanged.
    MsgErrorReport(QString(), QStringLiteral("alone"));
    // ASSERT ends the test here on a wrong count, since the indexing below would run out of range.
    ASSERT_EQ(boxes.Calls.size(), 2U);
    EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkErrorReport);
    EXPECT_EQ(boxes.Calls[0].caption, QStringLiteral("ZENTA Secret Locker"));
    EXPECT_EQ(boxes.Calls[0].text,
              QStringLiteral("Funktion: fMainPW.UpdateQuery\r\nEs ist ein Fehler aufgetreten:\r\nBad"));
    EXPECT_EQ(boxes.Calls[1].text, QStringLiteral("alone"));
}

TEST(MsgQuestionBox, ReturnsTheAnswerAndOffersCancelOnlyWithTheFlag)
{
    for (const TMsgButton answer : {TMsgButton::mbYes, TMsgButton::mbNo, TMsgButton::mbCancel}) {
        // A fresh recorder per answer keeps this pass's call at index 0.
        TMsgRecorder boxes(answer);
        EXPECT_EQ(MsgQuestionBox(QStringLiteral("Delete?"), true), answer);
        EXPECT_TRUE(boxes.Calls.at(0).withCancel);
    }
    struct Case
    {
        // In the table below, the last two values are withCancel and helpContext; the mkError row
        // with context 7 expects Help beside Ok.
        TMsgBoxCall call;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };
    // clang-format off
    const Case cases[] = {
        {{TMsgKind::mkQuestion, "c", "t", false, 0}, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question},
        {{TMsgKind::mkQuestion, "c", "t", true, 0}, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question},
        {{TMsgKind::mkInfo, "c", "t", false, 0}, QMessageBox::Ok, QMessageBox::Information},
        {{TMsgKind::mkWarning, "c", "t", false, 0}, QMessageBox::Ok, QMessageBox::Warning},
        {{TMsgKind::mkError, "c", "t", false, 7}, QMessageBox::Ok | QMessageBox::Help, QMessageBox::Critical},
        {{TMsgKind::mkErrorReport, "c", "a\r\nb", false, 0}, QMessageBox::Ok, QMessageBox::Critical},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call.kind));
        const auto box = MsgBuildBox(c.call);
        EXPECT_EQ(box->standardButtons(), c.buttons);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("c"));
        // The row with "a\r\nb" exercises this: recorded text keeps its carriage returns, the
        // built box must not.
        EXPECT_FALSE(box->text().contains(u'\r'));
    }
}

TEST(MsgBoxes, EachKindReachesTheHookWithItsText)
{
    TMsgRecorder boxes;
    MsgInfoBox(QStringLiteral("i"));
    // The second argument must arrive unchanged as helpContext.
    MsgErrorBox(QStringLiteral("e"), 5);
    MsgWarningBox(QStringLiteral("w"));
    ASSERT_EQ(boxes.Calls.size(), 3U);
    EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkInfo);
    EXPECT_EQ(boxes.Calls[1].kind, TMsgKind::mkError);
    EXPECT_EQ(boxes.Calls[1].helpContext, 5);
    EXPECT_EQ(boxes.Calls[2].kind, TMsgKind::mkWarning);
    EXPECT_EQ(boxes.Calls[2].text, QStringLiteral("w"));
}
