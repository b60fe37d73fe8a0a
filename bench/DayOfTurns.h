#pragma once

#include "Corvale/model/SpeechTurn.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <chrono>
#include <vector>

namespace Corvale::bench {

// A day's worth of turns: a sentence or three each, every third one Chinese,
// 40 s apart from `start`.
inline std::vector<SpeechTurn> dayOfTurns(Platform::json::Date start, int count)
{
    std::vector<SpeechTurn> result;
    for (int i = 0; i < count; ++i) {
        const QString text = i % 3 == 0
            ? QString("我们先把预算的结论说清楚，再讨论第 %1 个风险。").arg(i)
            : QString("So the short answer is yes, we can ship on Friday if QA signs off on build %1 tonight, "
                      "and the vendor confirms the timeline.")
                  .arg(i);
        result.push_back(
            SpeechTurn { Platform::Uuid::random(), start + std::chrono::seconds(40 * i), 12'000, text, std::nullopt });
    }
    return result;
}

} // namespace Corvale::bench
