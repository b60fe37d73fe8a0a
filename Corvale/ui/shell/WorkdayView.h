#pragma once

#include "Corvale/shell/PreparingCaptureRow.h"
#include "Corvale/shell/WorkdayPage.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QLayoutItem;
class QPushButton;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace Corvale {

class CaptureController;
class ReviewLibrary;
class ReviewSettings;
class WorkdaySession;
class CurrentFocusView;
class MicrophoneChangeAlert;
class OperationNotice;
class ProcessingIndicatorView;
class TranscriptTimelineView;

// The live workday page: where the workday stands, the microphone in use,
// why the day is not saved locally (while it is not), the current focus,
// the live transcript, the preparing row, the controls for the state and
// the capture error. It owns no workday data: it shows what the session
// and capture publish and starts capture's operations, which refuse what
// does not fit. It presents the microphone-change alert while capture
// waits for an answer. Taller than the window, everything above the
// controls scrolls; the controls and the capture error stay below it in
// view, so a small window never cuts a button or hides a failed resume.
// While turns are listed, the list grows into the height to spare and the
// newest turn stays in view.
class WorkdayView final : public QWidget {
    Q_OBJECT

public:
    // The session and its capture, with the focus of `library` and the
    // engine of `settings` beside them. `sleep`: what the preparing row
    // waits with; none waits on real time.
    WorkdayView(WorkdaySession& session, CaptureController& capture, const ReviewLibrary& library,
        const ReviewSettings& settings, PreparingCaptureRow::Sleep sleep = nullptr, QWidget* parent = nullptr);
    ~WorkdayView() override;

    // What scrolls: the page down to the preparing row.
    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* statusText() const { return statusText_; }
    // The symbol before the status text; hidden while capturing.
    QLabel* statusSymbol() const { return statusSymbol_; }
    ProcessingIndicatorView* processingIndicator() const { return indicator_; }
    QLabel* microphoneLine() const { return microphone_; }
    // Why the day is not saved locally; hidden while local saving works.
    OperationNotice* localSavingNotice() const { return localSaving_; }
    // What became of the files of a lost master key, until dismissed.
    OperationNotice* lostKeyNotice() const { return lostKeyNotice_; }
    QPushButton* lostKeyDismissButton() const { return lostKeyDismiss_; }
    // Null until a focus was set.
    CurrentFocusView* focusPanel() const { return focus_; }
    TranscriptTimelineView* timeline() const { return timeline_; }
    QWidget* preparingRow() const { return preparing_; }
    QLabel* preparingText() const { return preparingText_; }
    QGraphicsOpacityEffect* preparingOpacity() const { return preparingOpacity_; }
    // The controls row's buttons, left to right.
    std::vector<QAbstractButton*> controlButtons() const;
    OperationNotice* errorBanner() const { return error_; }
    // The microphone-change alert while it stands.
    MicrophoneChangeAlert* microphoneAlert() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void addStatusLine(QVBoxLayout* layout, QWidget* page);
    void addPreparingRow(QVBoxLayout* layout, QWidget* page);
    void addLostKeyRow(QVBoxLayout* layout, QWidget* page);
    QWidget* makeFooter();
    void render();
    void renderFocus();
    void renderControls();
    QAbstractButton* makeControl(const WorkdayPage::Control& control, QWidget* parent);
    void start(WorkdayPage::Action action);
    void renderMicrophoneAlert();
    void withdrawMicrophoneAlert();
    void setPreparingRowVisible(bool visible, bool animated);
    void followTranscript();
    void fitTranscriptToPage(bool listShown);
    void keepTranscriptEndInView();

    WorkdaySession& session_;
    CaptureController& capture_;
    const ReviewLibrary& library_;
    const ReviewSettings& settings_;
    PreparingCaptureRow* preparingModel_ = nullptr;

    QVBoxLayout* outer_ = nullptr;
    // The space to spare below the controls, and below the page's content.
    QLayoutItem* outerSpare_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* pageLayout_ = nullptr;
    QLayoutItem* pageSpare_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    ProcessingIndicatorView* indicator_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* microphone_ = nullptr;
    OperationNotice* localSaving_ = nullptr;
    QWidget* lostKeyRow_ = nullptr;
    OperationNotice* lostKeyNotice_ = nullptr;
    QPushButton* lostKeyDismiss_ = nullptr;
    CurrentFocusView* focus_ = nullptr;
    TranscriptTimelineView* timeline_ = nullptr;
    QWidget* preparing_ = nullptr;
    QLabel* preparingText_ = nullptr;
    QGraphicsOpacityEffect* preparingOpacity_ = nullptr;
    QPropertyAnimation* preparingFade_ = nullptr;
    QWidget* controlsRow_ = nullptr;
    std::vector<WorkdayPage::Control> controls_;
    std::vector<QAbstractButton*> controlButtons_;
    OperationNotice* error_ = nullptr;
    QPointer<MicrophoneChangeAlert> microphoneAlert_;
    // The page was last scrolled to the transcript's end, and the user has
    // not scrolled it since.
    bool pageFollowsTranscript_ = false;
};

} // namespace Corvale
