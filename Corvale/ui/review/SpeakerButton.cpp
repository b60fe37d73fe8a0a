/*
 * Keeps one sentence's tool button in step with the practice speech controller. A click asks the
 * controller to play the sentence; each of the five controller signals connected here, and any
 * palette change, runs render again. render gets the tooltip, accessible name, symbol and colour
 * from SpeakerButtonContent, and while the sentence is being prepared it shows a centred spinner
 * with no icon.
 */
#include "Corvale/ui/review/SpeakerButton.h"

#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"

#include <QEvent>

namespace Corvale {

namespace {

constexpr int speakerSymbolSize = 16;
constexpr int speakerButtonSide = 24;

} // namespace

SpeakerButton::SpeakerButton(PracticeSpeechController& speech, QString sentence, QWidget* parent)
    : QToolButton(parent)
    , speech_(speech)
    , sentence_(std::move(sentence))
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(speakerSymbolSize, speakerSymbolSize));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    spinner_ = new ActivityIndicator(this);
    spinner_->hide();

    // The click does not change the look itself; the new state arrives through the controller's
    // signals.
    connect(this, &QToolButton::clicked, this, [this] { speech_.playPracticeExample(sentence_); });
    for (const auto signal : { &PracticeSpeechController::isPreparingPracticeVoiceChanged,
             &PracticeSpeechController::preparingPracticeTextChanged,
             &PracticeSpeechController::playingPracticeTextChanged,
             &PracticeSpeechController::practicePlaybackTextChanged,
             &PracticeSpeechController::practicePlaybackRateChanged }) {
        connect(&speech_, signal, this, &SpeakerButton::render);
    }
    render();
}

QSize SpeakerButton::sizeHint() const
{
    return QSize(speakerButtonSide, speakerButtonSide);
}

void SpeakerButton::render()
{
    content_ = SpeakerButtonContent::of(speech_, sentence_);
    setToolTip(content_.toolTip);
    setAccessibleName(content_.accessibleName);
    // The symbol name is also kept as a dynamic property, so code outside the button can read
    // which symbol is shown.
    setProperty("symbol", content_.symbol);
    const bool preparing = content_.state == SpeakerButtonContent::State::preparing;
    if (preparing) {
        // The icon is cleared so that only the spinner shows while the audio is prepared.
        setIcon(QIcon());
    } else {
        // A content without its own symbol colour uses the primary colour.
        const QColor color = content_.symbolColor ? Look::color(*content_.symbolColor) : Look::primary();
        setIcon(Icons::icon(content_.symbol, color));
    }
    spinner_->setVisible(preparing);
}

void SpeakerButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    const QSize spinnerSize = spinner_->sizeHint();
    // The spinner is centred: on a 24 px button with a 16 px spinner it sits 4 px in from each
    // edge.
    spinner_->setGeometry(
        QRect(QPoint((width() - spinnerSize.width()) / 2, (height() - spinnerSize.height()) / 2), spinnerSize));
}

void SpeakerButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Icons are drawn in a resolved colour, so a palette change must draw them again.
        render();
    }
}

} // namespace Corvale
