#pragma once

namespace Corvale {

// The colours the review panels and the pipeline strip name: the platform's
// named colours and its hierarchical text styles (primary to quaternary,
// ever dimmer shades of the text colour). The widgets give each its shade.
enum class ReviewPanelColor {
    primary,
    secondary,
    tertiary,
    quaternary,
    accent,
    green,
    blue,
    purple,
    teal,
    orange,
    clear,
};

} // namespace Corvale
