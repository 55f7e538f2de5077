#pragma once

#include <QString>
#include <optional>

namespace orbalin {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// Every question or message the core puts to the person at the counter goes through here,
// so the core never depends on widgets and tests can script the answers.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual MsgAnswer message(const QString& caption, const QString& text, MsgIcon icon,
                              MsgButtons buttons = MsgButtons::Ok) = 0;
    // A question (icon Question) whose safe answer, No, is the default: Enter and Escape
    // answer No. Without an override it is an ordinary message.
    virtual MsgAnswer question(const QString& caption, const QString& text,
                               MsgButtons buttons = MsgButtons::YesNo) {
        return message(caption, text, MsgIcon::Question, buttons);
    }
    // An input box; std::nullopt when it was cancelled.
    virtual std::optional<QString> input(const QString& caption, const QString& prompt,
                                         const QString& initial) = 0;
    // Open / save file dialogs; empty when cancelled. The save dialog does not ask about a
    // file that exists: its caller does.
    virtual QString openFile(const QString& title, const QString& filter) = 0;
    virtual QString saveFile(const QString& title, const QString& filter) = 0;
    // A folder chooser opened at `start`; empty when cancelled.
    virtual QString chooseFolder(const QString& title, const QString& start) {
        Q_UNUSED(title);
        Q_UNUSED(start);
        return {};
    }
};

} // namespace orbalin
