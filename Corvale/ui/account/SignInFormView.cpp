/*
 * Draws the backend sign-in form as a card with e-mail and code fields, their error lines, a
 * send-code button whose title counts down, the terms, a legal notice link and a submit button.
 * The account model holds the field texts and the busy state; typing writes into it, and render
 * copies it back into the widgets on every model change. Submitting asks the form_ helper for a
 * step naming a field to focus and an operation, which then runs as a shell task tied to the model
 * rather than to the form. Focus changes are passed to form_ and followed by a redraw, since the
 * error lines come from form_.
 */
#include "Corvale/ui/account/SignInFormView.h"

#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/account/BackendLoginInput.h"
#include "Corvale/shell/ChangeHandler.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// Error lines start hidden; showSignInLine shows one only while it has text.
QLabel* signInErrorLine(QWidget* parent)
{
    auto* label = new PlainTextLabel(QString(), parent);
    Look::setTextStyle(*label, Look::TextStyle::caption);
    Look::setForeground(*label, Look::red());
    label->hide();
    return label;
}

QLabel* signInSecondaryText(const QString& text, Look::TextStyle style, QWidget* parent)
{
    auto* label = new PlainTextLabel(text, parent);
    Look::setTextStyle(*label, style);
    Look::setForeground(*label, Look::secondaryText());
    return label;
}

// Wide enough for the countdown's longer titles, so the row does not jump
// as the title changes.
int sendButtonWidth(QPushButton& button)
{
    // Each possible title is set on the button itself, because sizeHint follows the current text
    // and font; the widest hint wins and the original text is put back.
    int width = 0;
    const QString current = button.text();
    for (const QString& title :
        { QStringLiteral("发送验证码"), QStringLiteral("60 秒后重发"), QStringLiteral("约 24 小时后重发") }) {
        button.setText(title);
        width = qMax(width, button.sizeHint().width());
    }
    button.setText(current);
    return width;
}

void showSignInLine(QLabel& label, const QString& text)
{
    label.setText(text);
    // An empty text hides the line, so the layout keeps no space for it.
    label.setVisible(!text.isEmpty());
}

} // namespace

SignInFormView::SignInFormView(
    account::BackendAccountModel& model, ReviewOutcomes& outcomes, bool loginGate, QWidget* parent)
    : CardFrame(parent)
    , model_(model)
    , outcomes_(outcomes)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(16);
    heading_ = new PlainTextLabel(SignInForm::heading(), this);
    Look::setTextStyle(*heading_, Look::TextStyle::title3, QFont::Bold);
    heading_->setVisible(SignInForm::showsHeading(loginGate));
    layout->addWidget(heading_);
    layout->addWidget(signInSecondaryText(SignInForm::introduction(), Look::TextStyle::body, this));
    addFields();
    addTerms();

    // Ticks once a second only between showEvent and hideEvent, refreshing the send button's
    // countdown title.
    countdown_ = new QTimer(this);
    countdown_->setInterval(std::chrono::seconds(1));
    connect(countdown_, &QTimer::timeout, this, &SignInFormView::tick);

    connect(&model_, &account::BackendAccountModel::changed, this, &SignInFormView::render);
    // On each model change the code is run through codeFieldText, and the result is written back
    // only when it differs, so the model is not set on every change.
    auto* codeFilter = new ChangeHandler<QString>([this] { return model_.code(); },
        [this](const QString&, const QString& now) {
            const QString kept = BackendLoginInput::codeFieldText(now);
            if (kept != now) {
                model_.setCode(kept);
            }
        },
        this);
    // Connected after render, so on a change the form redraws before the filter may rewrite the
    // code and cause another change.
    codeFilter->follow(&model_, &account::BackendAccountModel::changed);
    render();
}

void SignInFormView::addFields()
{
    email_ = new QLineEdit(this);
    email_->setPlaceholderText(SignInForm::emailPlaceholder());
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Focus events of both fields pass through eventFilter, which keeps focused_ in step with
    // them.
    email_->installEventFilter(this);
    emailError_ = signInErrorLine(this);

    code_ = new QLineEdit(this);
    code_->setPlaceholderText(SignInForm::codePlaceholder());
    code_->installEventFilter(this);
    sendCode_ = new QPushButton(this);
    sendCode_->setAutoDefault(false);
    // The minimum width is fixed once here; renderSendButton sets the actual title on each render.
    sendCode_->setMinimumWidth(sendButtonWidth(*sendCode_));
    codeError_ = signInErrorLine(this);

    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    codeRow->addWidget(code_, 1);
    codeRow->addWidget(sendCode_);
    // Relies on the constructor having set the card's vertical layout first; addTerms then appends
    // below these rows.
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    column->addWidget(email_);
    column->addWidget(emailError_);
    column->addLayout(codeRow);
    column->addWidget(codeError_);

    // textEdited rather than textChanged, so only the user's typing reaches the model and render's
    // setText does not echo back.
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setEmail(text); });
    connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setCode(text); });
    connect(email_, &QLineEdit::returnPressed, this, &SignInFormView::submitEmail);
    connect(code_, &QLineEdit::returnPressed, this, &SignInFormView::submitLogin);
    // Return in the e-mail field and the send button both request a code; Return in the code field
    // and the submit button both sign in.
    connect(sendCode_, &QPushButton::clicked, this, &SignInFormView::submitEmail);
}

void SignInFormView::addTerms()
{
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    column->addWidget(signInSecondaryText(SignInForm::notice(), Look::TextStyle::caption, this));
    legalLink_ = new QPushButton(SignInForm::legalLinkTitle(), this);
    ButtonLook::link(*legalLink_);
    legalLink_->setAutoDefault(false);
    column->addWidget(legalLink_, 0, Qt::AlignLeft);
    submit_ = new QPushButton(SignInForm::submitTitle(), this);
    ButtonLook::prominent(*submit_);
    submit_->setAutoDefault(false);
    column->addWidget(submit_, 0, Qt::AlignLeft);

    // A click takes focus only into a field: a button taking it would make
    // the e-mail field judge its text before the user has left it.
    for (QPushButton* button : { sendCode_, legalLink_, submit_ }) {
        button->setFocusPolicy(Qt::TabFocus);
    }

    connect(legalLink_, &QPushButton::clicked, this, &SignInFormView::showLegalNotice);
    connect(submit_, &QPushButton::clicked, this, &SignInFormView::submitLogin);
}

void SignInFormView::render()
{
    // The whole card is disabled while the model is busy, which also stops typing during a
    // request.
    setEnabled(!model_.busy());
    // setText runs only when the texts differ, so a redraw during typing does not reset the field
    // being edited.
    if (email_->text() != model_.email()) {
        email_->setText(model_.email());
    }
    if (code_->text() != model_.code()) {
        code_->setText(model_.code());
    }
    showSignInLine(*emailError_, form_.emailError(model_.email()));
    showSignInLine(*codeError_, form_.codeError(model_.code()));
    submit_->setEnabled(model_.signInButtonEnabled());
    renderSendButton();
}

void SignInFormView::showEvent(QShowEvent* event)
{
    CardFrame::showEvent(event);
    renderSendButton();
    // Redrawn at once on show so the countdown title is current, not up to a second late.
    countdown_->start();
}

void SignInFormView::hideEvent(QHideEvent* event)
{
    CardFrame::hideEvent(event);
    countdown_->stop();
}

void SignInFormView::tick()
{
    renderSendButton();
}

void SignInFormView::renderSendButton()
{
    const ResendButton button = model_.sendCodeButton();
    sendCode_->setText(button.title);
    sendCode_->setEnabled(button.enabled);
}

void SignInFormView::submitEmail()
{
    perform(form_.submitEmail(model_));
}

void SignInFormView::submitLogin()
{
    perform(form_.submitLogin(model_));
}

void SignInFormView::perform(const SignInForm::Step& step)
{
    // Render first so the form reflects whatever form_ changed while building the step, then move
    // focus, then start the operation.
    render();
    if (step.focus) {
        focusField(*step.focus);
    }
    account::BackendAccountModel* model = &model_;
    switch (step.operation) {
    case SignInForm::Operation::requestCode:
        // The model is the context: the request runs even if the form goes.
        startShellTask(model, [model, form = QPointer(this)] { return requestCodeThenFocus(model, form); });
        break;
    case SignInForm::Operation::signIn:
        startShellTask(model, [model] { return model->signIn(); });
        break;
    case SignInForm::Operation::none:
        break;
    }
}

QCoro::Task<> SignInFormView::requestCodeThenFocus(account::BackendAccountModel* model, QPointer<SignInFormView> form)
{
    QCoro::Task<> requesting = model->requestCode();
    co_await std::move(requesting);
    // The form may have been deleted while the request ran; only a live form moves focus.
    if (form) {
        form->focusField(SignInForm::focusAfterCodeRequest);
    }
}

void SignInFormView::focusField(LoginField field)
{
    // Any field other than email means the code field.
    QLineEdit* target = field == LoginField::email ? email_ : code_;
    target->setFocus(Qt::OtherFocusReason);
    // An inactive window delivers no focus events; the form's own record
    // follows all the same.
    setFocused(field);
}

void SignInFormView::setFocused(std::optional<LoginField> field)
{
    // The same field again reports nothing and skips the redraw.
    if (focused_ == field) {
        return;
    }
    const std::optional<LoginField> old = std::exchange(focused_, field);
    form_.focusChanged(old, field);
    render();
}

bool SignInFormView::eventFilter(QObject* watched, QEvent* event)
{
    // Events for any other watched object give no field and go straight to the base filter.
    const std::optional<LoginField> field = watched == email_ ? std::optional(LoginField::email)
        : watched == code_                                    ? std::optional(LoginField::code)
                                                              : std::nullopt;
    if (field && event->type() == QEvent::FocusIn) {
        setFocused(field);
    } else if (field && event->type() == QEvent::FocusOut) {
        // Another window or a menu taking the keyboard leaves the field's
        // focus where it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The record is cleared only if it still names this field, so a late FocusOut does not
        // erase a field that has already taken focus.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && focused_ == field) {
            setFocused(std::nullopt);
        }
    }
    // The event is never consumed, so the fields still handle their own focus.
    return CardFrame::eventFilter(watched, event);
}

LegalNoticeView* SignInFormView::legalNotice() const
{
    return legalNotice_.shown();
}

void SignInFormView::showLegalNotice()
{
    // Not the form: it is disabled while the model is busy, and a disabled
    // parent would disable "完成" of a window-modal sheet that only it closes.
    legalNotice_.present([this] { return new LegalNoticeView(outcomes_, window()); });
}

} // namespace Corvale
