#pragma once

#include "Corvale/shell/ContentViewServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace Corvale {

class CloudConsentView;
class ContentViewModel;
class MainInterface;
class RecoveryAlertView;
class SessionReplacementQuestionView;

// The root of a main window: shows the gate or the main interface its model
// chooses, presents the cloud-consent sheet and the recovery question, and
// tells the model when the window comes on screen, leaves it and when the
// application becomes active.
class ContentView final : public QWidget {
    Q_OBJECT

public:
    // `openSettings` brings up the Settings window.
    ContentView(ContentViewServices services, std::function<void()> openSettings, QWidget* parent = nullptr);
    ~ContentView() override;

    ContentViewModel& model() const { return *model_; }
    // The widget of the gate on screen.
    QWidget* currentGate() const;
    MainInterface& mainInterface() const { return *mainInterface_; }
    RecoveryAlertView* recoveryAlert() const;
    SessionReplacementQuestionView* replacementQuestion() const;
    CloudConsentView* cloudConsent() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void renderRecoveryAlert();
    void renderReplacementQuestion();
    void renderCloudConsent();

    ReviewSettings& reviewSettings_;
    ReviewOutcomes& reviewOutcomes_;
    ContentViewModel* model_ = nullptr;
    QStackedLayout* gates_ = nullptr;
    QWidget* signInCheck_ = nullptr;
    QWidget* signInGate_ = nullptr;
    QWidget* ownershipGate_ = nullptr;
    MainInterface* mainInterface_ = nullptr;
    QPointer<RecoveryAlertView> recoveryAlert_;
    QPointer<SessionReplacementQuestionView> replacementQuestion_;
    QPointer<CloudConsentView> cloudConsent_;
};

} // namespace Corvale
