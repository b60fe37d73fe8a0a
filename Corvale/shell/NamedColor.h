#pragma once

namespace Corvale {

// The platform's colours that the screens' models name: its hierarchical
// text styles (primary to quaternary, ever dimmer shades of the text colour)
// and its named colours. The widgets give each its shade.
enum class NamedColor {
    primary,
    secondary,
    tertiary,
    quaternary,
    accent,
    blue,
    green,
    orange,
    purple,
    red,
    teal,
    yellow,
};

} // namespace Corvale
