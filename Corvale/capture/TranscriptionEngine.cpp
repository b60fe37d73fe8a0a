/*
 * Maps each recogniser choice to the raw value that is stored and to its settings label, and turns
 * a raw value back into a choice by comparing it with every case's raw value in declaration order.
 * The first match wins; a string that matches none gives no value.
 */
#include "Corvale/capture/TranscriptionEngine.h"

namespace Corvale {

QString rawValue(TranscriptionEngine engine)
{
    switch (engine) {
    case TranscriptionEngine::apple:
        return QStringLiteral("apple");
    case TranscriptionEngine::murmuro:
        return QStringLiteral("murmuro");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer. It falls
    // back to the default case's raw value.
    return QStringLiteral("apple");
}

std::optional<TranscriptionEngine> transcriptionEngineFromRawValue(const QString& rawValue)
{
    // Parsing goes through rawValue(), so both directions agree. A new case needs only its switch
    // entries and its place in allCases.
    for (const TranscriptionEngine engine : TranscriptionEngineCases::allCases) {
        if (Corvale::rawValue(engine) == rawValue) {
            return engine;
        }
    }
    return std::nullopt;
}

QString label(TranscriptionEngine engine)
{
    switch (engine) {
    case TranscriptionEngine::apple:
        return QStringLiteral("系统本机转写");
    case TranscriptionEngine::murmuro:
        return QStringLiteral("Murmuro · Parakeet v2（英文）");
    }
    // An out-of-range value gets an empty label.
    return {};
}

} // namespace Corvale
