#pragma once

#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/ui/settings/SettingsWindowActions.h"

#include <QSize>
#include <QWidget>

class QStackedLayout;

namespace Corvale {

class AccountProtectedSettingsModel;
class PrivacySettingsView;

// The whole content of the Settings window, 680 × 760: the same gates the
// main window keeps before its content — the sign-in check, the account
// page as the sign-in gate, the local-data ownership gate — and the settings
// only past them. Shown, it restores the account session and then decides the
// ownership; while shown, a change of account decides it again.
class AccountProtectedSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize { 680, 760 };

    // `actions` close the Settings window and bring the main window forward
    // for the settings' restore.
    explicit AccountProtectedSettingsView(
        ContentViewServices services, SettingsWindowActions actions = {}, QWidget* parent = nullptr);

    AccountProtectedSettingsModel& model() const { return *model_; }
    // The gate or content on screen.
    QWidget* currentContent() const;
    QWidget* signInCheck() const { return signInCheck_; }
    QWidget* signInGate() const { return signInGate_; }
    QWidget* ownershipGate() const { return ownershipGate_; }
    PrivacySettingsView* settings() const { return settings_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();

    AccountProtectedSettingsModel* model_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* signInCheck_ = nullptr;
    QWidget* signInGate_ = nullptr;
    QWidget* ownershipGate_ = nullptr;
    PrivacySettingsView* settings_ = nullptr;
};

} // namespace Corvale
