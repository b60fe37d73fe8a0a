/*
 * Tests of the sheet that corrects one turn's transcript. open() builds a sheet over a fixed turn
 * and a starting text, with a save callback that appends to `saved`, so the tests see exactly what
 * was handed over. Save is enabled only when the text holds something besides spaces and line
 * breaks. Return types a new line rather than saving, and the saved text is passed as typed,
 * untrimmed. A hint about splitting shows while the text is past a word, scalar or byte limit.
 */
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/review/TranscriptCorrectionSheet.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace transcript_correction_sheet_tests {

using Corvale::SpeechTurn;
using Corvale::TranscriptCorrectionSheet;
using Corvale::testing::settle;

// A sheet for one turn, shown, recording what it saves.
class TranscriptCorrectionSheetTest : public ::testing::Test {
protected:
    // The turn's text doubles as the usual starting text for the editor.
    SpeechTurn turn { Platform::Uuid::random(), std::chrono::system_clock::now(), 1200,
        QStringLiteral("I think we should ship on Friday."), std::nullopt };
    QStringList saved;
    std::unique_ptr<TranscriptCorrectionSheet> sheet;

    void open(const QString& text)
    {
        // Reassigning `sheet` replaces any earlier sheet, so one test can open twice.
        sheet = std::make_unique<TranscriptCorrectionSheet>(
            turn, text, [this](const QString& edited) { saved << edited; });
        sheet->open();
        settle();
    }

    void type(const QString& text)
    {
        sheet->editor()->setFocus();
        QTest::keyClicks(sheet->editor(), text);
    }

    void clearEditor()
    {
        // Select-all then Delete empties the editor through a key event, as a user would.
        sheet->editor()->selectAll();
        QTest::keyClick(sheet->editor(), Qt::Key_Delete);
    }

    bool hintShown() const { return sheet->hintLabel()->isVisible(); }
};

TEST_F(TranscriptCorrectionSheetTest, OpensOnTheTurnsTextReadyToSave)
{
    open(turn.text);
    EXPECT_EQ(sheet->editor()->toPlainText(), turn.text);
    EXPECT_EQ(sheet->turn(), turn);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(hintShown());
    EXPECT_EQ(sheet->width(), 530);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet->editor()->height(), 130);
    EXPECT_EQ(sheet->cancelButton()->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(sheet->saveButton()->text(), QString::fromUtf8("保存修正"));
    // Save is not the default button, so Return in the editor does not trigger it.
    EXPECT_FALSE(sheet->saveButton()->isDefault());
    QStringList texts;
    // Every visible label must use plain text, so that text in labels is never read as markup.
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts << label->text();
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(texts.contains(QString::fromUtf8("修正识别文字")));
    EXPECT_TRUE(texts.contains(QString::fromUtf8("只修正你确实说过的内容；保存后会替换本次复盘使用的转写。")));

    // A starting text of only whitespace leaves save disabled from the start.
    open(QStringLiteral(" \n "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
}

TEST_F(TranscriptCorrectionSheetTest, OnlySpacesAndLineBreaksCannotBeSaved)
{
    open(turn.text);
    clearEditor();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    type(QStringLiteral("   "));
    QTest::keyClick(sheet->editor(), Qt::Key_Return);
    type(QStringLiteral(" "));
    QTest::keyClick(sheet->editor(), Qt::Key_Return);
    EXPECT_EQ(sheet->editor()->toPlainText(), QStringLiteral("   \n \n"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Return stays in the editor: nothing was saved or closed.
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(sheet->isVisible());

    type(QStringLiteral("x"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    QTest::keyClick(sheet->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
}

TEST_F(TranscriptCorrectionSheetTest, SavingHandsOverTheTextAsEditedThenCloses)
{
    open(turn.text);
    clearEditor();
    type(QStringLiteral("  I think we should ship on Monday.  "));
    QTest::keyClick(sheet->editor(), Qt::Key_Return);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(saved, QStringList { QStringLiteral("  I think we should ship on Monday.  \n") });
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(TranscriptCorrectionSheetTest, CancelClosesWithoutSaving)
{
    open(turn.text);
    type(QStringLiteral(" and Monday"));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

// Each limit passed and then kept again, one after the other, as a user
// types and deletes: the hint follows every edit.
TEST_F(TranscriptCorrectionSheetTest, TheSplittingHintComesAndGoesWithTheLimits)
{
    // The emoji is one scalar and four UTF-8 bytes; the Chinese character is one scalar and three
    // bytes.
    const QString emoji = QString::fromUtf8("😀");
    const QString hanzi = QString::fromUtf8("中");
    struct Step {
        const char* name;
        QString text;
        bool hint;
    };
    // Each step crosses one limit. 121 words passes 120. 700 letters plus 100 emoji is 800 scalars
    // and 1100 bytes, so 801 scalars passes only the scalar limit. 400 Chinese characters are 1200
    // bytes and 401 are 1203. 301 emoji are 1204 bytes but only 301 scalars and one word.
    const Step steps[] = {
        { "120 words", QStringLiteral("word ").repeated(120), false },
        { "121 words", QStringLiteral("word ").repeated(121), true },
        { "back to 120 words", QStringLiteral("word ").repeated(120), false },
        { "800 scalars, 100 of them emoji", QStringLiteral("a").repeated(700) + emoji.repeated(100), false },
        { "801 scalars, 100 of them emoji", QStringLiteral("a").repeated(701) + emoji.repeated(100), true },
        { "back to 800 scalars", QStringLiteral("a").repeated(700) + emoji.repeated(100), false },
        { "1200 bytes of Chinese", hanzi.repeated(400), false },
        { "1203 bytes of Chinese", hanzi.repeated(401), true },
        { "1204 bytes of emoji", emoji.repeated(301), true },
        { "1200 bytes of emoji", emoji.repeated(300), false },
    };
    open(turn.text);
    const int plainHeight = sheet->height();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        sheet->editor()->setPlainText(step.text);
        EXPECT_EQ(hintShown(), step.hint);
        if (step.hint) {
            EXPECT_EQ(sheet->hintLabel()->text(),
                QString::fromUtf8(
                    "每段最多 120 个词，同时限制字符和文本大小。内容较长，保存时会自动拆成多段，不会删掉文字。"));
            // While the hint shows, the sheet is taller than without it.
            EXPECT_GT(sheet->height(), plainHeight);
        }
    }
    // Typing one more character past a limit shows it too.
    sheet->editor()->setPlainText(QStringLiteral("a").repeated(800));
    EXPECT_FALSE(hintShown());
    // Ctrl+End puts the cursor at the end, so the typed letter makes 801.
    QTest::keyClick(sheet->editor(), Qt::Key_End, Qt::ControlModifier);
    type(QStringLiteral("a"));
    EXPECT_TRUE(hintShown());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

} // namespace transcript_correction_sheet_tests
