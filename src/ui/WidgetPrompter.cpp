/*
 * Implements the Prompter interface with modal Qt dialogs. message() and question() both go
 * through show(), which turns the enum icon and buttons into a QMessageBox and turns the button
 * clicked back into a MsgAnswer. input() runs a text QInputDialog, and the file methods call
 * QFileDialog's static helpers. Every dialog is parented by owner(), which prefers the active
 * modal widget so that a prompt raised from inside another dialog stacks above it. Otherwise it
 * falls back to the QPointer parent, which reads as null once that widget is destroyed.
 */
#include "WidgetPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <algorithm>

namespace orbalin {

namespace {

// MsgIcon::None, and any value outside the listed cases, falls out of the switch to NoIcon; Error
// maps to Qt's Critical icon.
QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A value outside the listed cases falls back to a single Ok button.
QMessageBox::StandardButtons BoxButtons(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::Ok:
        return QMessageBox::Ok;
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

} // namespace

// Returns null when there is neither a modal widget nor a living parent, and the dialog then opens
// as a top-level window.
QWidget* WidgetPrompter::owner() const {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return m_parent.data();
}

MsgAnswer WidgetPrompter::message(const QString& caption, const QString& text, MsgIcon icon,
                                  MsgButtons buttons) {
    // Messages keep Qt's own default button; only question() asks for No as the default.
    return show(caption, text, icon, buttons, false);
}

MsgAnswer WidgetPrompter::question(const QString& caption, const QString& text,
                                   MsgButtons buttons) {
    return show(caption, text, MsgIcon::Question, buttons, true);
}

MsgAnswer WidgetPrompter::show(const QString& caption, const QString& text, MsgIcon icon,
                               MsgButtons buttons, bool defaultNo) {
    QMessageBox box(BoxIcon(icon), caption, text, BoxButtons(buttons), owner());
    box.setObjectName(QStringLiteral("messageBox"));
    // Closing the box without choosing is the safe answer: No when there is no Cancel.
    if (buttons == MsgButtons::YesNo)
        box.setEscapeButton(QMessageBox::No);
    const bool hasNo = buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel;
    // defaultNo has effect only on boxes that have a No button; with Ok or OkCancel it is ignored.
    if (defaultNo && hasNo)
        box.setDefaultButton(QMessageBox::No);
    // Escape or closing the window returns the escape button's code, so a Cancel or a close lands
    // in the default branch below.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MsgAnswer::Ok;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    default:
        break;
    }
    // Any other result, Cancel included, becomes Cancel, except on an Ok-only box, where
    // dismissing it still reads as Ok.
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}

// Example: a caption 200 px wide gives 200*5/4+160 = 410 px; one 80 px wide gives 260, which is
// raised to the 300 px floor. The division is integer.
int InputBoxWidth(const QString& caption, const QFontMetrics& fm) {
    // The title in a caption font about as wide as the dialog's, the window buttons, margins.
    return std::max(300, fm.horizontalAdvance(caption) * 5 / 4 + 160);
}

std::optional<QString> WidgetPrompter::input(const QString& caption, const QString& prompt,
                                             const QString& initial) {
    QInputDialog dialog(owner());
    dialog.setObjectName(QStringLiteral("inputBox"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setInputMode(QInputDialog::TextInput);
    // Wide enough that its title shows in full beside the window's buttons.
    dialog.setMinimumWidth(InputBoxWidth(caption, dialog.fontMetrics()));
    // Cancel or closing gives nullopt, so an accepted empty text stays distinct from no answer.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString WidgetPrompter::openFile(const QString& title, const QString& filter) {
    // QFileDialog returns an empty string when the user cancels, and that is passed on as is.
    return QFileDialog::getOpenFileName(owner(), title, QString(), filter);
}

QString WidgetPrompter::saveFile(const QString& title, const QString& filter) {
    // The caller decides what happens to a file that exists (append to it, or ask again).
    return QFileDialog::getSaveFileName(owner(), title, QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString WidgetPrompter::chooseFolder(const QString& title, const QString& start) {
    // `start` is the folder the dialog opens in.
    return QFileDialog::getExistingDirectory(owner(), title, start);
}

} // namespace orbalin
