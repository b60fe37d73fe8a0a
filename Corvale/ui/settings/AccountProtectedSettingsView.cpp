/*
 * Shows one of four pages in a stacked layout, chosen by the settings model's gate: the sign-in
 * check, the sign-in form, the local data ownership gate or the privacy settings. All four pages
 * are built up front, and only render picks among them, once at construction and again on each
 * gateChanged signal. The model is told when the view is shown or hidden by the program, not by
 * the window system, so it can follow the page's visibility.
 */
#include "Corvale/ui/settings/AccountProtectedSettingsView.h"

#include "Corvale/shell/AccountProtectedSettingsModel.h"
#include "Corvale/ui/account/AccountScreenModels.h"
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/account/LocalDataOwnershipGateView.h"
#include "Corvale/ui/account/SignInCheckView.h"
#include "Corvale/ui/settings/PrivacySettingsView.h"

#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int settingsSignInMargin = 28;

// The account page in its sign-in form, 28 in from every edge.
QWidget* settingsSignInGate(const ContentViewServices& services, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(settingsSignInMargin, settingsSignInMargin, settingsSignInMargin, settingsSignInMargin);
    layout->addWidget(new BackendAccountView(AccountScreenModels::of(services), true, frame));
    return frame;
}

} // namespace

AccountProtectedSettingsView::AccountProtectedSettingsView(
    ContentViewServices services, SettingsWindowActions actions, QWidget* parent)
    : QWidget(parent)
{
    // The size is fixed, so every gate page fills the same contentSize area.
    setFixedSize(contentSize);
    model_ = new AccountProtectedSettingsModel(services, this);
    stack_ = new QStackedLayout(this);
    signInCheck_ = new SignInCheckView(this);
    signInGate_ = settingsSignInGate(services, this);
    ownershipGate_ = new LocalDataOwnershipGateView(services, this);
    // The window actions are moved into the settings page's dependencies, so the settings page is
    // the only part that holds them.
    settings_ = new PrivacySettingsView(PrivacySettingsView::Objects::of(services.workday),
        PrivacySettingsView::Dependencies {
            .stores = services.stores, .updates = services.updates, .window = std::move(actions) },
        this);
    // Each of the four pages goes into the stack; which one shows is decided later by render
    // alone.
    for (QWidget* content : std::initializer_list<QWidget*> { signInCheck_, signInGate_, ownershipGate_, settings_ }) {
        stack_->addWidget(content);
    }
    connect(model_, &AccountProtectedSettingsModel::gateChanged, this, &AccountProtectedSettingsView::render);
    render();
}

QWidget* AccountProtectedSettingsView::currentContent() const
{
    return stack_->currentWidget();
}

void AccountProtectedSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows and hides, such as restoring a minimised window, are not reported to the
    // model.
    if (!event->spontaneous()) {
        model_->shown();
    }
}

void AccountProtectedSettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        model_->hidden();
    }
}

void AccountProtectedSettingsView::render()
{
    // Only the current page changes; the other pages stay alive, so a gate that comes back shows
    // the same widget with its earlier state.
    switch (model_->gate()) {
    case ContentGate::Kind::signInCheck:
        stack_->setCurrentWidget(signInCheck_);
        break;
    case ContentGate::Kind::signInGate:
        stack_->setCurrentWidget(signInGate_);
        break;
    case ContentGate::Kind::ownershipGate:
        stack_->setCurrentWidget(ownershipGate_);
        break;
    case ContentGate::Kind::content:
        stack_->setCurrentWidget(settings_);
        break;
    }
}

} // namespace Corvale
