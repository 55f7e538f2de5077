/*
 * Shows the server's settings in an editable form and writes them back when OK is pressed. The
 * constructor builds the widgets, lists the installed printers, then `SetSettings` turns the
 * stored settings into a `SettingsForm` that `setForm` spreads over the widgets; `form` gathers
 * them back into a `SettingsForm`. `accept` checks that form with `CheckSettingsForm`, and on a
 * failure focuses the field whose object name the check reports, so the names given by `Named`
 * must match those the check uses. `RunSettingsDialog` wraps one modal run: it pauses the idle
 * timer, loads the charging profiles, calls the caller's hooks and warns when central-server
 * settings changed.
 */
#include "SettingsDialog.h"

#include "BranchLink.h"

#include <QHostAddress>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <exception>

namespace orbalin {

namespace {

// Masks password fields with "*" whatever the platform's own mask character is.
class AsteriskMaskStyle : public QProxyStyle {
public:
    // Only the password-character hint is answered here, always with '*'; every other hint goes to
    // the wrapped style, so fields given this style look as usual apart from their mask.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The object name is how `accept` finds a field again through `findChild`, so it must be the name
// `CheckSettingsForm` reports for that field.
template <typename W> W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// A `maxLength` of 0 or less leaves the line edit's own default limit in place.
QLineEdit* Edit(const char* name, int maxLength = 0) {
    auto* e = Named(new QLineEdit, name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QCheckBox* Check(const char* name, const QString& text) {
    return Named(new QCheckBox(text), name);
}

// Built from the formats the installed image plugins can read: formats "png" and "jpg" give
// "Pictures (*.png *.jpg);;All files (*)".
QString PictureFilter() {
    QStringList patterns;
    const auto formats = QImageReader::supportedImageFormats();
    for (const QByteArray& f : formats)
        patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    return QStringLiteral("Pictures (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

QString CannotLoadText(const QString& file) {
    return QStringLiteral("Cannot load ") + file + QStringLiteral(" format not recognised.");
}

} // namespace

// `buildUi` must run first because both following lines use its widgets, and the printers must be
// listed before `SetSettings` so that `setForm` can match the stored printer against them.
SettingsDialog::SettingsDialog(ServerSettings& settings, Registry& registry, Prompter& prompter,
                           const QStringList& printers, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_registry(registry), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    buildUi();
    cboReceiptPrinter->addItems(printers);
    SetSettings();
}

void SettingsDialog::buildUi() {
    // Parented to the dialog because `setStyle` does not take ownership of the style; the style
    // then lives as long as the code fields that use it.
    auto* maskStyle = new AsteriskMaskStyle;
    maskStyle->setParent(this);

    imgLogo = Named(new QLabel, "imgLogo");
    imgLogo->setFixedHeight(90);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setFrameShape(QFrame::StyledPanel);
    imgLogo->setBackgroundRole(QPalette::Base);
    imgLogo->setAutoFillBackground(true);

    // Server Settings
    edtLogo = Edit("edtLogo");
    edtLogo->setReadOnly(true);
    btnSelectLogo = Named(new QPushButton(QStringLiteral(". . .")), "btnSelectLogo");
    // Not auto-default, so Enter pressed while this button has focus still goes to OK.
    btnSelectLogo->setAutoDefault(false);
    // Just wide enough for its dots plus 20 pixels of padding.
    btnSelectLogo->setFixedWidth(
        btnSelectLogo->fontMetrics().horizontalAdvance(QStringLiteral(". . .")) + 20);
    connect(btnSelectLogo, &QPushButton::clicked, this, &SettingsDialog::selectLogo);
    auto* logoRow = new QHBoxLayout;
    logoRow->addWidget(edtLogo, 1);
    logoRow->addWidget(btnSelectLogo);

    edtIdleTimeout = Edit("edtIdleTimeout");
    edtIdleTimeout->setFixedWidth(50);
    auto* idleRow = new QHBoxLayout;
    idleRow->addWidget(edtIdleTimeout);
    idleRow->addWidget(new QLabel(QStringLiteral("Minutes")));
    idleRow->addStretch(1);

    edtTCPPort = Edit("edtTCPPort");
    edtTCPPort->setFixedWidth(70);
    chkEnableSoundOnError =
        Check("chkEnableSoundOnError", QStringLiteral("Enable Sound on Client Critical Error"));
    chkCharge1Min = Check("chkCharge1Min", QStringLiteral("Charge for Time Less than 1 Minute."));
    cboReceiptPrinter = Named(new QComboBox, "cboReceiptPrinter");
    cboReceiptPrinter->setEditable(false);
    edtHeading = Edit("edtHeading", 200);
    chkPopupClose =
        Check("chkPopupClose",
              QStringLiteral("Require Money Taken to be ticked before popup can close."));

    // Each item carries a profile ID as its data, 0 for "(none)"; `form` returns that data.
    cboMemberProfile = Named(new QComboBox, "cboMemberProfile");
    cboMemberProfile->setEditable(false);
    cboMemberProfile->setToolTip(
        QStringLiteral("The charging profile members' sessions are priced by, unless a member's "
                       "account names another. Members cannot log in until one is chosen."));

    auto* server = new QGroupBox(QStringLiteral("Server Settings"));
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow(QStringLiteral("Logo :"), logoRow);
    serverForm->addRow(QStringLiteral("Idle Timeout :"), idleRow);
    serverForm->addRow(QStringLiteral("TCP/IP Port :"), edtTCPPort);
    serverForm->addRow(chkEnableSoundOnError);
    serverForm->addRow(chkCharge1Min);
    serverForm->addRow(QStringLiteral("Receipt Printer :"), cboReceiptPrinter);
    serverForm->addRow(QStringLiteral("Receipt Heading :"), edtHeading);
    serverForm->addRow(chkPopupClose);
    serverForm->addRow(QStringLiteral("Member Profile :"), cboMemberProfile);

    // Reporting
    edtServerName = Edit("edtServerName", 20);
    connect(edtServerName, &QLineEdit::textEdited, this, &SettingsDialog::serverNameEdited);
    edtEmailReportsTo = Edit("edtEmailReportsTo", 255);
    edtMailServer = Edit("edtMailServer", 200);
    edtMailFrom = Edit("edtMailFrom", 200);
    auto* reporting = new QGroupBox(QStringLiteral("Reporting"));
    auto* reportingForm = new QFormLayout(reporting);
    reportingForm->addRow(QStringLiteral("Server Name :"), edtServerName);
    reportingForm->addRow(QStringLiteral("Email Daily Reports To :"), edtEmailReportsTo);
    reportingForm->addRow(QStringLiteral("Mail Server :"), edtMailServer);
    reportingForm->addRow(QStringLiteral("Mail From :"), edtMailFrom);

    // Remote Configuration. The stored codes cannot be shown, so the fields start empty
    // and stay empty to keep a code.
    auto code = [&](const char* name) {
        QLineEdit* e = Edit(name, 10);
        e->setEchoMode(QLineEdit::Password);
        e->setStyle(maskStyle);
        e->setFixedWidth(110);
        return e;
    };
    edtClientAdminPassword = code("edtClientAdminPassword");
    edtClientAdminPasswordConfirm = code("edtClientAdminPasswordConfirm");
    edtClientUnlockPassword = code("edtClientUnlockPassword");
    edtClientUnlockPasswordConfirm = code("edtClientUnlockPasswordConfirm");
    auto* remote = new QGroupBox(QStringLiteral("Remote Configuration"));
    auto* remoteForm = new QFormLayout(remote);
    // The codes are typed at a PC's lock screen; the user guide uses the same names.
    remoteForm->addRow(QStringLiteral("Client Administration Code :"), edtClientAdminPassword);
    remoteForm->addRow(QStringLiteral("Confirm :"), edtClientAdminPasswordConfirm);
    remoteForm->addRow(QStringLiteral("Client Unlock Code :"), edtClientUnlockPassword);
    remoteForm->addRow(QStringLiteral("Confirm :"), edtClientUnlockPasswordConfirm);
    lblCodesNote = Named(new QLabel(CodesNoteText), "lblCodesNote");
    lblCodesNote->setWordWrap(true);
    lblCodesNote->setMaximumWidth(330);
    remoteForm->addRow(lblCodesNote);

    // Kiosk Mode Settings
    chkKioskBanners =
        Check("chkKioskBanners", QStringLiteral("Show Banner Adverts for Kiosk Mode"));
    chkKioskCloseApps = Check("chkKioskCloseApps", QStringLiteral("Close Applications"));
    chkKioskClearURLs = Check("chkKioskClearURLs", QStringLiteral("Clear URLs"));
    chkKioskClearHistory = Check("chkKioskClearHistory", QStringLiteral("Clear History"));
    chkKioskClearCookies = Check("chkKioskClearCookies", QStringLiteral("Clear Cookies"));
    chkKioskDisableWarning =
        Check("chkKioskDisableWarning", QStringLiteral("Disable Time Warning"));
    edtKioskURL = Edit("edtKioskURL", 250);
    auto* kiosk = new QGroupBox(QStringLiteral("Kiosk Mode Settings"));
    auto* kioskForm = new QFormLayout(kiosk);
    kioskForm->addRow(chkKioskBanners);
    auto* cleanup = new QHBoxLayout;
    auto* cleanupLeft = new QVBoxLayout;
    cleanupLeft->addWidget(chkKioskCloseApps);
    cleanupLeft->addWidget(chkKioskClearURLs);
    auto* cleanupRight = new QVBoxLayout;
    cleanupRight->addWidget(chkKioskClearHistory);
    cleanupRight->addWidget(chkKioskClearCookies);
    cleanup->addLayout(cleanupLeft);
    cleanup->addLayout(cleanupRight);
    cleanup->addStretch(1);
    kioskForm->addRow(cleanup);
    kioskForm->addRow(chkKioskDisableWarning);
    kioskForm->addRow(QStringLiteral("Launch URL :"), edtKioskURL);

    // Central Server Settings
    edtCentralServer = Edit("edtCentralServer", 20);
    chkCentralServer =
        Check("chkCentralServer", QStringLiteral("Make this server the Central Server"));
    auto* central = new QGroupBox(QStringLiteral("Central Server Settings"));
    auto* centralForm = new QFormLayout(central);
    centralForm->addRow(QStringLiteral("Connect to Central Server :"), edtCentralServer);
    // The branch's key of the encrypted link; the stored key is a digest and never shown.
    edtCentralServerKey = Edit("edtCentralServerKey", 40);
    edtCentralServerKey->setEchoMode(QLineEdit::Password);
    edtCentralServerKey->setPlaceholderText(
        m_settings.CentralServerKey.isEmpty() ? QStringLiteral("(none: plain link)")
                                              : QStringLiteral("(set: type a new key to replace it)"));
    centralForm->addRow(QStringLiteral("Central Server Key :"), edtCentralServerKey);
    centralForm->addRow(chkCentralServer);
    chkSecureBranchLink = Check("chkSecureBranchLink",
                                QStringLiteral("Branches must use the encrypted link"));
    lblSecureBranchLink = Named(new QLabel, "lblSecureBranchLink");
    lblSecureBranchLink->setWordWrap(true);
    centralForm->addRow(chkSecureBranchLink);
    centralForm->addRow(lblSecureBranchLink);
    edtBranchAddress = Edit("edtBranchAddress", 15);
    btnMakeBranchKey = Named(new QPushButton(QStringLiteral("Make Branch Key...")), "btnMakeBranchKey");
    auto* branchRow = new QHBoxLayout;
    branchRow->addWidget(edtBranchAddress, 1);
    branchRow->addWidget(btnMakeBranchKey);
    centralForm->addRow(QStringLiteral("Branch address :"), branchRow);
    // Both boxes feed `showBranchLinkState`, which sets the note from one and the enabled state
    // from the other.
    connect(chkSecureBranchLink, &QCheckBox::toggled, this, [this] { showBranchLinkState(); });
    connect(chkCentralServer, &QCheckBox::toggled, this, [this] { showBranchLinkState(); });
    connect(btnMakeBranchKey, &QPushButton::clicked, this, [this] { makeBranchKey(); });

    // addRow(text, field) makes the label the field's buddy.
    const auto forms = {serverForm, reportingForm, remoteForm, kioskForm, centralForm};
    for (QFormLayout* form : forms) {
        // Fields grow with the form, except those given a fixed width above (idle timeout, port,
        // codes).
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    btnOK = Named(new QPushButton(QStringLiteral("OK")), "btnOK");
    btnOK->setDefault(true);
    btnCancel = Named(new QPushButton(QStringLiteral("Cancel")), "btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &SettingsDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* left = new QVBoxLayout;
    left->addWidget(server);
    left->addWidget(reporting);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(remote);
    right->addWidget(kiosk);
    right->addWidget(central);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    auto* top = new QVBoxLayout(this);
    top->addWidget(imgLogo);
    top->addLayout(columns);
    top->addLayout(buttons);
    // The dialog is held at its layout's size hint and cannot be resized by the user.
    top->setSizeConstraint(QLayout::SetFixedSize); // fixed size
}

// Reloads the widgets from the settings as they are stored now, discarding edits not yet applied.
void SettingsDialog::SetSettings() {
    setForm(FromSettings(m_settings));
}

void SettingsDialog::setForm(const SettingsForm& f) {
    m_logoFile = f.Logo;
    edtLogo->setText(f.Logo);
    edtLogo->setToolTip(f.Logo);
    // A missing or unreadable file also gives a null image, which `showLogo` shows as an empty
    // label.
    m_logoImage = f.Logo.isEmpty() ? QImage() : QImage(f.Logo);
    showLogo();
    edtIdleTimeout->setText(f.IdleTimeout);
    edtTCPPort->setText(f.TcpPort);
    chkEnableSoundOnError->setChecked(f.EnableSoundOnError);
    chkCharge1Min->setChecked(f.Charge1Min);
    // Printer names match case-insensitively: a stored "receipt" selects an installed "Receipt".
    int printer = -1;
    for (int i = 0; i < cboReceiptPrinter->count(); ++i) {
        if (cboReceiptPrinter->itemText(i).compare(f.ReceiptPrinter, Qt::CaseInsensitive) == 0) {
            printer = i;
            break;
        }
    }
    // With no match the index is -1, so no printer shows as chosen, and the stored name is kept in
    // `m_unlistedPrinter` for `form` to return until the user picks a listed printer.
    cboReceiptPrinter->setCurrentIndex(printer);
    m_unlistedPrinter = printer < 0 ? f.ReceiptPrinter : QString();
    edtHeading->setText(f.Heading);
    chkPopupClose->setChecked(f.PopupClose);
    // Profiles may not have been loaded yet at this point; a stored ID missing from the list still
    // gets its own item in `fillMemberProfiles`, and `setMemberProfiles` keeps it when the list
    // arrives.
    fillMemberProfiles(f.MemberProfile);
    edtServerName->setText(f.ServerName);
    edtEmailReportsTo->setText(f.EmailReportsTo);
    edtMailServer->setText(f.MailServer);
    edtMailFrom->setText(f.MailFrom);
    edtClientAdminPassword->setText(f.AdminCode);
    edtClientAdminPasswordConfirm->setText(f.AdminConfirm);
    edtClientUnlockPassword->setText(f.UnlockCode);
    edtClientUnlockPasswordConfirm->setText(f.UnlockConfirm);
    // An empty field keeps the code: say whether there is one to keep.
    const QString kept = QStringLiteral("(unchanged)"), none = QStringLiteral("(not set)");
    for (QLineEdit* e : {edtClientAdminPassword, edtClientAdminPasswordConfirm})
        e->setPlaceholderText(f.AdminCodeSet ? kept : none);
    for (QLineEdit* e : {edtClientUnlockPassword, edtClientUnlockPasswordConfirm})
        e->setPlaceholderText(f.UnlockCodeSet ? kept : none);
    chkKioskBanners->setChecked(f.KioskBanners);
    chkKioskCloseApps->setChecked(f.KioskCloseApps);
    chkKioskClearURLs->setChecked(f.KioskClearURLs);
    chkKioskClearHistory->setChecked(f.KioskClearHistory);
    chkKioskClearCookies->setChecked(f.KioskClearCookies);
    chkKioskDisableWarning->setChecked(f.KioskDisableWarning);
    edtKioskURL->setText(f.KioskURL);
    edtCentralServer->setText(f.CentralServerIP);
    chkCentralServer->setChecked(f.CentralServer);
    chkSecureBranchLink->setChecked(f.SecureBranchLink);
    edtCentralServerKey->setText(f.CentralServerKey);
    // Called explicitly because `setChecked` emits `toggled` only when the state changes, so an
    // unchanged box would leave the note and enabled states unset.
    showBranchLinkState();
}

void SettingsDialog::setMemberProfiles(const QList<ProfileChoice>& profiles) {
    // Reads the chosen ID before the refill clears the box, so the choice survives a new profile
    // list.
    const qint32 chosen = cboMemberProfile->currentData().toInt();
    m_profiles = profiles;
    fillMemberProfiles(chosen);
}

void SettingsDialog::fillMemberProfiles(qint32 chosen) {
    cboMemberProfile->clear();
    // "(none)" always comes first with ID 0, so a stored 0 always finds it.
    cboMemberProfile->addItem(QStringLiteral("(none)"), 0);
    for (const ProfileChoice& p : m_profiles)
        cboMemberProfile->addItem(p.Name, p.ID);
    // A stored ID not in the list, say 7, is appended with the name `ProfileChoiceName` gives it,
    // so the box never falls back to index -1 and `form` still returns 7.
    int at = cboMemberProfile->findData(chosen);
    if (at < 0) {
        cboMemberProfile->addItem(ProfileChoiceName(m_profiles, chosen), chosen);
        at = cboMemberProfile->count() - 1;
    }
    cboMemberProfile->setCurrentIndex(at);
}

// The note follows the encrypted-link box alone; the link controls are enabled only while this
// server is the central server.
void SettingsDialog::showBranchLinkState() {
    const bool on = chkSecureBranchLink->isChecked();
    lblSecureBranchLink->setText(
        on ? QStringLiteral("On: a branch with a key must prove it over the encrypted link; its "
                            "plain connections are refused.")
           : QStringLiteral("Off: branches connect without encryption and are known only by "
                            "their address, as consoles that cannot use the encrypted link need."));
    const bool central = chkCentralServer->isChecked();
    chkSecureBranchLink->setEnabled(central);
    edtBranchAddress->setEnabled(central);
    btnMakeBranchKey->setEnabled(central);
}

void SettingsDialog::makeBranchKey() {
    // Trimmed so stray spaces around a typed address do not fail the parse.
    const QString address = edtBranchAddress->text().trimmed();
    QHostAddress parsed;
    // Only an IPv4 address is taken: a host name or an IPv6 address is refused with a warning and
    // focus goes back to the field.
    if (!parsed.setAddress(address) || parsed.protocol() != QAbstractSocket::IPv4Protocol) {
        m_prompter.message(QStringLiteral("Error"),
                           QStringLiteral("Type the branch's address as its PC entry has it."),
                           MsgIcon::Warning);
        edtBranchAddress->setFocus();
        return;
    }
    // The key is made for the address in the parsed form from `toString`, not the typed text, and
    // is shown once in the message below.
    const QString secret = BranchLink::Keys(m_registry).Make(parsed.toString());
    m_prompter.message(QStringLiteral("Branch Key"),
                       QStringLiteral("The key of the branch at %1 is:\n\n%2\n\nType it into that "
                                      "branch's settings (Central Server Key). It is shown only "
                                      "now; a new key replaces it.")
                           .arg(parsed.toString(), secret),
                       MsgIcon::Information);
}

// Mirrors `setForm`, field by field, so that a form read straight after `setForm` gives back the
// same values.
SettingsForm SettingsDialog::form() const {
    SettingsForm f;
    // Taken from `m_logoFile`, which only a successful `selectLogo` or `setForm` changes, not from
    // the read-only edit.
    f.Logo = m_logoFile;
    f.IdleTimeout = edtIdleTimeout->text();
    f.TcpPort = edtTCPPort->text();
    f.EnableSoundOnError = chkEnableSoundOnError->isChecked();
    f.Charge1Min = chkCharge1Min->isChecked();
    // A stored printer that is not installed just now is kept until another is chosen.
    f.ReceiptPrinter = cboReceiptPrinter->currentIndex() >= 0 ? cboReceiptPrinter->currentText()
                                                              : m_unlistedPrinter;
    f.Heading = edtHeading->text();
    f.PopupClose = chkPopupClose->isChecked();
    // Gives 0 when "(none)" is chosen.
    f.MemberProfile = cboMemberProfile->currentData().toInt();
    f.ServerName = edtServerName->text();
    f.EmailReportsTo = edtEmailReportsTo->text();
    f.MailServer = edtMailServer->text();
    f.MailFrom = edtMailFrom->text();
    f.AdminCode = edtClientAdminPassword->text();
    f.AdminConfirm = edtClientAdminPasswordConfirm->text();
    f.UnlockCode = edtClientUnlockPassword->text();
    f.UnlockConfirm = edtClientUnlockPasswordConfirm->text();
    f.KioskBanners = chkKioskBanners->isChecked();
    f.KioskCloseApps = chkKioskCloseApps->isChecked();
    f.KioskClearURLs = chkKioskClearURLs->isChecked();
    f.KioskClearHistory = chkKioskClearHistory->isChecked();
    f.KioskClearCookies = chkKioskClearCookies->isChecked();
    f.KioskDisableWarning = chkKioskDisableWarning->isChecked();
    f.KioskURL = edtKioskURL->text();
    f.CentralServerIP = edtCentralServer->text();
    f.CentralServer = chkCentralServer->isChecked();
    f.SecureBranchLink = chkSecureBranchLink->isChecked();
    f.CentralServerKey = edtCentralServerKey->text();
    return f;
}

// With no image the label is cleared. Otherwise the image is only ever scaled down to fit, keeping
// its aspect ratio: 400×300 into a room of 300×88 becomes 117×88, while a smaller image is shown
// at its own size.
void SettingsDialog::showLogo() {
    if (m_logoImage.isNull()) {
        imgLogo->clear();
        return;
    }
    // Before the first layout the contents rectangle can be empty, so the label's whole size is
    // used instead.
    const QSize room = imgLogo->contentsRect().size().isEmpty()
                           ? QSize(imgLogo->width(), imgLogo->height())
                           : imgLogo->contentsRect().size();
    QPixmap pixmap = QPixmap::fromImage(m_logoImage);
    if (pixmap.width() > room.width() || pixmap.height() > room.height())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    imgLogo->setPixmap(pixmap);
}

void SettingsDialog::selectLogo() {
    // An empty file name means the user cancelled and nothing changes.
    const QString file = m_prompter.openFile(QStringLiteral("Select Logo Image"), PictureFilter());
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    // Applies any orientation stored in the image file, so rotated photos show upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        m_prompter.message(QStringLiteral("Error"), CannotLoadText(file), MsgIcon::Warning);
        showLogo(); // the previous logo and file name stay
        return;
    }
    m_logoImage = image;
    m_logoFile = file;
    edtLogo->setText(file);
    edtLogo->setToolTip(file);
    showLogo();
}

// Warns only on the first edit of the server name in each showing; `showEvent` clears the flag.
void SettingsDialog::serverNameEdited() {
    if (m_serverNameWarned)
        return;
    m_serverNameWarned = true;
    m_prompter.message(
        QStringLiteral("Warning"),
        QStringLiteral("Changing the Server Name will result in new log files being generated "
                       "when the server software is restarted.\nData may get split between log "
                       "files and an inacurate end of day report may be generated if sessions "
                       "are currently in use."),
        MsgIcon::Warning);
}

void SettingsDialog::accept() {
    const SettingsForm f = form();
    // On a failed check the reported field is focused and, when it is a line edit, its text is
    // selected so the user can retype it at once.
    if (const auto failure = CheckSettingsForm(f)) {
        m_prompter.message(QStringLiteral("Error"), failure->message, MsgIcon::Warning);
        if (auto* field = findChild<QWidget*>(failure->field)) {
            field->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(field))
                edit->selectAll();
        }
        return;
    }
    try {
        // Validation has passed here; only a thrown exception from writing keeps the dialog open.
        ApplySettingsForm(f, m_settings, m_registry);
    } catch (const std::exception& e) {
        // Nothing was written (the write is one transaction); the dialog stays open.
        m_prompter.message(QStringLiteral("Error"), QString::fromUtf8(e.what()), MsgIcon::Error);
        return;
    }
    QDialog::accept();
}

// The flag is reset so the server-name warning appears again in this showing, and the logo is
// redrawn now that the label has its real size. The dialog is then centred on the available area
// of the screen it is on.
void SettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_serverNameWarned = false;
    showLogo();
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// Runs the dialog once and returns whether the settings were applied. The idle timer is stopped
// before and restarted afterwards whether the dialog was accepted or cancelled.
bool SettingsDialog::RunSettingsDialog(ServerSettings& settings, Registry& registry,
                                     Prompter& prompter, const QStringList& printers,
                                     QWidget* parent, const SettingsDialogHooks& hooks) {
    if (hooks.stopIdleTimer)
        hooks.stopIdleTimer();
    // Copied before the dialog can change `settings`, so that central-server changes can be
    // detected afterwards.
    const ServerSettings before = settings;
    bool applied = false;
    {
        SettingsDialog dialog(settings, registry, prompter, printers, parent);
        if (hooks.chargingProfiles)
            dialog.setMemberProfiles(hooks.chargingProfiles());
        applied = dialog.exec() == QDialog::Accepted;
    }
    // `settingsApplied` runs only when OK succeeded, never after Cancel.
    if (applied && hooks.settingsApplied)
        hooks.settingsApplied();
    if (applied && CentralSettingsChanged(before, settings))
        prompter.message(QStringLiteral("Message"),
                         QStringLiteral("Changes to Central Server Settings will take effect on "
                                        "restart."),
                         MsgIcon::Warning);
    if (hooks.restartIdleTimer)
        hooks.restartIdleTimer();
    return applied;
}

} // namespace orbalin
