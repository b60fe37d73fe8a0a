#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace Corvale {

// The picture of the cloud transfer: a stack of excerpts, a dashed line
// whose dashes run towards the cloud, and the cloud, all in blue. The stack
// swells while the excerpts are packed. The dashes run only while the line
// is shown and motion is not reduced; with reduced motion they stand still
// and the stack changes size at once.
class ReviewTransferLine final : public QWidget {
    Q_OBJECT

public:
    explicit ReviewTransferLine(QWidget* parent = nullptr);

    static constexpr int lineLength = 110;
    static constexpr int spacing = 13;
    // One period of the dash pattern, 5 on and 6 off, run once per
    // `dashMilliseconds`.
    static constexpr qreal dashTravel = -22;
    static constexpr int dashMilliseconds = 800;

    void setStackScale(qreal scale);
    qreal stackScale() const { return stackScale_; }
    void setReduceMotion(bool reduceMotion);

    // The dash phase drawn now, in points.
    qreal dashPhase() const { return dashPhase_; }
    bool dashesRun() const;
    bool stackAnimates() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int symbolSide() const;
    QRectF lineBox() const;
    void startDashes();
    void stopDashes();

    bool reduceMotion_ = false;
    qreal stackScale_ = 0.92;
    qreal stackScaleTarget_ = 0.92;
    qreal dashPhase_ = 0;
    QVariantAnimation* dashes_ = nullptr;
    QVariantAnimation* stackChange_ = nullptr;
    QPixmap stack_;
    QPixmap cloud_;
};

} // namespace Corvale
