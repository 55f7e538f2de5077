/*
 * Renders the settings dialog to one gallery image. A gradient banner is painted and saved inside
 * a temporary home, and ServerSettings loaded from that home get many sample values, including the
 * banner as the logo. The dialog opens over those settings with a list of two printer names. Both
 * admin password fields get the same text, then the dialog is grabbed and rejected.
 */
#include "TestSupport.h"
#include "SettingsDialog.h"

#include <QDir>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

using namespace orbalin;

// Renders the settings dialog, filled with a café's typical values, to settings.png.
class GallerySettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsDialog() {
        // Load below reads from this home's registry and path.
        test::TempHome home;
        test::ScriptedPrompter prompter;

        // A banner picture for the preview.
        QImage banner(600, 80, QImage::Format_RGB32);
        {
            QPainter p(&banner);
            // Running from (0, 0) to (width, 0), the gradient varies only from left to right.
            QLinearGradient g(0, 0, banner.width(), 0);
            g.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
            g.setColorAt(1, QColor(0x4f, 0x9d, 0xd9));
            p.fillRect(banner.rect(), g);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPointSize(26);
            f.setBold(true);
            p.setFont(f);
            p.drawText(banner.rect(), Qt::AlignCenter, QStringLiteral("Net Corner Café"));
        }
        const QString logo = QDir(home.path()).filePath(QStringLiteral("banner.png"));
        // Saved before the dialog opens, so the file named by Logo exists when the dialog is
        // built.
        QVERIFY(banner.save(logo));

        // The third argument is an empty string.
        ServerSettings s = ServerSettings::Load(home.registry(), home.path(), QString());
        s.Logo = logo;
        s.IdleTime = 5;
        s.ReceiptPrinter = QStringLiteral("Counter Receipts");
        s.ReceiptHeading = QStringLiteral("Net Corner Café - thank you!");
        s.ServerName = QStringLiteral("FRONTDESK");
        s.EmailReportsTo = QStringLiteral("owner@netcorner.example");
        s.MailServer = QStringLiteral("mail.netcorner.example");
        s.MailFrom = QStringLiteral("till@netcorner.example");
        s.KioskURL = QStringLiteral("http://portal.netcorner.example/start?t=^TICKET^");
        s.KioskClearCookies = false;
        s.CentralServerIP = QStringLiteral("10.0.0.2");

        // The printer list includes the name set as ReceiptPrinter above.
        SettingsDialog dialog(s, home.registry(), prompter,
                            {QStringLiteral("Office Laser"), QStringLiteral("Counter Receipts")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* admin = dialog.findChild<QLineEdit*>(QStringLiteral("edtClientAdminPassword"));
        auto* confirm =
            dialog.findChild<QLineEdit*>(QStringLiteral("edtClientAdminPasswordConfirm"));
        // Both fields are checked before use, because findChild returns null when a name is not
        // found.
        QVERIFY(admin && confirm);
        // Both fields get the same text, so the pair match in the picture.
        admin->setText(QStringLiteral("secret"));
        confirm->setText(QStringLiteral("secret"));

        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
        const QString out = QStringLiteral(ORBALIN_GALLERY_DIR "/settings.png");
        QVERIFY(dialog.grab().save(out));
        // Ends the dialog without accepting it.
        dialog.reject();
    }
};

QTEST_MAIN(GallerySettings)
#include "gallery_settings.moc"
