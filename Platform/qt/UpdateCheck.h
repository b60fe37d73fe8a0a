#pragma once

namespace Platform::qt {

// The kinds of check an updater runs, as its delegate is asked about them:
// one the user asked for, one the application started on its own, and a
// look at the feed that installs nothing.
enum class UpdateCheck {
    updates,
    updatesInBackground,
    updateInformation,
};

} // namespace Platform::qt
