#pragma once

#include "Corvale/library-ui/SettingsPickerRow.h"

#include <QString>

#include <array>
#include <vector>

namespace Corvale {

// What the advanced review settings show for the coordinator's three review
// limits: the rows of the three pickers (the cloud candidates' depend on the
// local limit), the value each picker shows, the pipeline strip's four
// values and the explanation under it. The cloud picker and the strip show
// the effective candidate limit, never the stored one.
struct AdvancedReviewSettingsContent {
    // The cloud picker offers no more than the default cloud limit; a larger
    // stored limit is kept, and shown on no row.
    static constexpr int candidateLimitUpperBound = 40;
    // The local and cloud rows go up in steps of this many turns from the
    // smallest excerpt limit.
    static constexpr int turnLimitStep = 10;

    QString localPickerTitle = QStringLiteral("本机最多精选多少段");
    std::vector<SettingsPickerRow<int>> localRows {};
    int localSelection = 0;

    QString candidatePickerTitle = QStringLiteral("最多发送多少段给 AI");
    std::vector<SettingsPickerRow<int>> candidateRows {};
    int candidateSelection = 0;

    QString cardPickerTitle = QStringLiteral("每次最多生成多少张卡片");
    std::vector<SettingsPickerRow<int>> cardRows {};
    int cardSelection = 0;

    // The strip's values: all turns, local, cloud, cards. No step of the
    // strip is highlighted here.
    std::array<QString, 4> pipelineValues {};

    QString explanation
        = QStringLiteral("Corvale先在本机检查全部片段，再精选一部分已脱敏文本交给 AI 分析，最后生成练习卡片。"
                         "上限越高，覆盖内容越多，但等待时间和阅读量也会增加。"
                         "实际符合条件的内容较少时，不会为了凑数补满。");

    bool operator==(const AdvancedReviewSettingsContent&) const = default;

    static AdvancedReviewSettingsContent make(int localLimit, int effectiveCandidateLimit, int cardLimit);

    // The collapsed row's preview: "全部片段 → <local> → <cloud> → <cards>".
    static QString pipelineSummary(int localLimit, int effectiveCandidateLimit, int cardLimit);

    static std::vector<SettingsPickerRow<int>> localLimitRows();
    // 10, 20 … up to the smaller of `localLimit` and 40; none below 10.
    static std::vector<SettingsPickerRow<int>> candidateLimitRows(int localLimit);
    static std::vector<SettingsPickerRow<int>> cardLimitRows();
};

} // namespace Corvale
