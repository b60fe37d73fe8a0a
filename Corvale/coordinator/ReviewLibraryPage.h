#pragma once

#include "Platform/Uuid.h"

#include <optional>

namespace Corvale {

// The page the main window shows. A value: two pages are equal when they are
// the same kind and, for a saved review's page, name the same archive.
class ReviewLibraryPage {
public:
    enum class Kind {
        // One saved review, by its archive id.
        detail,
        // The live workday page, the first one shown.
        workday,
        history,
        progress,
        // The favourites.
        highlights,
        search,
        account,
    };

    // The workday page.
    ReviewLibraryPage() = default;

    static ReviewLibraryPage detail(const Platform::Uuid& archiveID)
    {
        return ReviewLibraryPage(Kind::detail, archiveID);
    }
    static ReviewLibraryPage workday() { return ReviewLibraryPage(Kind::workday); }
    static ReviewLibraryPage history() { return ReviewLibraryPage(Kind::history); }
    static ReviewLibraryPage progress() { return ReviewLibraryPage(Kind::progress); }
    static ReviewLibraryPage highlights() { return ReviewLibraryPage(Kind::highlights); }
    static ReviewLibraryPage search() { return ReviewLibraryPage(Kind::search); }
    static ReviewLibraryPage account() { return ReviewLibraryPage(Kind::account); }

    Kind kind() const noexcept { return kind_; }
    // The archive of a detail page; none for every other page.
    const std::optional<Platform::Uuid>& archiveID() const noexcept { return archiveID_; }

    bool operator==(const ReviewLibraryPage&) const = default;

private:
    explicit ReviewLibraryPage(Kind kind, std::optional<Platform::Uuid> archiveID = std::nullopt)
        : kind_(kind)
        , archiveID_(archiveID)
    {
    }

    Kind kind_ = Kind::workday;
    std::optional<Platform::Uuid> archiveID_;
};

} // namespace Corvale
