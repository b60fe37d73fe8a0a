#pragma once

#include "Corvale/shell/LegalNoticeElement.h"

#include <QString>

#include <vector>

namespace Corvale {

// What the privacy and usage terms say. Two of the texts depend on whether
// the cloud review runs through the Corvale backend (`backendMode`).
class LegalNoticeContent {
public:
    LegalNoticeContent() = delete;

    static QString title();
    // "声明版本 v4 · 账号条款 2026-10-05" with the current constants.
    static QString versionLine();
    static std::vector<LegalNoticeElement> elements(bool backendMode);
};

} // namespace Corvale
