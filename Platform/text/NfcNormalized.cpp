#include "Platform/text/NfcNormalized.h"

#include "Platform/PlatformError.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace Platform::text {

namespace {

void checkNfcStatus(UErrorCode status, const char* what)
{
    if (U_FAILURE(status))
        throw PlatformError("NfcNormalized", status, std::string(what) + ": " + u_errorName(status));
}

} // namespace

std::string nfcNormalized(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    checkNfcStatus(status, "NFC normaliser unavailable");
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    const icu::UnicodeString normalized = normalizer->normalize(text, status);
    checkNfcStatus(status, "NFC normalisation failed");
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

} // namespace Platform::text
