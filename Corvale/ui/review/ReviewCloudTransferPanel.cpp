/*
 * Builds the processing page's transfer panel: a centred row of the transfer line and the service
 * name, over a centred caption note. setContent passes the stack symbol scale to the line and sets
 * both texts; setReduceMotion only reaches the line.
 */
#include "Corvale/ui/review/ReviewCloudTransferPanel.h"

#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/ReviewTransferLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int transferPanelSpacing = 14;
constexpr int transferPanelTopPadding = 8;

} // namespace

ReviewCloudTransferPanel::ReviewCloudTransferPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    // Only an 8-pixel top margin; the sides and bottom are left to the parent.
    stack->setContentsMargins(0, transferPanelTopPadding, 0, 0);
    stack->setSpacing(transferPanelSpacing);

    auto* row = new QHBoxLayout;
    row->setSpacing(ReviewTransferLine::spacing);
    line_ = new ReviewTransferLine(this);
    serviceName_
        = Look::textLabel(QString(), Look::font(Look::TextStyle::subheadline, QFont::Medium), Look::primary(), this);
    serviceName_->setObjectName(QStringLiteral("cloudServiceName"));
    // Stretches on both sides keep the line and the name together in the middle of the row.
    row->addStretch(1);
    row->addWidget(line_, 0, Qt::AlignVCenter);
    row->addWidget(serviceName_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    stack->addLayout(row);

    note_ = Look::textLabel(QString(), Look::font(Look::TextStyle::caption), Look::secondaryText(), this);
    note_->setObjectName(QStringLiteral("cloudNote"));
    stack->addWidget(note_, 0, Qt::AlignHCenter);
}

void ReviewCloudTransferPanel::setContent(const ReviewProcessingContent& content)
{
    line_->setStackScale(content.stackSymbolScale);
    serviceName_->setText(content.cloudServiceName);
    note_->setText(content.cloudNote);
}

void ReviewCloudTransferPanel::setReduceMotion(bool reduceMotion)
{
    line_->setReduceMotion(reduceMotion);
}

} // namespace Corvale
