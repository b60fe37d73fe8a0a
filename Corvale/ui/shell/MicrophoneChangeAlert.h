#pragma once

#include <QMessageBox>

#include <optional>

namespace Corvale {

// "检测到麦克风变化": asks whether to go on with the new default input after
// the workday paused for it. Its cancel answer, "保持暂停", is also what
// Escape and the window's close button choose, so any dismissal keeps the
// workday paused. Confirming is not offered when no input device is left.
class MicrophoneChangeAlert final : public QMessageBox {
    Q_OBJECT

public:
    explicit MicrophoneChangeAlert(const std::optional<QString>& deviceName, QWidget* parent = nullptr);

    // The pending change moved on to another device while the alert stands.
    void setDeviceName(const std::optional<QString>& deviceName);

    QAbstractButton* confirmButton() const { return confirm_; }
    QAbstractButton* keepPausedButton() const { return keepPaused_; }

Q_SIGNALS:
    void confirmChosen();
    void keepPausedChosen();

private:
    QAbstractButton* confirm_ = nullptr;
    QAbstractButton* keepPaused_ = nullptr;
    bool answered_ = false;
};

} // namespace Corvale
