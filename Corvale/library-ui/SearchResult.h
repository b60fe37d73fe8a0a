#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

namespace Corvale {

// One practice card as the library's favourites and search pages list it:
// the issue, and the saved review it belongs to, named by its id and dated
// by the start of its workday.
struct SearchResult {
    Platform::Uuid archiveID;
    Platform::json::Date workdayStartedAt;
    CoachingIssue issue;

    bool operator==(const SearchResult&) const = default;
};

} // namespace Corvale
