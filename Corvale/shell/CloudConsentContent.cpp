/*
 * Returns the fixed texts of the cloud-consent sheet, each built with QStringLiteral from a
 * literal. Only the lead text varies, on whether the review goes through the backend.
 */
#include "Corvale/shell/CloudConsentContent.h"

namespace Corvale {

QString CloudConsentContent::title()
{
    return QStringLiteral("使用云端 AI 生成复盘？");
}

QString CloudConsentContent::leadText(bool backendMode)
{
    // In backend mode the lead text adds that the selected text passes an automatic
    // sensitive-information filter and that what is sent is limited by segment count and amount of
    // text. The direct-mode text mentions practice preferences instead.
    if (backendMode) {
        return QStringLiteral(
            "本次复盘选中的文字经过自动敏感信息过滤后，会经 Cloudflare 上的Corvale后端转交 "
            "OpenAI，生成建议和例句。不上传录音；发送内容受段数和文字量限制，较短的对话可能全部被选中。");
    }
    return QStringLiteral(
        "Corvale会把筛选出的文字和你的练习偏好发送给 OpenAI，生成建议和例句。不上传录音；较短的对话可能全部被选中。");
}

QString CloudConsentContent::filterCaution()
{
    // A fixed caution shown whichever way the review is sent.
    return QStringLiteral("自动过滤可能漏掉姓名、公司名或商业机密，请只提交你有权交给 OpenAI 处理的内容。");
}

QString CloudConsentContent::retentionNote()
{
    return QStringLiteral("文本是否用于训练、保存多久，请查询上方 OpenAI "
                          "官方文档，具体取决于模型和账户配置。Corvale不保证云端零保留，处理也可能发生在境外。");
}

QString CloudConsentContent::confirmationLabel()
{
    // The text beside the checkbox whose state isAllowCloudEnabled turns into the allow button's
    // enabled state.
    return QStringLiteral("我了解上述处理方式，确认有权提交这些内容，并允许发送给 OpenAI 生成复盘。");
}

QString CloudConsentContent::legalButtonTitle()
{
    return QStringLiteral("隐私与使用条款…");
}

QString CloudConsentContent::localOnlyTitle()
{
    return QStringLiteral("仅使用本机分析");
}

QString CloudConsentContent::allowCloudTitle()
{
    return QStringLiteral("允许云端分析");
}

QString CloudConsentContent::closingNote()
{
    return QStringLiteral("也可以仅在本机分析，之后随时在设置中更改。关闭云端不能撤回已经发送的文本。");
}

} // namespace Corvale
