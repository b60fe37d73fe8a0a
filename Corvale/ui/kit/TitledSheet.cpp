/*
 * Builds the sheet's vertical layout with a header row: a bold title at the left and a done button
 * at the right that accepts the dialog. Subclasses add their content below it through
 * sheetLayout().
 */
#include "Corvale/ui/kit/TitledSheet.h"

#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

TitledSheet::TitledSheet(const QString& title, QSize size, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedSize(size);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titleLabel = new PlainTextLabel(title, this);
    Look::setTextStyle(*titleLabel, Look::TextStyle::title2, QFont::Bold);
    done_ = new QPushButton(QStringLiteral("完成"), this);
    // Not auto-default, so it does not become the button that Return presses when it has focus.
    done_->setAutoDefault(false);
    header->addWidget(titleLabel, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(done_, 0, Qt::AlignVCenter);
    layout_->addLayout(header);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace Corvale
