/*
 * Renders the turn list model as one read-only QTextEdit document: each turn is a header block and
 * a text block, and each turn after the first follows a divider block, so turn n starts at block
 * 3n. A model reset rebuilds the document, inserted rows are appended at its end, and changed data
 * rewrites the two blocks of each changed row in place. keepsEnd_ means the view stays pinned to
 * the bottom: scrollToEnd sets it, while every edit, wheel turn or scroll bar action clears it,
 * and while it holds, range changes and the end of the scroll animation move the view to the new
 * bottom.
 */
#include "Corvale/ui/shell/TranscriptTurnListView.h"

#include "Corvale/shell/TranscriptTimeline.h"
#include "Corvale/shell/TranscriptTurnListModel.h"
#include "Corvale/ui/kit/Look.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace Corvale {

namespace {

// Each turn takes three blocks: its header, its text and, unless it is the
// last, the divider under it.
constexpr int blocksPerTurn = 3;
// Marks divider blocks through their user state, which is -1 for other blocks, so rowHasDivider
// can tell them from the next header.
constexpr int dividerState = 1;

// A turn's text stays one block: its line breaks become line separators.
QString asOneBlock(QString text)
{
    // "\r\n" goes first, so each such pair becomes one separator rather than two; "a\r\nb" becomes
    // a, a line separator, then b.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    for (const QChar breakCharacter : { QChar('\n'), QChar('\r'), QChar(QChar::ParagraphSeparator) }) {
        text.replace(breakCharacter, QChar::LineSeparator);
    }
    return text;
}

// Headers are small and tertiary, turn text is body-sized and primary, each given on insert so the
// text does not take the widget's font.
QTextCharFormat turnHeaderFormat()
{
    QTextCharFormat format;
    format.setFont(Look::font(Look::TextStyle::caption2));
    format.setForeground(Look::tertiary());
    return format;
}

QTextCharFormat turnTextFormat()
{
    QTextCharFormat format;
    format.setFont(Look::font(Look::TextStyle::body));
    format.setForeground(Look::primary());
    return format;
}

QTextBlockFormat turnHeaderBlock()
{
    QTextBlockFormat format;
    // Sets the gap between a turn's header and its text.
    format.setBottomMargin(TranscriptTurnListView::headerSpacing);
    return format;
}

// The divider is an empty block one point high filled with the separator
// colour, with the row spacing above and below it: the document draws it
// with the rows in view, and no geometry is asked for.
QTextBlockFormat dividerBlock()
{
    QTextBlockFormat format;
    format.setTopMargin(TranscriptTurnListView::rowSpacing);
    format.setBottomMargin(TranscriptTurnListView::rowSpacing);
    // The fixed one-pixel line and the background fill together draw the hairline.
    format.setLineHeight(1, QTextBlockFormat::FixedHeight);
    format.setBackground(Look::separator());
    return format;
}

QTextCharFormat dividerText()
{
    QTextCharFormat format;
    QFont hairline = Look::font(Look::TextStyle::body);
    // A one-pixel font matches the divider's one-pixel line.
    hairline.setPixelSize(1);
    format.setFont(hairline);
    return format;
}

} // namespace

TranscriptTurnListView::TranscriptTurnListView(TranscriptTurnListModel& model, QWidget* parent)
    : QTextEdit(parent)
    , model_(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The card's fill shows through.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    viewport()->setAutoFillBackground(false);
    // Zero margin keeps the rows flush with the card's padding.
    document()->setDocumentMargin(0);

    scrollAnimation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    scrollAnimation_->setDuration(static_cast<int>(TranscriptTimeline::Scroll::animationDuration.count()));
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);

    QScrollBar* bar = verticalScrollBar();
    // While pinned and not animating, each growth of the range, as new rows are laid out, moves
    // the view straight to the new bottom.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (keepsEnd_ && scrollAnimation_->state() != QAbstractAnimation::Running) {
            bar->setValue(maximum);
        }
    });
    // The animation ends at the bottom as it was when it started; if rows grew meanwhile, this
    // jumps to the current bottom.
    connect(scrollAnimation_, &QPropertyAnimation::finished, this, [this, bar] {
        if (keepsEnd_) {
            bar->setValue(bar->maximum());
        }
    });
    // Any drag, click or key step on the scroll bar stops following the end.
    connect(bar, &QScrollBar::actionTriggered, this, [this](int) { keepsEnd_ = false; });
    connect(&model_, &QAbstractItemModel::modelReset, this, &TranscriptTurnListView::rebuild);
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int last) { appendRows(first, last); });
    // Only a change whose single role is dividerRole is skipped; any other change rewrites the
    // rows in the range.
    connect(&model_, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
            // Dividers follow from the rows' places, kept as rows arrive.
            if (roles.size() == 1 && roles.front() == TranscriptTurnListModel::dividerRole) {
                return;
            }
            rewriteRows(topLeft.row(), bottomRight.row());
        });
    rebuild();
}

void TranscriptTurnListView::rebuild()
{
    // A rebuild stops following the end and any scroll under way.
    keepsEnd_ = false;
    scrollAnimation_->stop();
    QTextDocument* text = document();
    text->clear();
    // Room under the last row for the list's invisible end.
    QTextFrameFormat frame = text->rootFrame()->frameFormat();
    frame.setMargin(0);
    // The bottom margin of rowSpacing + 1 leaves the room minimumRegionHeight counts for the
    // list's invisible end.
    frame.setBottomMargin(rowSpacing + 1);
    text->rootFrame()->setFrameFormat(frame);
    const int rows = model_.rowCount();
    // With no rows the document stays empty, which rowCount reads as 0.
    if (rows > 0) {
        appendRows(0, rows - 1);
    }
}

void TranscriptTurnListView::appendRows(int first, int last)
{
    keepsEnd_ = false;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // Rows are written at the document's end, so the first inserted row follows the current last
    // one.
    cursor.movePosition(QTextCursor::End);
    for (int row = first; row <= last; ++row) {
        // Every row but row 0 has a divider before it, which makes the divider belong to the row
        // above; the last row never has one under it.
        if (row > 0) {
            insertDivider(cursor);
        }
        insertRow(cursor, row, row == 0);
    }
    cursor.endEditBlock();
}

void TranscriptTurnListView::insertDivider(QTextCursor& cursor)
{
    cursor.insertBlock(dividerBlock(), dividerText());
    cursor.block().setUserState(dividerState);
}

void TranscriptTurnListView::insertRow(QTextCursor& cursor, int row, bool first)
{
    // Row 0 uses the block an empty document already holds; inserting a new block would leave an
    // empty block first and shift every turn off block 3n.
    if (first) {
        cursor.setBlockFormat(turnHeaderBlock());
    } else {
        cursor.insertBlock(turnHeaderBlock());
    }
    cursor.insertText(model_.header(row), turnHeaderFormat());
    // The text block starts with a default format, so it does not inherit the header's bottom
    // margin.
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(asOneBlock(model_.data(model_.index(row)).toString()), turnTextFormat());
}

void TranscriptTurnListView::rewriteRows(int first, int last)
{
    keepsEnd_ = false;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (int row = first; row <= last; ++row) {
        // Row 2, for example, has its header at block 6 and its text at block 7; rows without both
        // blocks are skipped.
        const QTextBlock header = document()->findBlockByNumber(row * blocksPerTurn);
        const QTextBlock body = header.next();
        if (!header.isValid() || !body.isValid()) {
            continue;
        }
        cursor.setPosition(header.position());
        // A block's length counts its trailing separator, so the selection stops one short and
        // only the block's text is replaced, leaving the block and its format in place.
        cursor.setPosition(header.position() + header.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(model_.header(row), turnHeaderFormat());
        cursor.setPosition(body.position());
        cursor.setPosition(body.position() + body.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(asOneBlock(model_.data(model_.index(row)).toString()), turnTextFormat());
    }
    cursor.endEditBlock();
}

int TranscriptTurnListView::minimumRegionHeight() const
{
    const int header = QFontMetrics(Look::font(Look::TextStyle::caption2)).lineSpacing();
    const int line = QFontMetrics(Look::font(Look::TextStyle::body)).lineSpacing();
    // The document's room under the last row, for the list's invisible end.
    const int end = rowSpacing + 1;
    // One header line, its spacing, two body lines and the end room: the least that shows the
    // newest turn's start.
    return header + headerSpacing + 2 * line + end + 2 * frameWidth();
}

// Asks for no more than the least it needs: the card hands it whatever
// height the page leaves, so a small window shrinks the list before it
// pushes the newest turn out of sight.
QSize TranscriptTurnListView::sizeHint() const
{
    return { QTextEdit::sizeHint().width(), minimumRegionHeight() };
}

QSize TranscriptTurnListView::minimumSizeHint() const
{
    return { QTextEdit::minimumSizeHint().width(), minimumRegionHeight() };
}

void TranscriptTurnListView::scrollToEnd(bool animated)
{
    QScrollBar* bar = verticalScrollBar();
    scrollAnimation_->stop();
    // Set before scrolling, so range changes during and after the scroll keep the end in view.
    keepsEnd_ = true;
    // Already at the bottom, an animation would have nothing to do, so the value is set at once.
    if (!animated || bar->value() == bar->maximum()) {
        bar->setValue(bar->maximum());
    } else {
        scrollAnimation_->setStartValue(bar->value());
        scrollAnimation_->setEndValue(bar->maximum());
        scrollAnimation_->start();
    }
    // Emitted when the scroll starts, before an animation has reached the end.
    Q_EMIT endBroughtIntoView();
}

bool TranscriptTurnListView::isScrolledToEnd() const
{
    // True only at the exact maximum, not a pixel above it.
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

int TranscriptTurnListView::rowCount() const
{
    if (document()->isEmpty()) {
        return 0;
    }
    // n rows make 3n - 1 blocks, as the last has no divider; with 2 rows, (5 + 1) / 3 gives 2.
    return (document()->blockCount() + 1) / blocksPerTurn;
}

QString TranscriptTurnListView::rowHeader(int row) const
{
    // A row past the end finds an invalid block, whose text is empty.
    return document()->findBlockByNumber(row * blocksPerTurn).text();
}

QString TranscriptTurnListView::rowText(int row) const
{
    return document()->findBlockByNumber(row * blocksPerTurn + 1).text();
}

bool TranscriptTurnListView::rowHasDivider(int row) const
{
    const QTextBlock divider = document()->findBlockByNumber(row * blocksPerTurn + 2);
    // The block after a row's text is a divider only when another row follows; the last row has
    // none.
    return divider.isValid() && divider.userState() == dividerState;
}

QRect TranscriptTurnListView::rowRect(int row) const
{
    const QTextBlock header = document()->findBlockByNumber(row * blocksPerTurn);
    const QTextBlock body = header.next();
    if (!header.isValid() || !body.isValid()) {
        return {};
    }
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QRectF inDocument = layout->blockBoundingRect(header).united(layout->blockBoundingRect(body));
    // Header and text together, moved from document coordinates into the viewport's by the scroll
    // offsets.
    return inDocument.toAlignedRect().translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void TranscriptTurnListView::wheelEvent(QWheelEvent* event)
{
    // A wheel turn stops following the end before it scrolls.
    keepsEnd_ = false;
    QTextEdit::wheelEvent(event);
}

void TranscriptTurnListView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // The rows carry their colours and fonts: a new palette or font redraws
    // them.
    const bool restyled = event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange;
    // The constructor's own setPalette arrives here before scrollAnimation_ exists, and the check
    // skips it; later restyles rebuild the rows and restore the scroll position.
    if (restyled && scrollAnimation_ != nullptr) {
        const int position = verticalScrollBar()->value();
        rebuild();
        verticalScrollBar()->setValue(position);
    }
}

} // namespace Corvale
