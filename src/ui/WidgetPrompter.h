#pragma once

#include "Prompter.h"

#include <QPointer>
#include <QWidget>

class QFontMetrics;

namespace orbalin {

// The width of an input box whose title is `caption`, so that the title is not cut.
int InputBoxWidth(const QString& caption, const QFontMetrics& fm);

// The Prompter of the running program: modal message boxes, input boxes and file dialogs.
// Each one is owned by the active modal dialog when there is one, else by `parent`.

class WidgetPrompter : public Prompter {
public:
    explicit WidgetPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    MsgAnswer message(const QString& caption, const QString& text, MsgIcon icon,
                      MsgButtons buttons = MsgButtons::Ok) override;
    MsgAnswer question(const QString& caption, const QString& text,
                       MsgButtons buttons = MsgButtons::YesNo) override;
    std::optional<QString> input(const QString& caption, const QString& prompt,
                                 const QString& initial) override;
    QString openFile(const QString& title, const QString& filter) override;
    QString saveFile(const QString& title, const QString& filter) override;
    QString chooseFolder(const QString& title, const QString& start) override;

private:
    QWidget* owner() const;
    MsgAnswer show(const QString& caption, const QString& text, MsgIcon icon, MsgButtons buttons,
                   bool defaultNo);
    QPointer<QWidget> m_parent;
};

} // namespace orbalin
