#pragma once

#include "Prompter.h"

#include <QPointer>
#include <QWidget>

namespace orbalin {

// The Prompter of the running program: modal message boxes, input boxes and file dialogs.
// Each one is owned by the active modal dialog when there is one, else by `parent`.
class WidgetPrompter : public Prompter {
public:
    explicit WidgetPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    MsgAnswer message(const QString& caption, const QString& text, MsgIcon icon,
                      MsgButtons buttons = MsgButtons::Ok) override;
    std::optional<QString> input(const QString& caption, const QString& prompt,
                                 const QString& initial) override;
    QString openFile(const QString& title, const QString& filter) override;
    QString saveFile(const QString& title, const QString& filter) override;
    QString chooseFolder(const QString& title, const QString& start) override;

private:
    QWidget* owner() const;
    QPointer<QWidget> m_parent;
};

} // namespace orbalin
