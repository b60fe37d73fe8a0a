/*
 * Factory functions for every error kind. Each one pairs a Kind with the caller's text, kept as
 * detail(), and a description that puts a fixed English phrase before that text and is handed to
 * KindedError as what().
 */
#include "Murmuro/offline-diarization/OfflineDiarizationError.h"

namespace Murmuro {

OfflineDiarizationError OfflineDiarizationError::modelNotLoaded(const std::string& modelName)
{
    // The model name itself is the detail, so callers can read which model was missing without
    // parsing the message.
    return OfflineDiarizationError(Kind::modelNotLoaded, modelName, "Model not loaded: " + modelName);
}

OfflineDiarizationError OfflineDiarizationError::invalidConfiguration(const std::string& detail)
{
    return OfflineDiarizationError(Kind::invalidConfiguration, detail, "Invalid configuration: " + detail);
}

OfflineDiarizationError OfflineDiarizationError::invalidBatchSize(const std::string& detail)
{
    return OfflineDiarizationError(Kind::invalidBatchSize, detail, "Invalid batch size: " + detail);
}

OfflineDiarizationError OfflineDiarizationError::processingFailed(const std::string& detail)
{
    return OfflineDiarizationError(Kind::processingFailed, detail, "Processing failed: " + detail);
}

OfflineDiarizationError OfflineDiarizationError::exportFailed(const std::string& detail)
{
    return OfflineDiarizationError(Kind::exportFailed, detail, "Failed to export data: " + detail);
}

OfflineDiarizationError OfflineDiarizationError::noSpeechDetected()
{
    // There is no payload, so the description is the fixed phrase alone.
    return OfflineDiarizationError(Kind::noSpeechDetected, "", "No speech detected in audio");
}

} // namespace Murmuro
