#pragma once

namespace Corvale {

// The colours the progress dashboard names: the platform's hierarchical text
// styles (primary to quaternary, ever dimmer shades of the text colour) and
// its named colours. The widgets give each its shade.
enum class ProgressDashboardColor {
    primary,
    secondary,
    tertiary,
    quaternary,
    accent,
    orange,
    green,
    blue,
};

} // namespace Corvale
