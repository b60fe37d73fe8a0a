#pragma once

#include "Corvale/review-ui/SpeakerButtonContent.h"

#include <QToolButton>

namespace Corvale {

class ActivityIndicator;
class PracticeSpeechController;

// The speaker button of one practice sentence: a borderless button that
// plays the sentence through the practice speech (a second
// press on the same sentence switches between normal and slow speed), with
// a spinner while the sentence's audio is prepared and a blue symbol while
// it plays. It follows the practice speech by itself and is
// never disabled.
class SpeakerButton final : public QToolButton {
    Q_OBJECT

public:
    SpeakerButton(PracticeSpeechController& speech, QString sentence, QWidget* parent = nullptr);

    const QString& sentence() const noexcept { return sentence_; }
    const SpeakerButtonContent& content() const noexcept { return content_; }
    ActivityIndicator* spinner() const noexcept { return spinner_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();

    PracticeSpeechController& speech_;
    QString sentence_;
    SpeakerButtonContent content_;
    ActivityIndicator* spinner_ = nullptr;
};

} // namespace Corvale
