#pragma once

#include "MemberBook.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orbalin {

class Prompter;

// "Add Member" (name, password typed twice, charging profile) and "Edit Member" (the
// profile of an existing member; name and password are not shown). OK checks what a person
// can get wrong here and says so, keeping the dialog open; the accounts check the rest.
class MemberDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Edit };

    static inline const QString MismatchText =
        QStringLiteral("Password and Confirmation do not match.");
    static inline const QString ShortPasswordText =
        QStringLiteral("The password must have at least %1 characters.");
    static inline const QString NoProfileText =
        QStringLiteral("Please choose the charging profile the member is billed at.");

    // `profileId`: the profile chosen at first (the "Member Profile" setting when adding).
    MemberDialog(Mode mode, const QString& name, qint32 profileId,
                 const QList<ProfileChoice>& profiles, Prompter& prompter,
                 QWidget* parent = nullptr);

    QString name() const;
    QString password() const;
    qint32 profileId() const;

    void accept() override;

    QLineEdit* edtName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtConfirm = nullptr;
    QComboBox* cboProfile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    Mode m_mode;
    Prompter& m_prompter;
};

} // namespace orbalin
