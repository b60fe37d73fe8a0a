#pragma once

#include <QWidget>

class QSequentialAnimationGroup;

namespace Corvale {

// The small waveform that leads the workday's status line while capture
// runs: in the accent colour, it pulses without end between a small, faded
// end (scale 0.82, opacity 0.55) and a large, opaque one (1.18, 1.0), 0.7 s
// each way, easing in and out. It pulses only while shown, and starts from
// the small end each time it is shown. Its size follows its font.
class ProcessingIndicatorView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal pulse READ pulse WRITE setPulse)

public:
    static constexpr int halfPeriodMilliseconds = 700;
    static constexpr qreal smallScale = 0.82;
    static constexpr qreal largeScale = 1.18;
    static constexpr qreal smallOpacity = 0.55;
    static constexpr qreal largeOpacity = 1.0;

    explicit ProcessingIndicatorView(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // 0 at the small end, 1 at the large end.
    qreal pulse() const noexcept { return pulse_; }
    void setPulse(qreal pulse);
    qreal symbolScale() const noexcept;
    qreal symbolOpacity() const noexcept;
    bool isPulsing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The symbol's size at scale 1.
    int symbolSide() const;

    qreal pulse_ = 0;
    QSequentialAnimationGroup* animation_ = nullptr;
};

} // namespace Corvale
