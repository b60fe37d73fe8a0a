/*
 * Tests of the dialog that asks before quitting while work is held only in memory. ask() shows a
 * modal box over a parent window and reports the user's choice through a callback, which the
 * fixture records in answers. The tests check the text and buttons, and that every way of closing
 * yields exactly one answer and deletes the box. They also check that losing the parent answers
 * cancel, and shoot boxes built directly from a question.
 */
#include "Corvale/ui/shell/QuitQuestionDialog.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quit_question_dialog_tests {

using Corvale::QuitQuestion;
using Corvale::QuitQuestionDialog;

// Matches a button's text exactly. When none matches, it records a non-fatal failure and returns
// nullptr, so later checks on that button fail rather than stopping the test.
QAbstractButton* button(QMessageBox* box, const char* title)
{
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == QString::fromUtf8(title)) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no button " << title;
    return nullptr;
}

class QuitQuestionDialogTest : public ::testing::Test {
protected:
    QWidget window;
    // Every answer the callback receives, in order. Tests compare it with a one-element vector to
    // prove an answer came exactly once.
    std::vector<QuitQuestion::Answer> answers;

    // The parent is shown first. The returned QPointer turns null once the dialog is deleted,
    // which is how the tests see that an answered question went away.
    QPointer<QuitQuestionDialog> ask(int unsavedTurnCount)
    {
        window.show();
        return QuitQuestionDialog::ask(&window, { .unsavedTurnCount = unsavedTurnCount },
            [this](QuitQuestion::Answer answer) { answers.push_back(answer); });
    }
};

TEST_F(QuitQuestionDialogTest, SaysWhatWouldBeLostAndOffersQuittingAnywayOrCancelling)
{
    const QPointer<QuitQuestionDialog> box = ask(3);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("有转写内容尚未保存"));
    EXPECT_EQ(box->text(), QStringLiteral("有转写内容尚未保存"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText(),
        QStringLiteral("有 3 段转写未能加密保存到这台电脑，目前只在内存中。现在退出，这些转写会丢失。\n\n"
                       "选择“取消”，Corvale会继续运行并保留这些转写；实时转写页面会说明保存失败的原因。"));
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->buttonRole(button(box, "仍然退出")), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->buttonRole(button(box, "取消")), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), button(box, "取消"));
    EXPECT_EQ(box->defaultButton(), button(box, "取消")) << "Return must not lose the turns";
    // Nothing may be answered while the box is still open.
    EXPECT_TRUE(answers.empty());
    // Closes the box before the fixture's window is destroyed.
    box->reject();
}

TEST_F(QuitQuestionDialogTest, EveryWayOfClosingItAnswersOnceAndOnlyTheDestructiveButtonQuits)
{
    // Only the destructive button maps to quitAnyway. Escape, Return, the Cancel button and
    // closing the window must all answer cancel.
    enum class Close { quitButton, cancelButton, escape, returnKey, closeWindow };
    const struct {
        Close close;
        QuitQuestion::Answer answer;
    } rows[] = {
        { Close::quitButton, QuitQuestion::Answer::quitAnyway },
        { Close::cancelButton, QuitQuestion::Answer::cancel },
        { Close::escape, QuitQuestion::Answer::cancel },
        { Close::returnKey, QuitQuestion::Answer::cancel },
        { Close::closeWindow, QuitQuestion::Answer::cancel },
    };
    for (const auto& row : rows) {
        // Tags failures with the row's enum value, since every row shares the loop body.
        SCOPED_TRACE(static_cast<int>(row.close));
        // Cleared per row so each row's single answer is checked on its own.
        answers.clear();
        const QPointer<QuitQuestionDialog> box = ask(1);
        ASSERT_TRUE(box);
        switch (row.close) {
        case Close::quitButton:
            QTest::mouseClick(button(box, "仍然退出"), Qt::LeftButton);
            break;
        case Close::cancelButton:
            QTest::mouseClick(button(box, "取消"), Qt::LeftButton);
            break;
        case Close::escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Close::returnKey:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Close::closeWindow:
            box->close();
            break;
        }
        // The answered box is deleted through a deferred delete. Flushing those events here lets
        // the null check below see it gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(answers, std::vector { row.answer });
        EXPECT_TRUE(box.isNull()) << "an answered question goes away";
    }
}

TEST_F(QuitQuestionDialogTest, AQuestionWhoseWindowGoesAnswersCancel)
{
    auto parent = std::make_unique<QWidget>();
    parent->show();
    const QPointer<QuitQuestionDialog> box = QuitQuestionDialog::ask(
        parent.get(), { .unsavedTurnCount = 2 }, [this](QuitQuestion::Answer answer) { answers.push_back(answer); });
    ASSERT_TRUE(box);

    // Destroying the parent also destroys its child box. The callback must still fire once, with
    // cancel.
    parent.reset();

    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(answers, std::vector { QuitQuestion::Answer::cancel });
}

class ScreenshotGalleryQuitQuestionTest : public Corvale::testing::ScreenshotGallery { };

TEST_F(ScreenshotGalleryQuitQuestionTest, QuittingWithUnsavedTurns)
{
    // Built from the question alone, without ask() or a parent, only to be photographed. This case
    // counts four unsaved turns; the next has 97.4 seconds of untranscribed audio.
    QuitQuestionDialog dialog({ .unsavedTurnCount = 4 });
    shoot(dialog, QStringLiteral("quit-unsaved-turns"));
}

TEST_F(ScreenshotGalleryQuitQuestionTest, QuittingWithAudioNotTranscribed)
{
    QuitQuestionDialog dialog({ .untranscribedAudio = std::chrono::milliseconds(97'400) });
    shoot(dialog, QStringLiteral("quit-untranscribed-audio"));
}

} // namespace quit_question_dialog_tests
