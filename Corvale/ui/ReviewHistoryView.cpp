#include "Corvale/ui/ReviewHistoryView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/ui/Look.h"
#include "Corvale/ui/PlainTextLabel.h"
#include "Corvale/ui/ReviewHistoryRow.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace Corvale {

namespace {

QLabel* historyText(const QString& objectName, const QColor& color, QWidget* parent)
{
    auto* label = new PlainTextLabel(QString(), parent);
    label->setObjectName(objectName);
    Look::setForeground(*label, color);
    return label;
}

} // namespace

ReviewHistoryView::ReviewHistoryView(AppCoordinator& coordinator, std::function<void(const Platform::Uuid&)> open,
    std::function<Platform::LocalCalendar()> calendar, QWidget* parent)
    : QScrollArea(parent), coordinator_(coordinator), open_(std::move(open)), calendar_(std::move(calendar))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* stack = new QWidget(this);
    stack->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(stack);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(stackSpacing);
    title_ = Look::textLabel(
        content_.title, Look::font(Look::TextStyle::largeTitle, QFont::Bold), Look::primary(), stack);
    title_->setObjectName(QStringLiteral("title"));
    stack_->addWidget(title_);
    notice_ = historyText(QStringLiteral("notice"), Look::orange(), stack);
    stack_->addWidget(notice_);
    storageNote_ = historyText(QStringLiteral("storageNote"), Look::secondaryText(), stack);
    stack_->addWidget(storageNote_);
    emptyText_ = historyText(QStringLiteral("emptyText"), Look::secondaryText(), stack);
    stack_->addWidget(emptyText_);
    // The rows go between the empty text and this stretch.
    stack_->addStretch(1);
    setWidget(stack);

    connect(&coordinator_, &AppCoordinator::reviewHistoryChanged, this, &ReviewHistoryView::render);
    connect(&coordinator_, &AppCoordinator::reviewNoticeChanged, this, &ReviewHistoryView::render);
    render();
}

ReviewHistoryView::~ReviewHistoryView() = default;

std::vector<ReviewHistoryRow*> ReviewHistoryView::rows() const
{
    std::vector<ReviewHistoryRow*> shown;
    for (const ReviewHistoryContent::Row& row : content_.rows) {
        const auto found = rows_.find(row.archiveID);
        if (found != rows_.end() && std::find(shown.begin(), shown.end(), found->second) == shown.end()) {
            shown.push_back(found->second);
        }
    }
    return shown;
}

void ReviewHistoryView::render()
{
    content_ = ReviewHistoryContent::of(coordinator_, calendar_().timeZoneID());
    title_->setText(content_.title);
    notice_->setText(content_.notice.value_or(QString()));
    notice_->setVisible(content_.notice.has_value());
    storageNote_->setText(content_.storageNote);
    emptyText_->setText(content_.emptyText.value_or(QString()));
    emptyText_->setVisible(content_.emptyText.has_value());
    renderRows();
}

void ReviewHistoryView::renderRows()
{
    std::map<Platform::Uuid, ReviewHistoryRow*> kept;
    int position = stack_->indexOf(emptyText_) + 1;
    for (const ReviewHistoryContent::Row& row : content_.rows) {
        ReviewHistoryRow* view = nullptr;
        if (const auto found = rows_.find(row.archiveID); found != rows_.end()) {
            view = found->second;
            rows_.erase(found);
            view->setRow(row);
        } else if (kept.find(row.archiveID) == kept.end()) {
            view = makeRow(row);
        } else {
            // A second review under one id: the first one's row stands.
            continue;
        }
        if (stack_->indexOf(view) != position) {
            stack_->removeWidget(view);
            stack_->insertWidget(position, view);
        }
        kept.emplace(row.archiveID, view);
        ++position;
    }
    for (const auto& [archiveID, gone] : rows_) {
        stack_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    rows_ = std::move(kept);
}

ReviewHistoryRow* ReviewHistoryView::makeRow(const ReviewHistoryContent::Row& row)
{
    auto* view = new ReviewHistoryRow(row, content_.rowSymbol, widget());
    connect(view, &ReviewHistoryRow::clicked, this, [this, view] { open_(view->historyRow().archiveID); });
    return view;
}

} // namespace Corvale
