/*
 * Builds and drives a full-screen lock widget: a name over a gradient and, when withLogin is set,
 * a card with two tabs (code or ticket, and member name plus password), a stacked pair of field
 * pages, a log-in button and a refusal line. Without the card every login pointer stays null:
 * showState still sets the status line, and chooseMember, reset and focusEntry return at once.
 * showState and chooseMember store m_kiosk and m_member, and applyChoice redraws texts, tab
 * checks, echo mode and page from those two flags. Entries leave only through the login and
 * memberLogin signals.
 */
#include "LockScreen.h"

#include "ClientCore.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orbalin::client {

namespace {
// Makes a centred, wrapping label in the given point size and weight; colour is a CSS colour
// written into the label's own style sheet, with a transparent background so the painted gradient
// shows behind it.
QLabel* MakeLabel(const QString& text, int pointSize, bool bold, const char* colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText); // texts from the server or the settings are never markup
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(colour)));
    return l;
}
} // namespace

LockScreen::LockScreen(const QString& cafeName, bool withLogin, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LockScreen"));
    setWindowTitle(QStringLiteral("Orbalin Client"));
    auto* outer = new QVBoxLayout(this);
    // Stretches of 3 above and 4 below split the spare height 3:4, so the content sits a little
    // above the middle.
    outer->addStretch(3);
    auto* name = MakeLabel(cafeName, 40, true, "#ffffff", this);
    name->setObjectName(QStringLiteral("lblCafeName"));
    outer->addWidget(name);
    outer->addWidget(MakeLabel(QStringLiteral("This computer is locked"), 16, false, "#c9d6e8", this));
    outer->addSpacing(36);

    // Only with withLogin are the card's widgets created; otherwise every login pointer stays
    // null, which hasLogin and the early returns below test through m_edit.
    if (withLogin) {
        auto* card = new QWidget(this);
        card->setObjectName(QStringLiteral("card"));
        card->setFixedWidth(420);
        // The rules reach only the card and its children; the :disabled rules give the grey look
        // that showState produces while not connected.
        card->setStyleSheet(QStringLiteral(
            "#card { background: rgba(255,255,255,0.10); border: 1px solid rgba(255,255,255,0.25);"
            " border-radius: 10px; }"
            "QLineEdit { font-size: 18pt; padding: 6px 10px; border-radius: 6px; border: 1px solid #8aa4c8;"
            " background: #ffffff; color: #10243e; }"
            "QLineEdit:disabled { background: #c8d0dc; }"
            "QPushButton { font-size: 14pt; padding: 8px 24px; border-radius: 6px; background: #2f80ed;"
            " color: white; border: none; }"
            "QPushButton:disabled { background: #6d7f99; color: #d0d6df; }"
            // The tabs: the chosen one gold, the other slate (neither is the button's blue).
            "#btnChoiceCode, #btnChoiceMember { font-size: 12pt; padding: 6px 14px; background: #3d5a80;"
            " color: #e6edf7; }"
            "#btnChoiceCode:checked, #btnChoiceMember:checked { background: #f2c94c; color: #10243e;"
            " font-weight: bold; }"));
        auto* box = new QVBoxLayout(card);
        box->setContentsMargins(28, 22, 28, 22);
        box->setSpacing(12);
        // The two ways in, as tabs. They never take the focus: the keys stay in the fields
        // (Alt and the underlined letter switch, as does a click).
        auto* choices = new QHBoxLayout;
        choices->setSpacing(8);
        m_choiceCode = new QPushButton(card);
        m_choiceCode->setObjectName(QStringLiteral("btnChoiceCode"));
        m_choiceMember = new QPushButton(QStringLiteral("&Member"), card);
        m_choiceMember->setObjectName(QStringLiteral("btnChoiceMember"));
        // With setExclusive a click on one tab unchecks the other; applyChoice still sets both
        // checks, because showState and reset change m_member without any click.
        auto* group = new QButtonGroup(card);
        for (QPushButton* b : {m_choiceCode, m_choiceMember}) {
            b->setCheckable(true);
            b->setFocusPolicy(Qt::NoFocus);
            group->addButton(b);
            choices->addWidget(b);
        }
        group->setExclusive(true);
        m_choiceCode->setChecked(true);
        box->addLayout(choices);
        // Prompt and hint start empty; applyChoice fills them from m_kiosk and m_member.
        m_prompt = MakeLabel(QString(), 14, true, "#ffffff", card);
        m_prompt->setObjectName(QStringLiteral("lblPrompt"));
        box->addWidget(m_prompt);
        m_hint = MakeLabel(QString(), 11, false, "#c9d6e8", card);
        m_hint->setObjectName(QStringLiteral("lblHint"));
        // Hidden for a ticket number, its line stays: the box keeps its height across the tabs.
        QSizePolicy keep = m_hint->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        m_hint->setSizePolicy(keep);
        box->addWidget(m_hint);
        // The fields of each way in on pages of one height, so that the tabs and the button
        // stay where they are when the customer switches.
        m_pages = new QStackedWidget(card);
        auto* codePage = new QWidget(m_pages);
        auto* codeBox = new QVBoxLayout(codePage);
        codeBox->setContentsMargins(0, 0, 0, 0);
        m_edit = new QLineEdit(codePage);
        m_edit->setObjectName(QStringLiteral("edtLogin"));
        // The text is trimmed by submit before it is sent.
        m_edit->setMaxLength(256);
        m_edit->setAlignment(Qt::AlignCenter);
        codeBox->addStretch(1);
        codeBox->addWidget(m_edit);
        codeBox->addStretch(1);
        auto* memberPage = new QWidget(m_pages);
        auto* memberBox = new QVBoxLayout(memberPage);
        memberBox->setContentsMargins(0, 0, 0, 0);
        memberBox->setSpacing(12);
        m_name = new QLineEdit(memberPage);
        m_name->setObjectName(QStringLiteral("edtMemberName"));
        m_name->setPlaceholderText(QStringLiteral("Member name"));
        m_name->setMaxLength(ClientCore::MemberNameChars);
        m_name->setAlignment(Qt::AlignCenter);
        memberBox->addWidget(m_name);
        m_password = new QLineEdit(memberPage);
        m_password->setObjectName(QStringLiteral("edtMemberPassword"));
        m_password->setPlaceholderText(QStringLiteral("Password"));
        m_password->setMaxLength(ClientCore::MemberPasswordChars);
        m_password->setEchoMode(QLineEdit::Password);
        m_password->setAlignment(Qt::AlignCenter);
        memberBox->addWidget(m_password);
        // Index 0 is the code page and 1 the member page; applyChoice picks with m_member ? 1 : 0,
        // so this order must stay.
        m_pages->addWidget(codePage);
        m_pages->addWidget(memberPage);
        box->addWidget(m_pages);
        m_button = new QPushButton(QStringLiteral("Log In"), card);
        m_button->setObjectName(QStringLiteral("btnLogin"));
        box->addWidget(m_button, 0, Qt::AlignHCenter);
        m_refused = MakeLabel(QString(), 12, true, "#ffcf5c", card);
        m_refused->setObjectName(QStringLiteral("lblRefused"));
        box->addWidget(m_refused);
        outer->addWidget(card, 0, Qt::AlignHCenter);
        // Return in the code field sends the code, in the name field only moves to the password,
        // and in the password field sends the member log-in; the button sends whichever way in is
        // chosen.
        connect(m_edit, &QLineEdit::returnPressed, this, &LockScreen::submit);
        connect(m_name, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
        connect(m_password, &QLineEdit::returnPressed, this, &LockScreen::submitMember);
        connect(m_button, &QPushButton::clicked, this, [this] { m_member ? submitMember() : submit(); });
        // Tabs go through chooseMember, so the password is wiped and focus and choiceChanged
        // follow only a real switch.
        connect(m_choiceCode, &QPushButton::clicked, this, [this] { chooseMember(false); });
        connect(m_choiceMember, &QPushButton::clicked, this, [this] { chooseMember(true); });
    }
    // Status and warning exist with or without the card, so showPlatformWarning and the first
    // lines of showState work on every monitor.
    m_status = MakeLabel(QString(), 13, false, "#ffcf5c", this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    outer->addSpacing(18);
    outer->addWidget(m_status);
    m_warning = MakeLabel(QString(), 12, true, "#ff8a80", this);
    m_warning->setObjectName(QStringLiteral("lblPlatformWarning"));
    m_warning->hide();
    outer->addWidget(m_warning);
    outer->addStretch(4);
    // Starts with the box disabled and the status hidden until the owner reports a connection.
    showState(false, false, QString(), QString());
}

// A change of kiosk mode empties the code field, not the member fields; connected enables or
// disables the four inputs. Example: showState(true, true, QString(), QString()) after
// construction clears m_edit, enables the box, hides status and refusal, and labels the tab Ticket
// number with visible echo.
void LockScreen::showState(bool kiosk, bool connected, const QString& refused, const QString& status) {
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    if (!m_edit)
        return;
    if (kiosk != m_kiosk)
        m_edit->clear();
    m_kiosk = kiosk;
    for (QWidget* w : std::initializer_list<QWidget*>{m_edit, m_name, m_password, m_button})
        w->setEnabled(connected);
    m_refused->setText(refused);
    m_refused->setVisible(!refused.isEmpty());
    applyChoice();
}

void LockScreen::chooseMember(bool member) {
    if (!m_edit)
        return;
    // changed is taken before m_member is overwritten; a click on the tab already chosen just
    // re-applies the look, with no focus move or signal.
    const bool changed = member != m_member;
    m_member = member;
    // A password left in the hidden box is of no use to the next one who looks.
    if (!member)
        m_password->clear();
    applyChoice();
    if (changed) {
        // entryField reads the new m_member, so it names a field of the page just shown.
        entryField()->setFocus();
        Q_EMIT choiceChanged(member);
    }
}

// Empties all three fields and returns to the code way; unlike chooseMember it neither moves focus
// nor emits choiceChanged, and m_kiosk is kept.
void LockScreen::reset() {
    if (!m_edit)
        return;
    m_edit->clear();
    m_name->clear();
    m_password->clear();
    m_member = false;
    applyChoice();
}

// Reached only after m_edit was checked, so every card pointer is set. The hint shows for Member
// and for a code and hides only for a ticket number; its kept size keeps the box steady.
void LockScreen::applyChoice() {
    m_choiceCode->setText(m_kiosk ? QStringLiteral("&Ticket number") : QStringLiteral("&Code"));
    m_choiceCode->setChecked(!m_member);
    m_choiceMember->setChecked(m_member);
    if (m_member) {
        m_prompt->setText(QStringLiteral("Member"));
        m_hint->setText(QStringLiteral("Your member name and password"));
        m_hint->setVisible(true);
    } else {
        m_prompt->setText(m_kiosk ? QStringLiteral("Ticket number") : QStringLiteral("Code"));
        m_hint->setText(QStringLiteral("Ask at the counter for a code"));
        m_hint->setVisible(!m_kiosk);
    }
    // A code is a secret; a ticket number is read off the ticket.
    m_edit->setEchoMode(m_kiosk ? QLineEdit::Normal : QLineEdit::Password);
    m_pages->setCurrentIndex(m_member ? 1 : 0);
}

void LockScreen::focusEntry() {
    if (!m_edit)
        return;
    // focusWidget is the child that last had focus in this window; focus moves only when that is
    // not a field of the current page, so a half-typed password keeps its caret.
    QWidget* now = focusWidget();
    const bool inBox = m_member ? (now == m_name || now == m_password) : now == m_edit;
    if (!inBox)
        entryField()->setFocus();
}

// With the code way this is always the code field; with Member a blank or spaces-only name wins,
// else the password.
QLineEdit* LockScreen::entryField() const {
    if (!m_member)
        return m_edit;
    // After a refusal the name stays and the password is asked again.
    return m_name->text().trimmed().isEmpty() ? m_name : m_password;
}

// Works with or without the card; an empty text hides the line.
void LockScreen::showPlatformWarning(const QString& text) {
    m_warning->setText(text);
    m_warning->setVisible(!text.isEmpty());
}

// Surrounding spaces are dropped and a blank entry sends nothing; the field is emptied before
// login is emitted, so a slot reading edtLogin sees it empty.
void LockScreen::submit() {
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty())
        return;
    m_edit->clear();
    Q_EMIT login(text);
}

// A spaces-only name counts as missing, yet the name is sent as typed; the password is only
// checked for emptiness, so spaces are a password. Focus goes to the first missing field and
// nothing is sent.
void LockScreen::submitMember() {
    if (m_name->text().trimmed().isEmpty()) {
        m_name->setFocus();
        return;
    }
    if (m_password->text().isEmpty()) {
        m_password->setFocus();
        return;
    }
    const QString name = m_name->text();
    const QString password = m_password->text();
    // The password leaves the screen at once; the name stays for another try.
    m_password->clear();
    m_password->setFocus();
    Q_EMIT memberLogin(name, password);
}

void LockScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Vertical gradient over the whole widget, lighter at the top and darker at the bottom.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x13, 0x2a, 0x4a));
    g.setColorAt(1, QColor(0x07, 0x12, 0x22));
    p.fillRect(rect(), g);
}

void LockScreen::closeEvent(QCloseEvent* e) {
    // Only the program ends it, never a key or the window manager.
    e->ignore();
}

} // namespace orbalin::client
