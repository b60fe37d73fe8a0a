#pragma once

#include <QDialog>

class QPushButton;

namespace Corvale {

class AppCoordinator;

// The cloud-consent sheet, for now a stand-in that offers only the local
// review: nothing is sent to the cloud before the full explanation can be
// shown. Like the full sheet it ignores Escape and the close button; the
// answer goes to the coordinator before the sheet closes.
class CloudConsentView final : public QDialog {
    Q_OBJECT

public:
    explicit CloudConsentView(AppCoordinator& coordinator, QWidget* parent = nullptr);

    QPushButton* localOnlyButton() const { return localOnly_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* localOnly_ = nullptr;
};

} // namespace Corvale
