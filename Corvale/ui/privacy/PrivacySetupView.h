#pragma once

#include "Corvale/ui/kit/SingleSheet.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Corvale {

class ReviewOutcomes;
class WorkdaySession;
class OperationNotice;

// The first-run privacy setup: how speech is handled (and, while the
// desktop's keyring cannot keep the encryption key, why text would not be
// saved locally), the workplace confirmation, the terms, and "完成设置". A column of at most 620 px whose
// content stands at its leading edge. The box is bound both ways to the
// coordinator's workplacePermissionConfirmed, which stores nothing; only
// completing the setup records the attestation.
class PrivacySetupView final : public QWidget {
    Q_OBJECT

public:
    PrivacySetupView(WorkdaySession& session, ReviewOutcomes& outcomes, QWidget* parent = nullptr);

    static constexpr int maximumColumnWidth = 620;

    // As wide as the column may be; a layout that aligns the view shrinks
    // it to the room there is.
    QSize sizeHint() const override;

    QCheckBox* confirmationBox() const { return confirmation_; }
    // The confirmation's text, wrapped within the column; a click on it
    // toggles the box.
    QLabel* confirmationLabel() const { return confirmationLabel_; }
    QPushButton* legalButton() const { return legalButton_; }
    QPushButton* completeButton() const { return complete_; }
    // Why text would not be saved locally now; hidden while it would be.
    OperationNotice* localSavingNotice() const { return localSaving_; }
    // The terms sheet while it is shown, else null.
    LegalNoticeView* legalNotice() const;

private:
    void addTexts();
    void addPoints();
    void addLocalSavingNotice();
    void addConfirmation();
    void addButtons();
    // The box and "完成设置" as the session's flag has them.
    void render();
    void renderLocalSaving();
    void showLegalNotice();
    void completeClicked();

    WorkdaySession& session_;
    // What the legal notice shows of the cloud review.
    ReviewOutcomes& outcomes_;
    QCheckBox* confirmation_ = nullptr;
    QLabel* confirmationLabel_ = nullptr;
    QPushButton* legalButton_ = nullptr;
    QPushButton* complete_ = nullptr;
    OperationNotice* localSaving_ = nullptr;
    SingleSheet<LegalNoticeView> legalNotice_;
};

} // namespace Corvale
