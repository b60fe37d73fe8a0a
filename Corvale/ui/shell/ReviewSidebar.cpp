/*
 * Builds the fixed-width navigation column once from the model's items for the library's page: the
 * bold title, the page rows, then a stretch and divider before the bottom rows. Each row is a flat
 * button holding an icon label and a title label, and rows_ keeps them in the order items() gives,
 * so a row's index names its item. render restyles every row when the library announces a page
 * change or the font or palette changes. A click maps the row's index back to the item read at
 * that moment and either calls openSettings or asks the library to open the page the model
 * derives.
 */
#include "Corvale/ui/shell/ReviewSidebar.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/shell/ReviewSidebarModel.h"
#include "Corvale/ui/kit/Look.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// A plain button: no bezel, the lit row's tint filled into a rounded
// rectangle, the keyboard focus as a thin accent outline. The title's colour
// goes here too: a style sheet on the button would override a palette given
// to the label inside it.
QString sidebarRowStyleSheet(bool selected, const QColor& foreground)
{
    // Unlit rows stay transparent; the lit row gets the accent at 14 % alpha.
    QColor fill(Qt::transparent);
    if (selected) {
        fill = Look::accent();
        fill.setAlphaF(0.14f);
    }
    // %1 is the fill, %2 the focus outline, %3 the title colour; the transparent 1 px border keeps
    // every row the same size when focus colours it.
    return QStringLiteral("QPushButton { border: 1px solid transparent; border-radius: 10px; padding: 0;"
                          " background-color: %1; }"
                          "QPushButton:focus { border-color: %2; }"
                          "QLabel { color: %3; background: transparent; }")
        .arg(Look::css(fill), Look::css(Look::accent()), Look::css(foreground));
}

// The symbol's side equals the font's line height, so it grows and shrinks with the row's text.
int sidebarIconSize(const QFont& font)
{
    return QFontMetrics(font).height();
}

} // namespace

ReviewSidebar::ReviewSidebar(ReviewLibrary& library, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , openSettings_(std::move(openSettings))
{
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 24, 12, 24);
    layout->setSpacing(8);

    title_ = new QLabel(ReviewSidebarModel::title(), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setContentsMargins(14, 0, 14, 18);
    Look::setTextStyle(*title_, Look::TextStyle::title2, QFont::Bold);
    layout->addWidget(title_);

    // The number and order of rows are fixed here; with, say, 3 page items and 2 bottom items,
    // rows 0 to 2 come first, then the stretch and divider as index reaches 3, then rows 3 and 4.
    const std::vector<ReviewSidebarItem> current = items();
    // If the model gives no bottom items, index never reaches pageRowCount and no divider is
    // added.
    const std::size_t pageRowCount = ReviewSidebarModel::pageItems(library_.libraryPage()).size();
    for (std::size_t index = 0; index < current.size(); ++index) {
        if (index == pageRowCount) {
            layout->addStretch(1);
            addDivider(*layout);
        }
        addRow(*layout, current[index]);
    }

    // Connected before the first render, which lights the rows for the page at construction.
    connect(&library_, &ReviewLibrary::libraryPageChanged, this, &ReviewSidebar::render);
    render();
}

std::vector<ReviewSidebarItem> ReviewSidebar::items() const
{
    const ReviewLibraryPage& page = library_.libraryPage();
    std::vector<ReviewSidebarItem> rows = ReviewSidebarModel::pageItems(page);
    const std::vector<ReviewSidebarItem> bottom = ReviewSidebarModel::bottomItems(page);
    rows.insert(rows.end(), bottom.begin(), bottom.end());
    return rows;
}

void ReviewSidebar::addRow(QVBoxLayout& layout, const ReviewSidebarItem& item)
{
    Row row;
    row.button = new QPushButton(this);
    row.button->setAccessibleName(item.title);
    // Tab gives a row focus and a click does not, so the accent outline appears only for keyboard
    // use.
    row.button->setFocusPolicy(Qt::TabFocus);
    row.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The label sits inside the button and lets every click through, so
    // the row's whole width answers, not only its text and symbol.
    auto* content = new QHBoxLayout(row.button);
    content->setContentsMargins(14, 10, 14, 10);
    content->setSpacing(8);
    row.icon = new QLabel(row.button);
    row.title = new QLabel(item.title, row.button);
    row.title->setTextFormat(Qt::PlainText);
    for (QLabel* label : { row.icon, row.title }) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    content->addWidget(row.icon);
    content->addWidget(row.title);
    content->addStretch(1);

    // The row's position in rows_ before the push equals its item's index, because rows are added
    // in items() order.
    const std::size_t index = rows_.size();
    connect(row.button, &QPushButton::clicked, this, [this, index] { activateRow(index); });
    layout.addWidget(row.button);
    rows_.push_back(row);
}

void ReviewSidebar::addDivider(QVBoxLayout& layout)
{
    auto* holder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(14, 0, 14, 4);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    Look::setForeground(*line, Look::separator());
    holderLayout->addWidget(line);
    layout.addWidget(holder);
}

void ReviewSidebar::render()
{
    const std::vector<ReviewSidebarItem> current = items();
    // Bounded by both sizes: if the model later gives more items than at construction, the extra
    // items get no row, and if it gives fewer, the spare rows keep their last look.
    for (std::size_t index = 0; index < rows_.size() && index < current.size(); ++index) {
        renderRow(rows_[index], current[index]);
    }
}

void ReviewSidebar::renderRow(Row& row, const ReviewSidebarItem& item)
{
    // The lit row takes the accent and DemiBold, the others the primary colour and normal weight.
    const QColor foreground = item.selected ? Look::accent() : Look::primary();
    const QFont font = Look::font(Look::TextStyle::body, item.selected ? QFont::DemiBold : QFont::Normal);
    row.button->setStyleSheet(sidebarRowStyleSheet(item.selected, foreground));
    row.title->setText(item.title);
    row.title->setFont(font);
    const int iconSize = sidebarIconSize(font);
    Look::setSymbol(*row.icon, item.icon, foreground, iconSize);
    row.button->setProperty("selected", item.selected);
    // The button's own size hint knows nothing of the label inside it.
    row.button->setFixedHeight(row.button->layout()->sizeHint().height());
}

void ReviewSidebar::activateRow(std::size_t index)
{
    // Items are read again at click time, so the click acts on the page shown now; an index past
    // their end is ignored.
    const std::vector<ReviewSidebarItem> current = items();
    if (index >= current.size()) {
        return;
    }
    const ReviewSidebarItem& item = current[index];
    // The settings row never opens a page; with no callback given it does nothing.
    if (item.opensSettings()) {
        if (openSettings_) {
            openSettings_();
        }
        return;
    }
    // The rows are not relit here, only by the libraryPageChanged connection.
    library_.openPage(ReviewSidebarModel::pageAfterClick(item, library_.libraryPage()));
}

void ReviewSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole column gets a faint tint of the primary colour at 4.5 % opacity.
    painter.fillRect(rect(), Look::primary(0.045));
}

void ReviewSidebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::ApplicationPaletteChange) {
        // Does nothing until the constructor has made the title; afterwards the title and rows,
        // whose fonts and colours were fixed when set, are styled again.
        if (title_ != nullptr) {
            Look::setTextStyle(*title_, Look::TextStyle::title2, QFont::Bold);
            render();
        }
    }
}

} // namespace Corvale
