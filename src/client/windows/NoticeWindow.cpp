/*
 * Shows a fixed-width framed notice of a title and a plain-text body with an OK button. Its only
 * output is the dismissed signal, which the owner answers by taking the window away; clicking OK
 * or pressing Escape, Return or Enter all lead to it.
 */
#include "NoticeWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin::client {

NoticeWindow::NoticeWindow(const QString& title, const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NoticeWindow"));
    setWindowTitle(title);
    // Without this attribute a plain QWidget does not paint the #NoticeWindow background and
    // border from its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#NoticeWindow { background: #fffdf5; border: 3px solid #e0a800; border-radius: 8px; }"
        "QPushButton { padding: 6px 28px; border-radius: 4px; background: #2f80ed; color: white; border: none; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("lblTitle"));
    QFont f = m_title->font();
    // Title and body are sized relative to the default font, five and two points larger.
    f.setPointSize(f.pointSize() + 5);
    f.setBold(true);
    m_title->setFont(f);
    layout->addWidget(m_title);
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("lblText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    QFont tf = m_text->font();
    tf.setPointSize(tf.pointSize() + 2);
    m_text->setFont(tf);
    layout->addWidget(m_text);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    layout->addWidget(m_ok, 0, Qt::AlignRight);
    m_ok->setAutoDefault(true); // Return and Enter press it, as Space does
    connect(m_ok, &QPushButton::clicked, this, &NoticeWindow::dismissed);
    setFixedWidth(460);
}

void NoticeWindow::keyPressEvent(QKeyEvent* e) {
    // These keys are caught at the window too, so the notice closes from the keyboard even when OK
    // lacks focus; other keys go on to QWidget.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Q_EMIT dismissed();
        return;
    }
    QWidget::keyPressEvent(e);
}

QString NoticeWindow::title() const { return m_title->text(); }
QString NoticeWindow::text() const { return m_text->text(); }

} // namespace orbalin::client
