#pragma once

#include <memory>
#include <string>

// A desktop prompter for gnome-keyring's password prompts that answers each
// with the next answer the test queued. It speaks gcr's prompter protocol
// (org.gnome.keyring.internal.Prompter) on a connection and a thread of its
// own, since the test's thread is blocked in the keyring call meanwhile;
// point gnome-keyring at name() (see KeyringDaemon).
//
// gcr's mock prompter answers through gcr 3's secret exchange, whose
// password gnome-keyring cannot decrypt in about 1 creation of a keyring in
// 256 (see PrompterExchange): every test that had it create one failed now
// and then. This one sends each password under the key gnome-keyring
// decrypts it with, unless the test asks for that failure.
class ScriptedPrompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter();

    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    // Its unique bus name; empty when it could not connect to the session
    // bus.
    const std::string& name() const noexcept;
    // Takes `wellKnownName` as well (the desktop prompter's, say); false when
    // another owns it or the bus refused.
    bool claimName(const std::string& wellKnownName);

    // The user types `password`.
    void expectPassword(const std::string& password);
    // The user types `password`, which reaches gnome-keyring under a key it
    // cannot decrypt a new keyring's password with, as gcr 3's prompter
    // sends it when the exchange's shared secret starts with a zero byte.
    void expectPasswordGnomeKeyringCannotDecrypt(const std::string& password);
    // The user dismisses the prompt.
    void expectDismissal();

    // While held, a password prompt stands unanswered, as one the user
    // leaves open.
    void holdAnswers();
    void releaseAnswers();
    // Blocks until a password prompt stands held (true) or until
    // stopWaitingForAPrompt() is called (false).
    bool waitForAHeldPrompt();
    void stopWaitingForAPrompt();

    // Whether answers are queued that no prompt took yet.
    bool expecting() const;
    // The password prompts shown so far.
    int passwordPrompts() const;
    // Prompts no case expects: a password prompt that found no answer
    // queued (dismissed), or a confirmation (refused).
    int unexpectedPrompts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
