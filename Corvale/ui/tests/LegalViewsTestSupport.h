#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/testing/BackendEnvironmentTestAccess.h"
#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TestExecutors.h"
#include "Corvale/ui/kit/UrlOpener.h"

#include <QUrl>

#include <memory>
#include <vector>

namespace Corvale::legal_testing {

// The backend's base address in backend-mode tests.
inline const QString backendBase = QStringLiteral("https://reviews.corvale.example");

// A cloud review model for the production backend at `base`, as the
// application has when it is configured for it; nothing is ever sent.
inline std::shared_ptr<BackendMainReviewModel> configuredReviewModel(const QString& base = backendBase)
{
    const auto keychain = std::make_shared<testing::InstalledKeychain>();
    auto client = std::make_shared<BackendClient>(testing::executors().io, keychain,
        BackendEnvironmentTestAccess::make(BackendEnvironment::Kind::production, base));
    BackendReviewRunner::Options options;
    options.storageExecutor = &testing::executors().storage;
    options.journalKeychain = keychain;
    options.reviewStore = &testing::asyncSealedStore();
    return std::make_shared<BackendMainReviewModel>(std::move(client), nullptr, std::move(options));
}

// Records the addresses the screens open instead of opening them, for as
// long as it lives.
class RecordedUrls {
public:
    RecordedUrls()
    {
        UrlOpener::setHandler([this](const QUrl& url) { opened.push_back(url); });
    }
    ~RecordedUrls() { UrlOpener::setHandler(nullptr); }

    RecordedUrls(const RecordedUrls&) = delete;
    RecordedUrls& operator=(const RecordedUrls&) = delete;

    std::vector<QUrl> opened;
};

} // namespace Corvale::legal_testing
