#include "Corvale/ui/OperationNotice.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

TEST(OperationNotice, ErrorsWarnAndEverythingElseConfirms)
{
    OperationNotice notice(QStringLiteral("<b>已发送</b>"), false);
    EXPECT_EQ(notice.symbolName(), "checkmark.circle.fill");
    EXPECT_EQ(notice.textLabel()->text(), "<b>已发送</b>");
    EXPECT_EQ(notice.textLabel()->textFormat(), Qt::PlainText) << "messages are shown as they are";
    EXPECT_EQ(notice.toolTip(), "<b>已发送</b>");

    notice.setNotice(QStringLiteral("失败"), true);
    EXPECT_EQ(notice.symbolName(), "exclamationmark.triangle.fill");
    EXPECT_TRUE(notice.isError());
    EXPECT_EQ(notice.toolTip(), "失败");
}

} // namespace
} // namespace Corvale
