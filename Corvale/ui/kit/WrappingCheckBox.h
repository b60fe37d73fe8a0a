#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace Corvale {

// A checkbox whose long text wraps: the box stands level with the first
// line of a plain-text label beside it, and a click on the label toggles
// the box as a click on the box's own text would. (A checkbox does not wrap
// its text.)
class WrappingCheckBox final : public QWidget {
    Q_OBJECT

public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QCheckBox* box() const { return box_; }
    QLabel* label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* box_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace Corvale
