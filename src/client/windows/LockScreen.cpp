#include "LockScreen.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin::client {

namespace {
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
    outer->addStretch(3);
    auto* name = MakeLabel(cafeName, 40, true, "#ffffff", this);
    name->setObjectName(QStringLiteral("lblCafeName"));
    outer->addWidget(name);
    outer->addWidget(MakeLabel(QStringLiteral("This computer is locked"), 16, false, "#c9d6e8", this));
    outer->addSpacing(36);

    if (withLogin) {
        auto* card = new QWidget(this);
        card->setObjectName(QStringLiteral("card"));
        card->setFixedWidth(420);
        card->setStyleSheet(QStringLiteral(
            "#card { background: rgba(255,255,255,0.10); border: 1px solid rgba(255,255,255,0.25);"
            " border-radius: 10px; }"
            "QLineEdit { font-size: 18pt; padding: 6px 10px; border-radius: 6px; border: 1px solid #8aa4c8;"
            " background: #ffffff; color: #10243e; }"
            "QLineEdit:disabled { background: #c8d0dc; }"
            "QPushButton { font-size: 14pt; padding: 8px 24px; border-radius: 6px; background: #2f80ed;"
            " color: white; border: none; }"
            "QPushButton:disabled { background: #6d7f99; color: #d0d6df; }"));
        auto* box = new QVBoxLayout(card);
        box->setContentsMargins(28, 22, 28, 22);
        box->setSpacing(12);
        m_prompt = MakeLabel(QString(), 14, true, "#ffffff", card);
        m_prompt->setObjectName(QStringLiteral("lblPrompt"));
        box->addWidget(m_prompt);
        m_hint = MakeLabel(QStringLiteral("Ask at the counter for a code"), 11, false, "#c9d6e8", card);
        m_hint->setObjectName(QStringLiteral("lblHint"));
        box->addWidget(m_hint);
        m_edit = new QLineEdit(card);
        m_edit->setObjectName(QStringLiteral("edtLogin"));
        m_edit->setMaxLength(256);
        m_edit->setAlignment(Qt::AlignCenter);
        box->addWidget(m_edit);
        m_button = new QPushButton(QStringLiteral("Log In"), card);
        m_button->setObjectName(QStringLiteral("btnLogin"));
        box->addWidget(m_button, 0, Qt::AlignHCenter);
        m_refused = MakeLabel(QString(), 12, true, "#ffcf5c", card);
        m_refused->setObjectName(QStringLiteral("lblRefused"));
        box->addWidget(m_refused);
        outer->addWidget(card, 0, Qt::AlignHCenter);
        connect(m_edit, &QLineEdit::returnPressed, this, &LockScreen::submit);
        connect(m_button, &QPushButton::clicked, this, &LockScreen::submit);
    }
    m_status = MakeLabel(QString(), 13, false, "#ffcf5c", this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    outer->addSpacing(18);
    outer->addWidget(m_status);
    m_warning = MakeLabel(QString(), 12, true, "#ff8a80", this);
    m_warning->setObjectName(QStringLiteral("lblPlatformWarning"));
    m_warning->hide();
    outer->addWidget(m_warning);
    outer->addStretch(4);
    showState(false, false, QString(), QString());
}

void LockScreen::showState(bool kiosk, bool connected, const QString& refused, const QString& status) {
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    if (!m_edit)
        return;
    if (kiosk != m_kiosk)
        m_edit->clear();
    m_kiosk = kiosk;
    m_prompt->setText(kiosk ? QStringLiteral("Ticket number") : QStringLiteral("Code"));
    m_hint->setVisible(!kiosk);
    // A code is a secret; a ticket number is read off the ticket.
    m_edit->setEchoMode(kiosk ? QLineEdit::Normal : QLineEdit::Password);
    m_edit->setEnabled(connected);
    m_button->setEnabled(connected);
    m_refused->setText(refused);
    m_refused->setVisible(!refused.isEmpty());
}

void LockScreen::showPlatformWarning(const QString& text) {
    m_warning->setText(text);
    m_warning->setVisible(!text.isEmpty());
}

void LockScreen::submit() {
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty())
        return;
    m_edit->clear();
    Q_EMIT login(text);
}

void LockScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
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
