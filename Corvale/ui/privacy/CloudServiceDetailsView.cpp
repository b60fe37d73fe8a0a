/*
 * Builds a rounded card with three parts. A header holds the symbol tile, provider name, subtitle
 * and disclosure button. A four-row grid of labels and values starts hidden. A divider sits above
 * a row button that opens the provider's data-usage page. The disclosure button shows or hides the
 * grid, forces the layout to be measured again and emits detailsToggled so a holder can refit.
 * render reads ReviewOutcomes' backend review at construction and on each backendReviewChanged. It
 * sets the subtitle from whether the review is configured and fills the grid from
 * CloudServiceDetails::rows.
 */
#include "Corvale/ui/privacy/CloudServiceDetailsView.h"

#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/shell/CloudServiceDetails.h"
#include "Corvale/shell/LegalContacts.h"
#include "Corvale/ui/kit/CardFrame.h"
#include "Corvale/ui/kit/DisclosureButton.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/LegalTextBlock.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainRowButton.h"
#include "Corvale/ui/kit/UrlOpener.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// A 36px tile around an 18px centred symbol leaves 9px on each side.
constexpr int symbolTileSize = 36;
constexpr int symbolSize = 18;
constexpr qreal gridLineSpacing = 2;

// A rounded tile behind the provider's symbol.
class SymbolTile final : public QLabel {
public:
    explicit SymbolTile(QWidget* parent)
        : QLabel(parent)
    {
        setFixedSize(symbolTileSize, symbolTileSize);
        setAlignment(Qt::AlignCenter);
        // The pixmap is made once, at the device pixel ratio the label has when it is built.
        setPixmap(Icons::pixmap(QStringLiteral("cloud"), Look::secondaryText(), symbolSize, devicePixelRatioF()));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The ground is painted first and the painter ended, because QLabel::paintEvent opens its
        // own painter on the same widget to draw the pixmap over it.
        QPainter painter(this);
        Look::paintRoundedRect(painter, QRectF(rect()), 9, Look::primary(0.04));
        painter.end();
        QLabel::paintEvent(event);
    }
};

QLabel* plainLabel(const QString& text, Look::TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Shown as plain text, never read as rich text, and not selectable.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    Look::setTextStyle(*label, style);
    return label;
}

} // namespace

CloudServiceDetailsView::CloudServiceDetailsView(ReviewOutcomes& outcomes, QWidget* parent)
    : QWidget(parent)
    , outcomes_(outcomes)
{
    // Takes the full width the sheet offers.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    layout->addLayout(makeHeader());
    layout->addWidget(makeGrid());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // A 1px line in the separator colour between the grid and the link.
    divider->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(Look::css(Look::separator())));
    layout->addWidget(divider);
    layout->addWidget(makeDocumentationLink());

    // The grid's visibility follows the disclosure button's expanded state.
    connect(detailsButton_, &DisclosureButton::expandedChanged, this, [this](bool expanded) {
        grid_->setVisible(expanded);
        // At once, so a sheet fitting itself to the card measures it as it
        // is now.
        this->layout()->invalidate();
        updateGeometry();
        Q_EMIT detailsToggled();
    });
    // A replaced model can change both the subtitle and the grid texts.
    connect(&outcomes_, &ReviewOutcomes::backendReviewChanged, this, &CloudServiceDetailsView::render);
    render();
}

QLayout* CloudServiceDetailsView::makeHeader()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new SymbolTile(this));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(plainLabel(CloudServiceDetails::providerName(), Look::TextStyle::headline, this));
    // Empty until render. It wraps, because the subtitle text varies with the backend state.
    subtitle_ = plainLabel(QString(), Look::TextStyle::subheadline, this);
    subtitle_->setWordWrap(true);
    Look::setForeground(*subtitle_, Look::secondaryText());
    names->addWidget(subtitle_);
    // Stretch 1 lets the names take the spare width and pushes the button to the right edge.
    header->addLayout(names, 1);
    header->addSpacing(12);
    detailsButton_ = new DisclosureButton(CloudServiceDetails::detailsButtonTitle(), this);
    header->addWidget(detailsButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* CloudServiceDetailsView::makeGrid()
{
    // On a rounded, faintly tinted ground.
    grid_ = new CardFrame(NamedColor::primary, 0.03, 8, this);
    auto* grid = new QGridLayout(grid_);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    // Column 1 takes the remaining width, so the values wrap while the labels keep their natural
    // width.
    grid->setColumnStretch(1, 1);
    // Four label/value pairs are made up front, sharing an index across labels_ and values_.
    // render only sets their texts.
    for (int row = 0; row < 4; ++row) {
        QLabel* label = plainLabel(QString(), Look::TextStyle::caption, grid_);
        Look::setForeground(*label, Look::secondaryText());
        auto* value = new LegalTextBlock(QString(), gridLineSpacing, true, grid_);
        value->setFont(Look::font(Look::TextStyle::caption));
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1);
        labels_.push_back(label);
        values_.push_back(value);
    }
    // Hidden at first; only the button's expandedChanged handler shows it.
    grid_->setVisible(false);
    return grid_;
}

PlainRowButton* CloudServiceDetailsView::makeDocumentationLink()
{
    documentationLink_ = new PlainRowButton(this);
    // On screen the title is a child label of the row, so it is also given to the button as its
    // accessible name.
    documentationLink_->setAccessibleName(CloudServiceDetails::documentationTitle());
    QHBoxLayout* row = documentationLink_->row();
    row->addWidget(plainLabel(CloudServiceDetails::documentationTitle(), Look::TextStyle::subheadline, this));
    row->addStretch(1);
    QLabel* source = plainLabel(CloudServiceDetails::documentationSource(), Look::TextStyle::subheadline, this);
    Look::setForeground(*source, Look::secondaryText());
    row->addWidget(source);
    // The arrow is as tall as the caption font's ascent.
    const int arrowSize = QFontMetrics(Look::font(Look::TextStyle::caption)).ascent();
    row->addWidget(Look::symbolLabel(QStringLiteral("arrow.up.right"), Look::secondaryText(), arrowSize, this), 0,
        Qt::AlignVCenter);
    connect(documentationLink_, &QAbstractButton::clicked, this,
        [] { UrlOpener::open(LegalContacts::providerDataUsagePage()); });
    return documentationLink_;
}

bool CloudServiceDetailsView::showingDetails() const noexcept
{
    // Answers from the button's state, not from whether the grid is visible.
    return detailsButton_->isExpanded();
}

void CloudServiceDetailsView::render()
{
    const BackendMainReviewModel& review = outcomes_.backendReview();
    const bool backendMode = review.configured();
    subtitle_->setText(CloudServiceDetails::subtitle(backendMode));
    const std::vector<CloudServiceDetails::Row> rows
        = CloudServiceDetails::rows(backendMode, review.endpointDescription());
    // Bounded by both sizes. Rows past the fourth are dropped, and with only three rows the fourth
    // pair keeps whatever texts it last held.
    for (std::size_t index = 0; index < rows.size() && index < labels_.size(); ++index) {
        labels_[index]->setText(rows[index].label);
        values_[index]->setText(rows[index].value);
    }
}

void CloudServiceDetailsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Card ground at 0.035 opacity with a 1px stroke at 0.08, radius 12. The children paint over
    // it.
    Look::paintRoundedRect(painter, QRectF(rect()), 12, Look::primary(0.035), Look::primary(0.08), 1);
}

} // namespace Corvale
