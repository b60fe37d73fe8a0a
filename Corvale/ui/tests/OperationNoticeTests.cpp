/*
 * Tests OperationNotice, a sign beside a text label that shows a message either as an error or as
 * a confirmation. The checks cover the sign's symbol, the text colour, plain-text display, an
 * escaped tooltip, and the layout of a long wrapped message. shownTip reproduces how Qt turns a
 * tooltip string into the text it displays.
 */
#include "Corvale/ui/kit/OperationNotice.h"

#include "Corvale/ui/kit/LineSpacedLabel.h"
#include "Corvale/ui/kit/Look.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

// The text a tooltip puts on screen: Qt renders a tip that looks like
// markup as rich text.
QString shownTip(const QString& tip)
{
    // Text that Qt would not take as markup is returned unchanged. Anything else is parsed as HTML
    // and reduced to plain text, which is how the tooltip would appear.
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(OperationNotice, ErrorsWarnAndEverythingElseConfirms)
{
    OperationNotice notice(QStringLiteral("<b>已发送</b>"), false);
    EXPECT_EQ(notice.symbolName(), "checkmark.circle.fill");
    EXPECT_EQ(notice.textLabel()->text(), "<b>已发送</b>");
    // PlainText keeps the bold tags visible instead of rendering them.
    EXPECT_EQ(notice.textLabel()->textFormat(), Qt::PlainText) << "messages are shown as they are";

    // setNotice changes both the message and its kind in one call; the sign and tooltip follow.
    notice.setNotice(QStringLiteral("失败"), true);
    EXPECT_EQ(notice.symbolName(), "exclamationmark.triangle.fill");
    EXPECT_TRUE(notice.isError());
    EXPECT_EQ(shownTip(notice.toolTip()), "失败");
}

TEST(OperationNotice, TheTooltipShowsMarkupAsTyped)
{
    OperationNotice notice(QStringLiteral("<b>已发送</b> & 5 < 6"), false);
    // The tooltip escapes <, > and & and wraps the text in a paragraph. Qt then treats it as rich
    // text and shows the escaped characters literally.
    EXPECT_EQ(notice.toolTip(), "<p>&lt;b&gt;已发送&lt;/b&gt; &amp; 5 &lt; 6</p>");
    EXPECT_EQ(shownTip(notice.toolTip()), "<b>已发送</b> & 5 < 6");
}

TEST(OperationNotice, ErrorsAreRedAndEverythingElseGrey)
{
    OperationNotice error(QStringLiteral("失败"), true);
    OperationNotice neutral(QStringLiteral("已保存"), false);
    EXPECT_EQ(error.textLabel()->palette().color(QPalette::WindowText), Look::red());
    EXPECT_EQ(neutral.textLabel()->palette().color(QPalette::WindowText), Look::secondaryText());
    // The sign is the notice's direct QLabel child, and its symbol property names the icon.
    EXPECT_EQ(error.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->property("symbol").toString(),
        "exclamationmark.triangle.fill");
}

TEST(OperationNotice, ALongMessageWrapsUnderTheSignAtTheTopOfItsFirstLine)
{
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* notice = new OperationNotice(
        QStringLiteral("无法启动音频采集：所选输入设备已断开。").repeated(8) + QStringLiteral("\n最后一行"), true);
    layout->addWidget(notice);
    container.resize(420, 400);
    container.show();
    QCoreApplication::processEvents();

    // The notice must fill the layout's width: the container's contents width minus the layout's
    // left and right margins.
    EXPECT_EQ(notice->width(),
        container.contentsRect().width() - layout->contentsMargins().left() - layout->contentsMargins().right())
        << "as wide as its container";
    auto* text = static_cast<LineSpacedLabel*>(notice->textLabel());
    const int lines = text->lineCount(text->width());
    EXPECT_GT(lines, 3);
    const int lineHeight = text->fontMetrics().height();
    // For example, 4 lines of 17-pixel text require the label to be at least 4 × 17 + 3 × 4 = 80
    // pixels tall.
    EXPECT_GE(text->height(), lines * lineHeight + (lines - 1) * 4) << "lines stand 4 points apart";
    QLabel* symbol = notice->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->y(), text->y()) << "the sign stays at the top of the first line";
    EXPECT_EQ(symbol->height(), lineHeight);
    EXPECT_GT(notice->height(), text->height());
}

TEST(OperationNotice, MarkupAndLinksShowLiterally)
{
    const QString message = QStringLiteral("<b>x</b><a href=\"https://example.com\">y</a>");
    OperationNotice notice(message, true);
    EXPECT_EQ(notice.textLabel()->text(), message);
    EXPECT_EQ(notice.textLabel()->textFormat(), Qt::PlainText);
    // Links are neither rendered nor opened, and the tooltip shows the markup exactly as typed.
    EXPECT_FALSE(notice.textLabel()->openExternalLinks());
    EXPECT_EQ(shownTip(notice.toolTip()), message);
}

} // namespace
} // namespace Corvale
