/*
 * Builds the Manual Ticket Entry dialog and turns each OK press into one entry.
 * TicketAdmin::ManualEntryCheck checks the number and minutes, and the expiry comes from the radio
 * buttons and pickers. The entry then goes to the callback given at construction, and the
 * callback's message is shown in lblMessage. OK does not close the dialog, so tickets can be
 * entered one after another until Cancel rejects it. The date of `now` is kept as the earliest
 * date the expiry picker allows.
 */
#include "NewTicketDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace orbalin {

NewTicketDialog::NewTicketDialog(const QString& prefix, int defaultMinutes, DateTimeMs now,
                             EntryFn onEntry, QWidget* parent)
    : QDialog(parent), m_onEntry(std::move(onEntry)) {
    setObjectName(QStringLiteral("frmNewTicket"));
    setWindowTitle(QStringLiteral("Manual Ticket Entry"));
    // now is converted once. Its date later bounds the expiry picker, and its hour and minute seed
    // the time picker.
    const QDateTime nowDt = ToQDateTime(now);
    m_today = nowDt.date();

    auto* column = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Ticket Number :"), this), 0, 0);
    auto* numberRow = new QHBoxLayout;
    numberRow->setSpacing(2);
    pnlPrefix = new QLabel(prefix, this);
    pnlPrefix->setObjectName(QStringLiteral("pnlPrefix"));
    pnlPrefix->setFrameShape(QFrame::Panel);
    pnlPrefix->setFrameShadow(QFrame::Sunken);
    pnlPrefix->setMinimumWidth(40);
    pnlPrefix->setAlignment(Qt::AlignCenter);
    numberRow->addWidget(pnlPrefix);
    edtTicketNumber = new QLineEdit(this);
    edtTicketNumber->setObjectName(QStringLiteral("edtTicketNumber"));
    edtTicketNumber->setMaxLength(15);
    numberRow->addWidget(edtTicketNumber, 1);
    grid->addLayout(numberRow, 0, 1, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Minutes :"), this), 1, 0);
    edtMinutes = new QLineEdit(QString::number(defaultMinutes), this);
    edtMinutes->setObjectName(QStringLiteral("edtMinutes"));
    edtMinutes->setMaxLength(3);
    // The validator allows only 0 to 999 to be typed, which agrees with the three-character limit.
    // An emptied field is not blocked here; submitEntry's check sees it.
    edtMinutes->setValidator(new QIntValidator(0, 999, edtMinutes));
    edtMinutes->setFixedWidth(60);
    grid->addWidget(edtMinutes, 1, 1, Qt::AlignLeft);

    optNever = new QRadioButton(QStringLiteral("Never Expire"), this);
    optNever->setObjectName(QStringLiteral("optNever"));
    optNever->setChecked(true);
    grid->addWidget(optNever, 2, 0, 1, 3);
    optExpires = new QRadioButton(QStringLiteral("Expire on the following Date/Time :"), this);
    optExpires->setObjectName(QStringLiteral("optExpires"));
    grid->addWidget(optExpires, 3, 0, 1, 3);
    auto* pickers = new QHBoxLayout;
    dtpDate = new QDateEdit(nowDt.date(), this);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtpDate->setCalendarPopup(true);
    // Seconds are dropped, so the default expiry is a whole minute, matching the hh:mm display.
    dtpTime = new QTimeEdit(QTime(nowDt.time().hour(), nowDt.time().minute()), this);
    dtpTime->setObjectName(QStringLiteral("dtpTime"));
    dtpTime->setDisplayFormat(QStringLiteral("hh:mm"));
    pickers->addSpacing(20);
    pickers->addWidget(dtpDate);
    pickers->addWidget(dtpTime);
    pickers->addStretch(1);
    grid->addLayout(pickers, 4, 0, 1, 3);
    // Both buttons are connected because toggled fires on each as they swap. The slot reads its
    // state only from optExpires, so running it twice gives the same result.
    connect(optNever, &QRadioButton::toggled, this, &NewTicketDialog::updateExpiryFields);
    connect(optExpires, &QRadioButton::toggled, this, &NewTicketDialog::updateExpiryFields);

    chkEnabled = new QCheckBox(QStringLiteral("Ticket is Enabled"), this);
    chkEnabled->setObjectName(QStringLiteral("chkEnabled"));
    chkEnabled->setChecked(true); // a ticket typed in is meant to be sold and used
    grid->addWidget(chkEnabled, 5, 0, 1, 3);
    column->addLayout(grid);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    QFont bold = lblMessage->font();
    bold.setBold(true);
    lblMessage->setFont(bold);
    // Reserves one line of height before any message is set, so the fixed dialog size still has
    // room when a message appears.
    lblMessage->setMinimumHeight(lblMessage->fontMetrics().height() + 6);
    column->addWidget(lblMessage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    column->addLayout(buttons);
    // OK goes to submitEntry rather than accept, which keeps the dialog open after each entry.
    connect(BitBtn1, &QPushButton::clicked, this, &NewTicketDialog::submitEntry);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Called once by hand so the pickers start disabled to match optNever. optNever was checked
    // before the toggled connections existed.
    updateExpiryFields();
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

void NewTicketDialog::updateExpiryFields() {
    const bool dated = optExpires->isChecked();
    dtpDate->setEnabled(dated);
    dtpTime->setEnabled(dated);
    // The minimum is applied when the dated option is chosen, so no date before the day of `now`
    // can be picked.
    if (dated)
        dtpDate->setMinimumDate(m_today);
}

std::optional<DateTimeMs> NewTicketDialog::Expiry() const {
    if (!optExpires->isChecked())
        return std::nullopt;
    const QTime t = dtpTime->time();
    // The expiry is rebuilt from hour and minute only, so seconds and milliseconds are zero and
    // the expiry is the minute shown.
    return FromQDateTime(QDateTime(dtpDate->date(), QTime(t.hour(), t.minute())));
}

void NewTicketDialog::submitEntry() {
    const TicketAdmin::Check check =
        TicketAdmin::ManualEntryCheck(edtTicketNumber->text(), edtMinutes->text());
    // A field other than None means the entry is refused. The message is shown, focus goes to the
    // ticket number for Field::Number and to the minutes otherwise, and nothing is handed on.
    if (check.field != TicketAdmin::Field::None) {
        lblMessage->setText(check.message);
        (check.field == TicketAdmin::Field::Number ? edtTicketNumber : edtMinutes)->setFocus();
        return;
    }
    // The number is handed on untrimmed, while the minutes are trimmed before toInt; for example,
    // " 45" gives 45.
    Entry e{edtTicketNumber->text(), edtMinutes->text().trimmed().toInt(), Expiry(),
            chkEnabled->isChecked()};
    // Without a callback, a default-constructed ManualResult is used in its place.
    const TicketAdmin::ManualResult r = m_onEntry ? m_onEntry(e) : TicketAdmin::ManualResult{};
    lblMessage->setText(r.message);
    // Only a created ticket clears the number; the minutes, expiry and enabled choice stay for the
    // next entry. After a refusal the number stays so it can be corrected.
    if (r.created)
        edtTicketNumber->clear();
    edtTicketNumber->setFocus();
}

} // namespace orbalin
