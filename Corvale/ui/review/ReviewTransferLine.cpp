/*
 * Draws the stack, a moving dashed line and the cloud side by side, and drives two animations for
 * them. A looping animation moves the dash phase from 0 to dashTravel every dashMilliseconds and
 * repaints only the strip around the line. A second animation eases the stack's scale towards the
 * last value asked for. Both follow visibility and reduced motion: showing starts the dashes,
 * while hiding or reducing motion stops them at phase 0 and sets the stack to its target at once.
 * The pixmaps are rendered once, in the constructor, at the device pixel ratio of that moment.
 */
#include "Corvale/ui/review/ReviewTransferLine.h"

#include "Corvale/review-ui/ReviewProcessingContent.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace Corvale {

namespace {

constexpr qreal transferLineWidth = 2;
constexpr qreal transferLineOpacity = 0.65;
constexpr qreal transferDashOn = 5;
constexpr qreal transferDashOff = 6;
constexpr int transferStackMilliseconds = 500;
// The stack's drawing is made for its largest size, so it stays sharp.
constexpr qreal transferLargestStackScale = 1.12;

} // namespace

ReviewTransferLine::ReviewTransferLine(QWidget* parent)
    : QWidget(parent)
{
    // The width holds the stack's box, the line, the cloud and the two gaps. The height is the
    // side grown by the largest scale and rounded up. With a side of 20 that is 2·20 + 26 + 110 =
    // 176 wide and ceil(22.4) = 23 high.
    const int side = symbolSide();
    // The swollen stack may reach a little past its box.
    setFixedSize(2 * side + 2 * spacing + lineLength, qCeil(side * transferLargestStackScale));
    const qreal ratio = devicePixelRatioF();
    // The stack is rendered at its largest side and scaled down when painted; the cloud is
    // rendered at the side it is drawn at.
    stack_ = Icons::pixmap(
        ReviewProcessingContent::stackSymbol(), Look::blue(), qCeil(side * transferLargestStackScale), ratio);
    cloud_ = Icons::pixmap(ReviewProcessingContent::cloudSymbol(), Look::blue(), side, ratio);

    dashes_ = new QVariantAnimation(this);
    dashes_->setObjectName(QStringLiteral("transferDashes"));
    dashes_->setStartValue(0.0);
    dashes_->setEndValue(dashTravel);
    dashes_->setDuration(dashMilliseconds);
    // A loop count of -1 repeats without end. Each step repaints only the line's box, widened by
    // one pixel sideways and two up and down to cover the antialiased pen, so the symbols are not
    // redrawn.
    dashes_->setLoopCount(-1);
    connect(dashes_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        dashPhase_ = value.toReal();
        update(lineBox().toAlignedRect().adjusted(-1, -2, 1, 2));
    });

    stackChange_ = new QVariantAnimation(this);
    stackChange_->setDuration(transferStackMilliseconds);
    stackChange_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(stackChange_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        stackScale_ = value.toReal();
        update();
    });
}

int ReviewTransferLine::symbolSide() const
{
    return QFontMetrics(Look::font(Look::TextStyle::title2)).height();
}

QSize ReviewTransferLine::sizeHint() const
{
    return size();
}

QRectF ReviewTransferLine::lineBox() const
{
    const qreal left = symbolSide() + spacing;
    return QRectF(left, height() / 2.0 - transferLineWidth / 2, lineLength, transferLineWidth);
}

void ReviewTransferLine::setStackScale(qreal scale)
{
    // Asking again for the current target is ignored, so a running change is not restarted.
    if (scale == stackScaleTarget_) {
        return;
    }
    stackScaleTarget_ = scale;
    stackChange_->stop();
    if (reduceMotion_ || !isVisible()) {
        stackScale_ = scale;
        update();
        return;
    }
    // The change starts from the scale drawn now, so one cut off halfway carries on from where it
    // stood rather than jumping.
    stackChange_->setStartValue(stackScale_);
    stackChange_->setEndValue(scale);
    stackChange_->start();
}

void ReviewTransferLine::setReduceMotion(bool reduceMotion)
{
    // Turning reduction off restarts only the dashes, and only when shown; the stack needs
    // nothing, as it already rests at its target.
    reduceMotion_ = reduceMotion;
    if (reduceMotion_) {
        stopDashes();
        stackChange_->stop();
        stackScale_ = stackScaleTarget_;
        update();
    } else if (isVisible()) {
        startDashes();
    }
}

bool ReviewTransferLine::dashesRun() const
{
    return dashes_->state() == QAbstractAnimation::Running;
}

bool ReviewTransferLine::stackAnimates() const
{
    return stackChange_->state() == QAbstractAnimation::Running;
}

void ReviewTransferLine::startDashes()
{
    // The guard keeps a running loop at its phase instead of starting it again from 0.
    if (!reduceMotion_ && !dashesRun()) {
        dashes_->start();
    }
}

void ReviewTransferLine::stopDashes()
{
    dashes_->stop();
    // Stopped dashes rest at phase 0, so reduced motion and a fresh show both begin from the same
    // pattern.
    dashPhase_ = 0;
    update();
}

void ReviewTransferLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startDashes();
}

void ReviewTransferLine::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopDashes();
    stackChange_->stop();
    // Hiding settles the stack at its target, so it is shown at its final size next time.
    stackScale_ = stackScaleTarget_;
}

void ReviewTransferLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = symbolSide();
    const qreal middle = height() / 2.0;

    // The stack is scaled about the centre of its box, half a side in from the left and at mid
    // height. With a side of 20 and scale 1.12 it is drawn 22.4 square.
    const qreal stackSide = side * stackScale_;
    const QPointF stackCentre(side / 2.0, middle);
    painter.drawPixmap(QRectF(stackCentre.x() - stackSide / 2, middle - stackSide / 2, stackSide, stackSide), stack_,
        QRectF(QPointF(0, 0), QSizeF(stack_.size())));

    // Qt counts dashes and their offset in pen widths.
    const QRectF line = lineBox();
    QPen pen(Look::color(NamedColor::blue, transferLineOpacity), transferLineWidth, Qt::CustomDashLine, Qt::FlatCap);
    pen.setDashPattern({ transferDashOn / transferLineWidth, transferDashOff / transferLineWidth });
    // At phase -11 the offset is -5.5 pen widths, exactly one period of 2.5 on and 3 off, so the
    // line looks as it does at phase 0.
    pen.setDashOffset(dashPhase_ / transferLineWidth);
    painter.setPen(pen);
    painter.drawLine(QPointF(line.left(), middle), QPointF(line.right(), middle));

    const qreal cloudLeft = line.right() + spacing;
    painter.drawPixmap(
        QRectF(cloudLeft, middle - side / 2.0, side, side), cloud_, QRectF(QPointF(0, 0), QSizeF(cloud_.size())));
}

} // namespace Corvale
