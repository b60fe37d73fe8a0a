/*
 * Builds the terms sheet as a version line over a scroll area. The area holds one column made from
 * LegalNoticeContent's elements for the current backend mode. Each element kind adds a section,
 * the cloud service card, the complaint link, the support block or the licence button. Sections
 * and the support block record their heading and body in headings_ and bodies_. When
 * ReviewOutcomes replaces its review model, the column is rebuilt only if the configured flag
 * differs from the one it was built for. The licence sheet is made on demand as a child of this
 * sheet.
 */
#include "Corvale/ui/privacy/LegalNoticeView.h"

#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/shell/LegalContacts.h"
#include "Corvale/shell/LegalNoticeContent.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/LegalTextBlock.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/kit/UrlOpener.h"
#include "Corvale/ui/privacy/CloudServiceDetailsView.h"
#include "Corvale/ui/privacy/ThirdPartyLicenseView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// Line spacing for every body text in the column.
constexpr qreal legalNoticeLineSpacing = 5;

// A link in the desktop's link colour; it opens `url` through the one
// opener.
QPushButton* linkButton(const QString& title, const QUrl& url, QWidget* parent)
{
    auto* link = new QPushButton(title, parent);
    link->setAutoDefault(false);
    ButtonLook::link(*link);
    // The link is the connection's context, so the connection ends with the link. The URL is
    // captured by value.
    QObject::connect(link, &QPushButton::clicked, link, [url] { UrlOpener::open(url); });
    return link;
}

} // namespace

LegalNoticeView::LegalNoticeView(ReviewOutcomes& outcomes, QWidget* parent)
    : TitledSheet(LegalNoticeContent::title(), QSize(sheetWidth, sheetHeight), parent)
    , outcomes_(outcomes)
{
    QVBoxLayout* layout = sheetLayout();

    version_ = Look::textLabel(
        LegalNoticeContent::versionLine(), Look::font(Look::TextStyle::caption), Look::secondaryText(), this);
    layout->addWidget(version_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // With widgetResizable, the column takes the viewport's width and its text wraps. A permanent
    // vertical bar keeps that width the same whether or not the content overflows.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The viewport does not fill its background, so the sheet's own ground shows behind the
    // column.
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);

    buildColumn();
    // The card in the column follows the model through its own connection. Here only a mode change
    // matters.
    connect(&outcomes_, &ReviewOutcomes::backendReviewChanged, this, &LegalNoticeView::rebuildIfModeChanged);
}

void LegalNoticeView::rebuildIfModeChanged()
{
    // The same mode keeps the column, its scroll position and the card's expanded state.
    if (outcomes_.backendReview().configured() != builtInBackendMode_) {
        buildColumn();
    }
}

void LegalNoticeView::buildColumn()
{
    // Recorded first, and the elements below are read for this mode.
    builtInBackendMode_ = outcomes_.backendReview().configured();
    // Emptied so that both lists name only the widgets of the column about to be built.
    headings_.clear();
    bodies_.clear();
    // takeWidget hands back the old column without deleting it. deleteLater removes it, with its
    // children, once control returns to the event loop.
    if (QWidget* old = scroll_->takeWidget()) {
        old->deleteLater();
    }
    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    columnLayout_ = new QVBoxLayout(column_);
    // The 12px right margin keeps the text clear of the vertical scroll bar.
    columnLayout_->setContentsMargins(0, 0, 12, 0);
    columnLayout_->setSpacing(22);

    using Kind = LegalNoticeElement::Kind;
    // The element list's order is the column's order from top to bottom.
    for (const LegalNoticeElement& element : LegalNoticeContent::elements(builtInBackendMode_)) {
        switch (element.kind) {
        case Kind::section:
            addSection(element.heading, element.body);
            break;
        case Kind::cloudServiceDetails:
            details_ = new CloudServiceDetailsView(outcomes_, column_);
            columnLayout_->addWidget(details_);
            break;
        case Kind::complaintLink:
            complaintLink_ = linkButton(element.heading, LegalContacts::regulatorComplaintPage(), column_);
            columnLayout_->addWidget(complaintLink_, 0, Qt::AlignLeft);
            break;
        case Kind::support:
            addSupport(element.heading, element.body);
            break;
        case Kind::thirdPartyLicenses:
            licencesButton_ = new QPushButton(element.heading, column_);
            licencesButton_->setAutoDefault(false);
            columnLayout_->addWidget(licencesButton_, 0, Qt::AlignLeft);
            connect(licencesButton_, &QPushButton::clicked, this, &LegalNoticeView::showLicences);
            break;
        }
    }
    // The stretch keeps short content at the top of the scroll area.
    columnLayout_->addStretch(1);
    // Set after building, so the scroll area sizes the finished column to its viewport.
    scroll_->setWidget(column_);
}

// A headline over a body text, added to the column and recorded in headings_ and bodies_.
void LegalNoticeView::addSection(const QString& heading, const QString& body)
{
    auto* section = new QWidget(column_);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    QLabel* title = new PlainTextLabel(heading, section);
    Look::setTextStyle(*title, Look::TextStyle::headline);
    auto* text = new LegalTextBlock(body, legalNoticeLineSpacing, false, section);
    text->setFont(Look::font(Look::TextStyle::body));
    stack->addWidget(title);
    stack->addWidget(text);
    columnLayout_->addWidget(section);
    headings_.push_back(title);
    bodies_.push_back(text);
}

// Like a section, with the support link under the body.
void LegalNoticeView::addSupport(const QString& heading, const QString& body)
{
    auto* block = new QWidget(column_);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    QLabel* title = new PlainTextLabel(heading, block);
    Look::setTextStyle(*title, Look::TextStyle::headline);
    auto* text = new LegalTextBlock(body, legalNoticeLineSpacing, false, block);
    text->setFont(Look::font(Look::TextStyle::body));
    // Its visible text is the support address, and a click opens the mail URL.
    supportLink_ = linkButton(LegalContacts::supportEmail(), LegalContacts::supportMailURL(), block);
    stack->addWidget(title);
    stack->addWidget(text);
    stack->addWidget(supportLink_, 0, Qt::AlignLeft);
    columnLayout_->addWidget(block);
    headings_.push_back(title);
    bodies_.push_back(text);
}

ThirdPartyLicenseView* LegalNoticeView::licenceSheet() const
{
    return licenceSheet_.shown();
}

void LegalNoticeView::showLicences()
{
    // The licence sheet is made from outcomes_.io(), with this sheet as its parent.
    licenceSheet_.present([this] { return new ThirdPartyLicenseView(outcomes_.io(), this); });
}

} // namespace Corvale
