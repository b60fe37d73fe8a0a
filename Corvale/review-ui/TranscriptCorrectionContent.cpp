/*
 * Gives the correction sheet its fixed texts and decides, from the edited text, whether saving is
 * allowed and whether the splitting hint shows.
 */
#include "Corvale/review-ui/TranscriptCorrectionContent.h"

#include "Corvale/capture/TranscriptSegmentation.h"

namespace Corvale {

QString TranscriptCorrectionContent::title()
{
    return QString::fromUtf8("修正识别文字");
}

QString TranscriptCorrectionContent::explanation()
{
    return QString::fromUtf8("只修正你确实说过的内容；保存后会替换本次复盘使用的转写。");
}

QString TranscriptCorrectionContent::splittingHint()
{
    return QString::fromUtf8(
        "每段最多 120 个词，同时限制字符和文本大小。内容较长，保存时会自动拆成多段，不会删掉文字。");
}

QString TranscriptCorrectionContent::cancelTitle()
{
    return QString::fromUtf8("取消");
}

QString TranscriptCorrectionContent::saveTitle()
{
    return QString::fromUtf8("保存修正");
}

bool TranscriptCorrectionContent::isSaveEnabled(const QString& text)
{
    // A text of only spaces and line breaks trims to empty and disables saving.
    return !text.trimmed().isEmpty();
}

bool TranscriptCorrectionContent::showsSplittingHint(const QString& text)
{
    // Passes the untrimmed text straight to TranscriptSegmentation, so the hint follows its
    // limits.
    return TranscriptSegmentation::needsSplitting(text);
}

} // namespace Corvale
