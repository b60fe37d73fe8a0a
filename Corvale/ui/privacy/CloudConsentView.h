#pragma once

#include "Corvale/ui/kit/SingleSheet.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Corvale {

class ReviewOutcomes;
class ReviewSettings;
class CloudServiceDetailsView;
class LegalNoticeView;
class LegalTextBlock;

// The sheet that asks whether this review may use the cloud language model:
// what is sent and to whom, the cloud service card, a confirmation the user
// must tick before "允许云端分析" can be pressed, the terms, and the two
// answers. Only an answer ends it for the user: Escape, Return and the
// close button change nothing. Each answer goes to the review settings first
// (which may start the review that waited for it), then the sheet closes.
// As tall as its content at its fixed width.
class CloudConsentView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 620;

    CloudConsentView(ReviewSettings& settings, ReviewOutcomes& outcomes, QWidget* parent = nullptr);

    QPushButton* localOnlyButton() const { return localOnly_; }
    QPushButton* allowCloudButton() const { return allowCloud_; }
    QCheckBox* confirmationBox() const { return confirmation_; }
    QLabel* confirmationLabel() const { return confirmationLabel_; }
    QPushButton* legalButton() const { return legalButton_; }
    CloudServiceDetailsView* details() const { return details_; }
    LegalTextBlock* leadText() const { return lead_; }
    // The terms while they are open.
    LegalNoticeView* legalNotice() const;

    // Nothing: no way out of the sheet but an answer (its presenter hides it
    // when the sign-in flow takes over).
    void reject() override { }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addTexts();
    void addConfirmation();
    void addButtons();
    void render();
    void answer(bool allowed);
    void showLegalNotice();
    void fitToContent();

    ReviewSettings& settings_;
    ReviewOutcomes& outcomes_;
    LegalTextBlock* lead_ = nullptr;
    CloudServiceDetailsView* details_ = nullptr;
    QCheckBox* confirmation_ = nullptr;
    QLabel* confirmationLabel_ = nullptr;
    QPushButton* legalButton_ = nullptr;
    QPushButton* localOnly_ = nullptr;
    QPushButton* allowCloud_ = nullptr;
    SingleSheet<LegalNoticeView> legalNotice_;
};

} // namespace Corvale
