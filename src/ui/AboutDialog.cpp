/*
 * Builds the fixed-size About box: the side-bar icon on the left; the name, version, legal notice
 * and optional guide path on the right; and an OK button below. The object names set on the
 * widgets let code find them with findChild.
 */
#include "AboutDialog.h"

#include "SideBarIcons.h"
#include "SideBar.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin {

QString AboutDialog::VersionText() {
    return QStringLiteral("Version: ") + QStringLiteral(ORBALIN_VERSION);
}

AboutDialog::AboutDialog(QWidget* parent, const QString& guideFile) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Orbalin"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    // The icon is drawn at 32×32 and then smoothly enlarged to 64×64, so what shows is the
    // 32-pixel rendering doubled.
    picture->setPixmap(SideBarIcon(imgClientConnections)
                           .pixmap(32, 32)
                           .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("Orbalin Server"), this);
    QFont big = name->font();
    // The name is shown at 1.6 times the label's default point size, for example 9 pt becomes 14.4
    // pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    text->addWidget(name);
    auto* version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    text->addWidget(version);
    auto* legal = new QLabel(LegalNotice, this);
    legal->setObjectName(QStringLiteral("lblLegal"));
    legal->setWordWrap(true);
    text->addWidget(legal);
    // The guide line appears only when a path is given, with native separators (backslashes on
    // Windows).
    if (!guideFile.isEmpty()) {
        auto* guide = new QLabel(QStringLiteral("User guide: %1 (also Help \u2192 \"Orbalin Help\", F1)")
                                     .arg(QDir::toNativeSeparators(guideFile)),
                                 this);
        guide->setObjectName(QStringLiteral("lblGuide"));
        guide->setWordWrap(true);
        // Making the text selectable lets the path be copied from the dialog.
        guide->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->addWidget(guide);
    }
    row->addLayout(text, 1);
    column->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    // The dialog is 480 wide with the guide line and 340 without it.
    setMinimumWidth(guideFile.isEmpty() ? 340 : 480);
    // The width is the size hint widened to at least the minimum; the height comes from the hint,
    // and the user cannot resize the dialog.
    setFixedSize(sizeHint().expandedTo(QSize(minimumWidth(), 0)));
}

} // namespace orbalin
