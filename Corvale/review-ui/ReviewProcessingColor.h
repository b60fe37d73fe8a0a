#pragma once

namespace Corvale {

// The colours of the processing page's verdicts: the secondary text style
// for an excerpt still waiting and the system colours for the others.
// Yellow is among them, which the screens' shared colour names lack.
enum class ReviewProcessingColor {
    secondary,
    blue,
    red,
    yellow,
    green,
};

} // namespace Corvale
