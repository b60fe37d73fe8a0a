/*
 * Decides how one practice sentence's speaker button looks, from the practice speech's preparing
 * and playing texts. The button starts idle, with the rate in its tool tip and accessible name. A
 * match on the preparing text, which counts only while a voice is being prepared, wins over a
 * match on the playing text.
 */
#include "Corvale/review-ui/SpeakerButtonContent.h"

#include "Corvale/coordinator/PracticeSpeechController.h"

namespace Corvale {

SpeakerButtonContent SpeakerButtonContent::make(const QString& text, bool isPreparingPracticeVoice,
    const std::optional<QString>& preparingPracticeText, const std::optional<QString>& playingPracticeText,
    PracticeSpeechRate displayedRate)
{
    const QString rate = displayedRate.accessibilityLabel();
    SpeakerButtonContent content {
        .state = State::idle,
        .symbol = QStringLiteral("speaker.wave.2.fill"),
        .symbolColor = std::nullopt,
        .toolTip = QString::fromUtf8("当前为") + rate + QString::fromUtf8("；再次点击切换速度并重新播放"),
        .accessibleName = QString::fromUtf8("以") + rate + QString::fromUtf8("播放英文示范；再次点击切换速度"),
    };
    // An absent optional never equals the text, so no sentence matches it.
    if (isPreparingPracticeVoice && preparingPracticeText == text) {
        content.state = State::preparing;
        content.symbol.clear();
    } else if (playingPracticeText == text) {
        content.state = State::playing;
        content.symbol = QStringLiteral("speaker.wave.3.fill");
        content.symbolColor = NamedColor::blue;
    }
    return content;
}

SpeakerButtonContent SpeakerButtonContent::of(const PracticeSpeechController& speech, const QString& text)
{
    return make(text, speech.isPreparingPracticeVoice(), speech.preparingPracticeText(), speech.playingPracticeText(),
        speech.displayedPracticeSpeechRate(text));
}

} // namespace Corvale
