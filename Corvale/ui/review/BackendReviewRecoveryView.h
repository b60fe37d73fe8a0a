#pragma once

#include "Corvale/cloud-review/ReviewRecoveryCardContent.h"
#include "Platform/Clock.h"
#include "Platform/qt/KeyedTask.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QTimer;

namespace Corvale {

class ActivityIndicator;
class ReviewOutcomes;
class BackendMainReviewModel;

// The card above the workday page that tells where the last cloud review
// stands and lets the user continue it, stop it, or send the same text
// again after a confirmation. It follows ReviewOutcomes' current cloud
// review model and forwards every choice to it. Without a
// configured cloud review it draws nothing and inspects nothing; otherwise,
// each time it comes on screen, it has ReviewOutcomes inspect the journal,
// even while it shows no rows. While the action row shows it is redrawn
// once a second, so a rate-limit wait ends on screen within a second.
class BackendReviewRecoveryView final : public QWidget {
    Q_OBJECT

public:
    // `clock` is what `retryAfter` is compared with.
    BackendReviewRecoveryView(ReviewOutcomes& outcomes, const Platform::Clock& clock, QWidget* parent = nullptr);

    // What the once-a-second timer runs.
    void tick();

    const ReviewRecoveryCardContent& content() const noexcept { return content_; }
    QWidget* rows() const { return rows_; }
    QLabel* titleLabel() const { return title_; }
    ActivityIndicator* spinner() const { return spinner_; }
    QLabel* messageLabel() const { return message_; }
    QWidget* actionRow() const { return actions_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* moreButton() const { return more_; }
    QAction* stopAction() const { return stop_; }
    QAction* resubmitAction() const { return resubmit_; }
    QTimer* refreshTimer() const { return refresh_; }
    // The resubmission question while it is open, else null.
    QMessageBox* confirmation() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followModel();
    void render();
    void updateInspection();
    void choose(ReviewRecoveryCardContent::Choice choice);
    void askToResubmit();

    ReviewOutcomes& outcomes_;
    const Platform::Clock& clock_;
    QPointer<BackendMainReviewModel> model_;
    QList<QMetaObject::Connection> modelConnections_;
    ReviewRecoveryCardContent content_;
    Platform::qt::KeyedTask<const BackendMainReviewModel*> inspection_;

    QWidget* rows_ = nullptr;
    QLabel* title_ = nullptr;
    ActivityIndicator* spinner_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* actions_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* more_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* resubmit_ = nullptr;
    QTimer* refresh_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Corvale
