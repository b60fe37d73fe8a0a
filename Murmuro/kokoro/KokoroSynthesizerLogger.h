#pragma once

#include "Murmuro/shared/AppLogger.h"

namespace Murmuro::KokoroSynthesizer {

// The synthesizer's logger (category "KokoroSynthesizer", the engine's
// default subsystem), created on first use and kept for the process.
const AppLogger& logger();

} // namespace Murmuro::KokoroSynthesizer
