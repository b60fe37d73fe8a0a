/*
 * Builds a fixed privacy and terms sheet: a bold heading, one word-wrapped paragraph and a single
 * default button that accepts the dialog.
 */
#include "Corvale/ui/LegalNoticeView.h"

#include "Corvale/ui/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

LegalNoticeView::LegalNoticeView(QWidget* parent) : QDialog(parent)
{
    const QString title = QString::fromUtf8("隐私与使用条款");
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    Look::setTextStyle(*heading, Look::TextStyle::title2, QFont::Bold);
    auto* paragraph = new QLabel(QString::fromUtf8("完整的隐私与使用条款将在后续版本中提供。"), this);
    paragraph->setTextFormat(Qt::PlainText);
    paragraph->setWordWrap(true);
    // The minimum width stops the word-wrapped paragraph from shrinking to a narrow, tall column.
    paragraph->setMinimumWidth(360);
    layout->addWidget(heading);
    layout->addWidget(paragraph);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new QPushButton(QString::fromUtf8("完成"), this);
    // As the default button, it is the one Return presses.
    done_->setDefault(true);
    buttons->addWidget(done_);
    layout->addLayout(buttons);

    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace Corvale
