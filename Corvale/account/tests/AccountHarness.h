#pragma once

#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/RecordedEvents.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/Clock.h"
#include "Platform/net/NetworkError.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Corvale::testing {

// Everything an account model test works with: the loopback backend behind a
// real client, a session store in memory, a manual clock, the cooldown table
// and the recorded diagnostic events. The model is installed as the
// process-wide one, as the request layer expects, and records the terms
// receipts and closed-account clean-ups it is given.
class AccountHarness {
public:
    using Answer = LoopbackBackend::Answer;
    using TimePoint = Platform::Clock::TimePoint;

    static constexpr const char* userID = "user_1";
    static constexpr const char* otherUserID = "user_2";
    static inline const TimePoint start = TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 12 / 1));

    // With `configured` false the model gets no client.
    explicit AccountHarness(bool configured = true)
        : model(configured ? client() : nullptr, clock, cooldown, executors().storage, accountTerms)
    {
        model.recordTermsAcceptance = [this](const QString& user, const QString& scope, TimePoint at) {
            receipts.emplace_back(user, scope, at);
        };
        model.closedAccountCleanup = [this](QString owner) -> QCoro::Task<> {
            cleanups.push_back(owner);
            co_return;
        };
    }

    std::unique_ptr<BackendClient> client()
    {
        return std::make_unique<BackendClient>(executors().io, LoopbackBackend::environment(), store,
            [this, transport = backend.transport()](const auto& request, const auto& cancellation) {
                if (offline) {
                    throw Platform::net::NetworkError(
                        Platform::net::NetworkError::Kind::cannotConnect, request.url, "offline");
                }
                return transport(request, cancellation);
            });
    }

    void saveSession(const QString& user = userID)
    {
        store->stored = BackendCredential { user, QStringLiteral("token-") + user };
    }

    static Answer identity(const QString& user = userID, const std::string& extra = R"(,"email":"a@example.com")")
    {
        return Answer::json(
            200, R"({"userID":")" + user.toStdString() + R"(","environment":"production")" + extra + "}");
    }

    static Answer signedIn(const QString& user = userID)
    {
        return Answer::json(200, R"({"user":{"id":")" + user.toStdString() + R"("}})")
            .withHeader("set-auth-token", "token-" + user.toStdString());
    }

    // The model confirmed as signed in to `userID`.
    void signIn()
    {
        saveSession();
        backend.script("/v1/me", identity());
        runTask(model.restore());
    }

    std::size_t sent(const std::string& target) const { return backend.requestCount(target); }
    std::size_t sentTotal() const { return backend.requests().size(); }

    // Runs the event loop, at least `minimumTurns` turns, until `done`
    // holds; fails the test when it never does.
    void pumpUntil(const std::function<bool()>& done, int minimumTurns = 0)
    {
        const auto giveUp = std::chrono::steady_clock::now() + taskTimeLimit;
        for (int turn = 0; std::chrono::steady_clock::now() < giveUp; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (turn + 1 >= minimumTurns && done()) {
                return;
            }
            QThread::msleep(1);
        }
        ADD_FAILURE() << "the awaited state never came";
    }

    // Lets deferred work (a pending restore or sign-out) start and finish:
    // it starts on a later turn of the event loop and is busy until it ends.
    void settle()
    {
        pumpUntil([this] { return !model.busy(); }, 3);
    }

    RecordedEvents events;
    TemporaryDataHomeFixture dataHome;
    LoopbackBackend backend;
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    std::atomic<bool> offline = false;
    Platform::ManualClock clock { start };
    VerificationCodeCooldown cooldown;
    AccountTermsStore accountTerms { Platform::Defaults("com.corvale.app.production") };
    std::vector<std::tuple<QString, QString, TimePoint>> receipts;
    std::vector<QString> cleanups;
    account::BackendAccountModel model;
};

} // namespace Corvale::testing
