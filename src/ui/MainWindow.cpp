/*
 * Builds the console's main window and keeps it in step with ConsoleCore. The window holds a
 * banner, a side panel for the side bar, the client list, three menus, a status bar of fixed
 * panels and a per-PC pop-up menu. The constructor connects the window to the core's signals for
 * clock, day, central link, edit mode and staff, and installs three hooks the core calls back; the
 * destructor clears them. AttachCommands must follow construction before the reports, the pop-up
 * menu or any command dialog can work. It stores the ConsoleCommands pointer, places the side bar
 * view and installs the hooks that open settings, staff, tickets, members, profiles and usage
 * reports. applyLevel and applyFileMenu then enable menus from the permissions; before commands
 * exist, the file menu falls back to the core's ExitAllowed.
 */
#include "MainWindow.h"

#include "AppIcon.h"
#include "CentralLinkIcons.h"
#include "ClientListView.h"
#include "ExtrasWindows.h"
#include "DataBackup.h"
#include "Registry.h"
#include "SideBarView.h"
#include "ConsoleCore.h"
#include "ConsoleAssembly.h"
#include "ConsoleCommands.h"
#include "AboutDialog.h"
#include "ChargingProfilesDialog.h"
#include "NewPasswordDialog.h"
#include "TicketsWindow.h"
#include "MembersWindow.h"
#include "ReceiptPrinter.h"
#include "HelpWindow.h"
#include "SettingsDialog.h"
#include "StaffDialog.h"
#include "StaffLoginDialog.h"
#include "UsageWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QInputDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace orbalin {

namespace {
// Width in pixels of the unpinned panel while the mouse is away, wide enough to still receive the
// Enter event that opens it again.
constexpr int kCollapsedSideWidth = 6;

// A drawing pin for the side panel's pin button.
QIcon pinIcon() {
    // The pixmap is cleared to transparent first, so only the needle, head and collar painted
    // below show on the button.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    p.drawLine(QPointF(8, 9), QPointF(8, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc0, 0x20, 0x20));
    p.drawRect(QRectF(5, 2, 6, 6));
    p.drawRoundedRect(QRectF(3, 7, 10, 3), 1, 1);
    return QIcon(pm);
}
} // namespace

// Lays out the banner above the body, then builds the menus and status bar before any connect,
// because the connections below target m_statusTime, m_pnlDay and m_btnExitEditMode, which
// buildSidePanel and buildStatusBar create.
MainWindow::MainWindow(ConsoleCore& console, QWidget* parent)
    : QMainWindow(parent), m_console(console) {
    setObjectName(QStringLiteral("frmOrbalinMain"));
    setWindowTitle(QStringLiteral("Orbalin Server"));
    setWindowIcon(AppIcon());
    // Kept so showSharedDocument and openWebsite can find the shared documents relative to the
    // executable.
    m_programFolder = QCoreApplication::applicationDirPath();

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Banner: the logo across the top, the (hidden) trace list on the right.
    m_pnlBanner = new QFrame(central);
    m_pnlBanner->setObjectName(QStringLiteral("pnlBanner"));
    // The banner never changes height with the window; LoadBanner scales each logo to this same
    // value.
    m_pnlBanner->setFixedHeight(BannerHeight);
    m_pnlBanner->setStyleSheet(
        QStringLiteral("#pnlBanner { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 #1d3557, stop:1 #457b9d); }"));
    auto* bannerRow = new QHBoxLayout(m_pnlBanner);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(0);
    m_imgBanner = new QLabel(m_pnlBanner);
    m_imgBanner->setObjectName(QStringLiteral("imgBanner"));
    m_imgBanner->setAttribute(Qt::WA_TranslucentBackground);
    m_imgBanner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The Ignored size policy keeps a wide logo pixmap from raising the window's minimum width;
    // the label clips the picture instead.
    m_imgBanner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    bannerRow->addWidget(m_imgBanner, 1);
    m_lstDebug = new QListWidget(m_pnlBanner);
    m_lstDebug->setObjectName(QStringLiteral("lstDebug"));
    // The fixed width stops the trace list from squeezing the logo when it is shown; it starts
    // hidden.
    m_lstDebug->setFixedWidth(467);
    m_lstDebug->hide();
    bannerRow->addWidget(m_lstDebug);
    outer->addWidget(m_pnlBanner);

    // Body: side panel and the client list, with the codes hint above the list while the
    // client codes are not set.
    auto* body = new QWidget(central);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    bodyRow->addWidget(buildSidePanel());
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // showSetupHints shows or hides this label according to the settings' CodesSet; it stays
    // hidden until applyLevel first runs.
    m_lblCodesHint = new QLabel(CodesHintText, body);
    m_lblCodesHint->setObjectName(QStringLiteral("lblCodesHint"));
    m_lblCodesHint->setWordWrap(true);
    m_lblCodesHint->setMargin(6);
    m_lblCodesHint->setStyleSheet(QStringLiteral(
        "#lblCodesHint { background: #fff4c2; color: #3a2e00; border-bottom: 1px solid #d8c36a; }"));
    m_lblCodesHint->hide();
    listColumn->addWidget(m_lblCodesHint);
    // The list view reads the core's roster directly, and its stretch factor gives it all the
    // height the hint label leaves.
    m_lstvDisplay = new ClientListView(m_console.roster(), body);
    listColumn->addWidget(m_lstvDisplay, 1);
    bodyRow->addLayout(listColumn, 1);
    outer->addWidget(body, 1);
    setCentralWidget(central);

    // Both builders must run before the connects below, which use the labels they create.
    buildMenus();
    buildStatusBar();

    // What the console shows.
    connect(&m_console, &ConsoleCore::timeCaptionChanged, m_statusTime, &QLabel::setText);
    connect(&m_console, &ConsoleCore::dayCaptionChanged, m_pnlDay, &QLabel::setText);
    connect(&m_console, &ConsoleCore::centralStatusChanged, this, &MainWindow::showCentralStatus);
    connect(&m_console, &ConsoleCore::editModeChanged, this, &MainWindow::applyEditMode);
    connect(&m_console, &ConsoleCore::staffChanged, this, &MainWindow::applyStaff);
    // showStaffStatus reads the countdown again itself, so the signal's arguments are not needed.
    connect(&m_console, &ConsoleCore::idleCountdownChanged, this, [this] { showStaffStatus(); });

    // What the user asks of it.
    connect(m_btnExitEditMode, &QPushButton::clicked, &m_console, &ConsoleCore::ExitEditMode);
    connect(m_lstvDisplay, &ClientListView::addClientRequested, &m_console, &ConsoleCore::AddClient);
    connect(m_lstvDisplay, &ClientListView::deleteClientRequested, &m_console,
            &ConsoleCore::DeleteClients);
    connect(m_lstvDisplay, &ClientListView::editClientRequested, &m_console, &ConsoleCore::EditClient);
    connect(m_lstvDisplay, &ClientListView::autoArrangeRequested, this,
            [this] { m_console.AutoArrange(m_lstvDisplay->width()); });
    // Re-emitted as the window's own signal; AttachCommands connects it to the pop-up menu, so
    // before that a request shows nothing.
    connect(m_lstvDisplay, &ClientListView::statusMenuRequested, this,
            &MainWindow::clientStatusMenuRequested);

    // Losing and regaining the focus pauses and restarts the staff idle time-out.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                const bool active = state == Qt::ApplicationActive;
                // Qt can report several states that are all "not active" in turn (Inactive, then
                // Hidden), so comparing with m_wasActive makes the core hear only real changes,
                // and Activated and Deactivated calls alternate.
                if (active == m_wasActive)
                    return;
                m_wasActive = active;
                if (active)
                    m_console.ApplicationActivated();
                else
                    m_console.ApplicationDeactivated();
            });
    // Seeded from the present state, so the first change signal is compared with what is true at
    // start-up rather than with the field's default.
    m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;

    // The core calls back into the window through these lambdas, which capture this; the
    // destructor resets all three so the core does not keep them past the window's life.
    m_console.hooks.loadBanner = [this](const QString& file) { return LoadBanner(file); };
    m_console.hooks.defaultPrinter = [] { return QPrinterInfo::defaultPrinterName(); };
    // True while any modal dialog or popup menu is open anywhere in the application.
    m_console.hooks.modalOpen = [] {
        return QApplication::activeModalWidget() != nullptr ||
               QApplication::activePopupWidget() != nullptr;
    };

    // The signals above fire only on later changes, so the starting state is applied by hand.
    // Commands are not attached yet, so applyStaff's file menu uses the core's ExitAllowed.
    applyEditMode(m_console.EditMode());
    applyStaff();
    resize(1024, 700);
}

MainWindow::~MainWindow() {
    m_console.hooks.loadBanner = nullptr;
    m_console.hooks.defaultPrinter = nullptr;
    m_console.hooks.modalOpen = nullptr;
}

// Created without a parent; the constructor's addWidget reparents it into the body row. The event
// filter lets eventFilter open and fold the panel on mouse enter and leave.
QFrame* MainWindow::buildSidePanel() {
    m_pnlSide = new QFrame;
    m_pnlSide->setObjectName(QStringLiteral("pnlSide"));
    m_pnlSide->setFixedWidth(SideWidth);
    m_pnlSide->setFrameShape(QFrame::StyledPanel);
    m_pnlSide->installEventFilter(this);
    auto* outer = new QVBoxLayout(m_pnlSide);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Everything visible sits in this child, so setSidePanelOpen can hide it and leave only the
    // empty frame as a strip.
    m_sideContent = new QWidget(m_pnlSide);
    auto* column = new QVBoxLayout(m_sideContent);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    auto* dayRow = new QHBoxLayout;
    dayRow->setSpacing(2);
    m_pnlDay = new QLabel(m_sideContent);
    m_pnlDay->setObjectName(QStringLiteral("pnlDay"));
    QFont bold = m_pnlDay->font();
    bold.setBold(true);
    m_pnlDay->setFont(bold);
    m_pnlDay->setFrameShape(QFrame::Panel);
    m_pnlDay->setFrameShadow(QFrame::Sunken);
    m_pnlDay->setMinimumHeight(22);
    dayRow->addWidget(m_pnlDay, 1);
    m_btnLockPanel = new QToolButton(m_sideContent);
    m_btnLockPanel->setObjectName(QStringLiteral("btnLockPanel"));
    m_btnLockPanel->setCheckable(true);
    // Starts pinned, so the panel is open and eventFilter ignores hovering until the user unpins
    // it.
    m_btnLockPanel->setChecked(true);
    m_btnLockPanel->setIcon(pinIcon());
    m_btnLockPanel->setAutoRaise(true);
    m_btnLockPanel->setToolTip(QStringLiteral("Pin the side panel"));
    // Only pinning needs action here, reopening a folded panel; after unpinning, the panel stays
    // open until the mouse next leaves it.
    connect(m_btnLockPanel, &QToolButton::toggled, this, [this](bool pinned) {
        if (pinned)
            setSidePanelOpen(true);
    });
    dayRow->addWidget(m_btnLockPanel);
    column->addLayout(dayRow);

    m_btnExitEditMode = new QPushButton(QStringLiteral("Exit Edit Mode"), m_sideContent);
    m_btnExitEditMode->setObjectName(QStringLiteral("btnExitEditMode"));
    m_btnExitEditMode->hide();
    column->addWidget(m_btnExitEditMode);

    // The side bar's groups and buttons are built here at start-up.
    m_menuBar = new QWidget(m_sideContent);
    m_menuBar->setObjectName(QStringLiteral("MenuBar"));
    m_menuBar->setLayout(new QVBoxLayout);
    m_menuBar->layout()->setContentsMargins(0, 0, 0, 0);
    m_menuBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_menuBar, 1);

    outer->addWidget(m_sideContent);
    return m_pnlSide;
}

void MainWindow::buildMenus() {
    // Each action gets an object name so applyHelpMenu, applyFileMenu and AttachCommands can find
    // it with findChild instead of keeping a member for it.
    auto action = [this](QMenu* menu, const char* name, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    m_mnuFile = menuBar()->addMenu(QStringLiteral("&File")); // Alt+F
    m_mnuFile->setObjectName(QStringLiteral("mnuFile"));
    QAction* backUp = action(m_mnuFile, "mnuBackUpData", QStringLiteral("Back Up Data"));
    backUp->setStatusTip(QStringLiteral("Copy the data to a dated file in the backups folder"));
    // Stays disabled until applyFileMenu finds the settings permission.
    backUp->setEnabled(false);
    connect(backUp, &QAction::triggered, this, &MainWindow::backUpData);
    m_mnuFile->addSeparator();
    QAction* exit = action(m_mnuFile, "mnuExit", QStringLiteral("E&xit"));
    exit->setStatusTip(QStringLiteral("Exit the Orbalin Server software"));
    // Goes through close(), so closeEvent still asks the core whether the window may close.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Their commands and availability come with the staff permissions and the reports.
    m_mnuReports = menuBar()->addMenu(QStringLiteral("&Reports"));
    m_mnuReports->setObjectName(QStringLiteral("mnuReports"));
    action(m_mnuReports, "mnuClientActivity", QStringLiteral("&Client Activity"));
    action(m_mnuReports, "mnuSystemActivity", QStringLiteral("&System Activity"));
    action(m_mnuReports, "mnuSendDailyReport", QStringLiteral("Send Immediate &Daily Report"));
    action(m_mnuReports, "mnuDailyReportPastDay", QStringLiteral("Daily Report for a &Past Day\u2026"))
        ->setStatusTip(QStringLiteral("Make and mail the daily report of an earlier day"));
    // The whole menu is disabled until applyLevel sets it from MainMenuState::Reports; its items
    // get their slots in AttachCommands.
    m_mnuReports->setEnabled(false);

    m_mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    m_mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    QAction* help = action(m_mnuHelp, "mnuOrbalinHelp", QStringLiteral("Orbalin &Help"));
    help->setStatusTip(QStringLiteral("Launch the Help for Orbalin"));
    // The guide is there before anybody logs in (the first start points to it).
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // The application-wide context lets F1 work while another of the program's windows, such as
    // the help window itself, has the focus.
    help->setShortcutContext(Qt::ApplicationShortcut);
    connect(help, &QAction::triggered, this, &MainWindow::showHelp);
    QAction* web = action(m_mnuHelp, "mnuOrbalinWebsite", QStringLiteral("Orbalin &Website"));
    web->setStatusTip(QStringLiteral("About Orbalin: the version and where the user guide is"));
    connect(web, &QAction::triggered, this, &MainWindow::openWebsite);
    m_mnuHelp->addSeparator();
    QAction* about = action(m_mnuHelp, "mnuAbout", QStringLiteral("&About ..."));
    about->setStatusTip(QStringLiteral("Orbalin Server version %1: version and product information")
                            .arg(QStringLiteral(ORBALIN_VERSION)));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    // Starts with only the guide enabled, before anyone has logged in.
    applyHelpMenu(false);
}

// findChild searches recursively from the window, so it reaches the actions the help menu owns.
void MainWindow::applyHelpMenu(bool permitted) {
    // "Orbalin Help" is always there; the rest of the menu needs the help permission.
    for (const char* name : {"mnuOrbalinWebsite", "mnuAbout"})
        findChild<QAction*>(QLatin1String(name))->setEnabled(permitted);
}

void MainWindow::buildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("pnlStatusBar"));
    bar->setSizeGripEnabled(false);
    // Each panel is a fixed-width sunken label appended to the bar, so the order of the calls
    // below is their order from left to right.
    auto panel = [bar](const char* name, int width, Qt::Alignment align) {
        auto* l = new QLabel(bar);
        l->setObjectName(QLatin1String(name));
        l->setFixedWidth(width);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        bar->addWidget(l);
        return l;
    };
    m_statusTime = panel("pnlStatusTime", 100, Qt::AlignHCenter);
    // Who is logged in; a menu's hint takes its place only while the pointer is on the item.
    m_statusHint = panel("pnlStatusHint", 350, Qt::AlignLeft);
    // Right-aligned text, leaving room on its left for the link picture that showCentralStatus
    // places.
    m_statusCentral = panel("pnlStatusCentral", 500, Qt::AlignRight);
    // The link panel's picture sits at its left edge, inside the panel's frame.
    m_imgStatusCentral = new QLabel(m_statusCentral);
    m_imgStatusCentral->setObjectName(QStringLiteral("imgStatusCentral"));
    // A child of the panel label rather than part of a layout, so it is placed by hand;
    // showCentralStatus moves it next to the text.
    m_imgStatusCentral->setGeometry(4, 2, 16, 16);
    m_imgStatusCentral->hide();
    // A daily report whose mail failed: shown until a mail of it goes.
    m_statusMail = new QLabel(bar);
    m_statusMail->setObjectName(QStringLiteral("pnlStatusMail"));
    m_statusMail->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_statusMail->hide();
    // Stretch factor 1 lets the mail notice take whatever width the fixed panels leave.
    bar->addWidget(m_statusMail, 1);
    setStatusBar(bar);
}

// The picture is chosen by comparing with one exact status text; any other non-empty text gets the
// other picture, and an empty text hides it.
void MainWindow::showCentralStatus(const QString& text) {
    m_statusCentral->setText(text);
    m_imgStatusCentral->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        m_imgStatusCentral->setPixmap(
            CentralLinkIcon(text == QLatin1String("Connected to Central Server")));
    // Just left of the right-aligned text, centred in the panel's height.
    const int textWidth = m_statusCentral->fontMetrics().horizontalAdvance(text);
    const int right = m_statusCentral->contentsRect().right() - m_statusCentral->margin();
    m_imgStatusCentral->move(qMax(2, right - textWidth - 4 - 16),
                             qMax(0, (m_statusCentral->height() - 16) / 2));
}

// Returns false and leaves the current banner when the file cannot be read as an image.
// Auto-transform applies the image's stored orientation before it is scaled to the banner height,
// the width following the aspect ratio.
bool MainWindow::LoadBanner(const QString& file) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    m_imgBanner->setPixmap(
        QPixmap::fromImage(image.scaledToHeight(BannerHeight, Qt::SmoothTransformation)));
    return true;
}

// A minimized window comes back maximized, not at its earlier size; raise and activateWindow then
// bring it above the other windows.
void MainWindow::BringToFront() {
    if (isMinimized())
        showMaximized();
    show();
    raise();
    activateWindow();
}

// In edit mode the list can be edited, the exit button shows and the whole side bar is disabled,
// so its commands cannot be run until edit mode ends.
void MainWindow::applyEditMode(bool on) {
    m_lstvDisplay->setEditMode(on);
    m_btnExitEditMode->setVisible(on);
    m_menuBar->setEnabled(!on);
}

// Runs on each staff change and once from the constructor; the list is also told whether the core
// is in central server mode.
void MainWindow::applyStaff() {
    applyFileMenu();
    m_lstvDisplay->setCentralServerMode(m_console.CentralServerMode());
}

// --- commands -----------------------------------------------------------------------------

void MainWindow::AttachCommands(ConsoleCommands& commands) {
    // Stored first, because buildClientPopup connects to it and every hook and lambda below
    // dereferences it.
    m_commands = &commands;

    // The side bar takes the place prepared for it.
    m_menuBar->setObjectName(QStringLiteral("pnlMenuBar"));
    m_sideBarView = new SideBarView(commands.sideBar(), m_menuBar);
    m_menuBar->layout()->addWidget(m_sideBarView);
    connect(m_sideBarView, &SideBarView::itemClicked, &commands,
            &ConsoleCommands::runMenuItem);
    connect(&commands.sideBar(), &SideBar::hintChanged, m_sideBarView, &QWidget::setToolTip);
    connect(&commands.sideBar(), &SideBar::groupsChanged, this, &MainWindow::fitSidePanel);
    fitSidePanel();

    // findChild from the window reaches the report actions inside m_mnuReports.
    auto find = [this](const char* name) { return findChild<QAction*>(QLatin1String(name)); };
    connect(find("mnuClientActivity"), &QAction::triggered, &commands,
            &ConsoleCommands::showClientActivity);
    connect(find("mnuSystemActivity"), &QAction::triggered, &commands,
            &ConsoleCommands::showSystemActivity);
    connect(find("mnuSendDailyReport"), &QAction::triggered, &commands,
            &ConsoleCommands::makeDailyReportNow);
    connect(find("mnuDailyReportPastDay"), &QAction::triggered, &commands,
            &ConsoleCommands::makePastDayReport);
    // Availability is checked each time the menu opens, so it follows the current permissions
    // without a signal for each change.
    connect(m_mnuReports, &QMenu::aboutToShow, this, [this, find] {
        find("mnuClientActivity")->setEnabled(m_commands->ClientActivityEnabled());
        find("mnuSystemActivity")->setEnabled(m_commands->SystemActivityEnabled());
    });

    // Built only now, because its items connect directly to m_commands, which is null before this
    // call.
    buildClientPopup();
    connect(this, &MainWindow::clientStatusMenuRequested, this,
            [this](QPoint pos, const QString& caption) {
                m_mnuClientPopup->setTitle(caption);
                if (mnuClientPopupPopup())
                    m_mnuClientPopup->exec(pos);
            });

    // Each staff level change re-runs all the permission-dependent enabling in applyLevel.
    connect(&commands, &ConsoleCommands::levelChanged, this, &MainWindow::applyLevel);
    // What became of the last mail: in the trace list and as the status bar's tip.
    connect(&commands.assembly(), &ConsoleAssembly::mailOutcome, this, [this](const QString& t) {
        m_lstDebug->addItem(t);
        statusBar()->setToolTip(t);
        // After the report has noted the outcome (it hears of the mail on another signal).
        QTimer::singleShot(0, this, [this] { showMailFailures(); });
    });
    showMailFailures(); // failures of an earlier run are still to be mailed
    // Another program holding the data store: one notice when it is found locked, one when
    // it is free again. Neither waits for an answer (the event loop keeps serving the PCs),
    // and the second takes the place of the first.
    connect(&commands.assembly(), &ConsoleAssembly::storeNotice, this,
            [this](bool locked, const QString& text) {
                m_lstDebug->addItem(text);
                // Closing the earlier notice deletes it through WA_DeleteOnClose, so only one
                // notice is on screen at a time.
                if (m_storeBox)
                    m_storeBox->close();
                auto* box = new QMessageBox(locked ? QMessageBox::Warning : QMessageBox::Information,
                                            locked ? QStringLiteral("Warning") : QStringLiteral("Message"),
                                            text, QMessageBox::Ok, this);
                box->setObjectName(QStringLiteral("dlgStoreNotice"));
                // Non-modal and opened with show(), not exec(), so the handler returns at once.
                box->setModal(false);
                box->setAttribute(Qt::WA_DeleteOnClose);
                m_storeBox = box;
                box->show();
            });
    // The hooks are in place before applyLevel enables the menus whose items call them.
    installCommandHooks();
    applyLevel();
}

// Shows the failure reason for the first day in MailFailures' list and counts the others: three
// days give "Daily report of <day> not mailed: <reason> (and 2 more)". An empty list hides the
// notice.
void MainWindow::showMailFailures() {
    DailyReport& report = m_commands->assembly().dailyReport();
    const QStringList days = report.MailFailures();
    if (days.isEmpty()) {
        m_statusMail->hide();
        return;
    }
    const QString newest = QStringLiteral("Daily report of %1 not mailed: %2")
                               .arg(DailyReport::DateText(days.first()), report.MailFailure(days.first()));
    m_statusMail->setText(days.size() == 1 ? newest
                                           : newest + QStringLiteral(" (and %1 more)").arg(days.size() - 1));
    // The tip repeats the text, so it can still be read when the panel cuts it off.
    m_statusMail->setToolTip(m_statusMail->text());
    m_statusMail->show();
}

// Each hook is a lambda the commands call to ask the user something or to open a dialog; most of
// them capture this and the assembly reference taken here.
void MainWindow::installCommandHooks() {
    CommandHooks& h = m_commands->hooks;
    ConsoleAssembly& a = m_commands->assembly();
    h.askPassword = [this] {
        // The name being logged in is passed to the dialog; without commands it gets an empty
        // string.
        return StaffLoginDialog::Ask(this, m_commands ? m_commands->LoggingIn() : QString());
    };
    // Returns the index in days of the chosen entry, or nullopt when the dialog is cancelled: with
    // days {A, B, C} and B chosen, the result is 1. The list cannot be edited and preselects the
    // first entry, so indexOf looks up one of the entries.
    h.choosePastDay = [this](const QStringList& days) -> std::optional<int> {
        bool ok = false;
        const QString day = QInputDialog::getItem(this, QStringLiteral("Daily Report for a Past Day"),
                                                  QStringLiteral("Day to report:"), days, 0, false, &ok);
        if (!ok)
            return std::nullopt;
        return int(days.indexOf(day));
    };
    h.askNewPassword = [this](const QString& name) { return NewPasswordDialog::Ask(name, this); };
    // The dialog's hooks stop and restart the idle log-out around it. After settings are applied,
    // the assembly is told, the setup hints are refreshed and a non-empty logo is loaded into the
    // banner again.
    h.openSettings = [this, &a] {
        SettingsDialogHooks sh;
        sh.stopIdleTimer = [this] { m_console.Idle(false); };
        sh.restartIdleTimer = [this] { m_console.Idle(true); };
        sh.settingsApplied = [this, &a] {
            a.SettingsApplied();
            showSetupHints();
            if (!m_console.settings().Logo.isEmpty())
                LoadBanner(m_console.settings().Logo);
        };
        sh.chargingProfiles = [&a] { return ChargingProfileChoices(a.databases()); };
        SettingsDialog::RunSettingsDialog(m_console.settings(), m_console.registry(),
                                        m_console.prompter(), QPrinterInfo::availablePrinterNames(),
                                        this, sh);
    };
    h.openStaffEditor = [this, &a] {
        // A modal editor over the staff table; exec blocks until it closes.
        StaffDialog editor(a.databases().tblStaff, m_console.prompter(), this);
        editor.exec();
    };
    h.openTickets = [this, &a] {
        // The staff name is read through a lambda, so each ticket action gets the name at the
        // moment it runs.
        TicketAdminEnv env{a.databases(), a.activityLog(), m_console.prompter(),
                           [this] { return m_console.StaffName(); }, {}};
        TicketsWindow kiosk(env, this);
        kiosk.SetPrefix(m_console.settings().TicketPrefix);
        kiosk.exec();
    };
    h.openMembers = [this, &a] {
        // No member data for staff without the permission, whoever asks for the window.
        if (!m_commands->permissions().has(Permission::Members))
            return;
        // The console's own accounts: they also count the wrong passwords typed at the PCs,
        // which an unlock clears.
        MemberAccountsBook book(a.members());
        const ServerSettings& s = m_console.settings();
        MembersWindowEnv env{book, m_console.prompter(), m_console.clock(),
                             ChargingProfileChoices(a.databases()), s.MemberProfile,
                             [this] { return m_console.StaffName(); }, {}, {}, s.ReceiptHeading};
        // Member payments are written under the server's own IP and ID constants, because they are
        // made at the console and not at a PC.
        env.writeLog = [&a](int type, const QString& staff, Currency amount,
                            const QString& reason, const QString& member) {
            a.activityLog().WriteLog(type, ActivityLog::kServerIP, ActivityLog::kServerID, staff,
                                     0, amount, reason, member);
        };
        env.printReceipt = [this](const TopUpReceiptText& receipt) {
            // The receipt printer is made on the first print and owned by m_ownReceipts; a printer
            // already set in m_receipts is used instead.
            if (!m_receipts) {
                m_ownReceipts = std::make_unique<ReceiptPrinter>(m_console.prompter());
                m_receipts = m_ownReceipts.get();
            }
            m_receipts->Print(m_console.settings().ReceiptPrinter, receipt);
        };
        // exec blocks until the window closes, so book and the other locals of this lambda last as
        // long as the window.
        MembersWindow members(std::move(env), this);
        members.exec();
    };
    h.openChargingProfiles = [this, &a] {
        ChargingProfilesDialog editor(a.databases(), m_console.prompter(), this);
        editor.exec();
    };
    // Created once with the window as parent, and shared by every usage report the hook runs.
    auto* usageReader = new UsageReader(this); // the report's rows are read off this thread
    // index picks the usage report to run; the Idle callback lets the report pause and restart the
    // log-out while it works.
    h.usageReport = [this, &a, usageReader](int index) {
        // The console's clock is only read by the report.
        UsageReportEnv env{a.databases(),
                           a.databases().tblLogFile.tableName(),
                           m_console.prompter(),
                           const_cast<Clock&>(m_console.clock()),
                           this,
                           [this](bool on) { m_console.Idle(on); },
                           *usageReader};
        UsageReport(env, m_console.roster(), index);
    };
    // Parented to the window, which owns it and deletes it with itself.
    new ExtrasWindows(*m_commands, this); // "Extras", "Order Extras" and the PCs' orders
}

// The items get object names so mnuClientPopupPopup can find and fill them each time the menu
// opens; the information items start with no text.
void MainWindow::buildClientPopup() {
    m_mnuClientPopup = new QMenu(this);
    m_mnuClientPopup->setObjectName(QStringLiteral("mnuClientPopup"));
    QMenu* m = m_mnuClientPopup;
    auto item = [m](const char* name, const QString& text) {
        QAction* a = m->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    auto separator = [m](const char* name) {
        m->addSeparator()->setObjectName(QLatin1String(name));
    };
    // A pop-up menu shows no title: the PC it is for heads it as a disabled item.
    QAction* title = item("mnuClientName", QString());
    title->setEnabled(false);
    separator("mnuClientNameLine");
    QAction* status = item("mnuStatus", QString());
    // The status item is bold so it stands apart from the detail lines below it.
    QFont bold = status->font();
    bold.setBold(true);
    status->setFont(bold);
    separator("mnuStatusLine");
    for (const char* name : {"mnuMins", "mnuCost", "mnuProfile", "mnuStaff", "mnuLastUnlockTime"})
        item(name, QString());
    separator("mnuInfoLine");
    connect(item("mnuOrderExtras", QStringLiteral("Order Extras")), &QAction::triggered, m_commands,
            &ConsoleCommands::orderExtras);
    separator("mnuOrderLine");
    QAction* kiosk = item("mnuKioskMode", QStringLiteral("Kiosk Mode"));
    // Checkable so the item can show the PC's kiosk state, which is set from ClientMenuState
    // before each opening.
    kiosk->setCheckable(true);
    connect(kiosk, &QAction::triggered, m_commands, &ConsoleCommands::toggleKioskMode);
    separator("mnuKioskLine");
    connect(item("mnuEndSession", QStringLiteral("End Session")), &QAction::triggered, m_commands,
            &ConsoleCommands::endSelectedSession);
    connect(item("mnuCloseClient", QStringLiteral("Close Client")), &QAction::triggered, m_commands,
            &ConsoleCommands::closeClient);
    connect(item("mnuRebootClient", QStringLiteral("Reboot Client")), &QAction::triggered,
            m_commands, &ConsoleCommands::rebootClient);
    connect(item("mnuShutdownClient", QStringLiteral("Shutdown Client")), &QAction::triggered,
            m_commands, &ConsoleCommands::shutDownClient);
    connect(item("mnuShowTaskman", QStringLiteral("Show Taskmanager")), &QAction::triggered,
            m_commands, &ConsoleCommands::showTaskManager);
    connect(item("mnuSendMessage", ConsoleCommands::SendMessageCaption), &QAction::triggered,
            m_commands, &ConsoleCommands::sendMessageIfAllowed);
    // This separator and the reset item below are shown only when ErrorVisible is set.
    separator("mnuErrorLine");
    connect(item("mnuErrorReset", QStringLiteral("Reset Error Status")), &QAction::triggered,
            m_commands, &ConsoleCommands::resetError);
}

// Fills the pop-up from the commands' current ClientMenuState and returns false, so that no menu
// opens, when there is none.
bool MainWindow::mnuClientPopupPopup() {
    const std::optional<ClientMenuState> state = m_commands->ClientMenu();
    if (!state)
        return false;
    auto act = [this](const char* name) {
        return m_mnuClientPopup->findChild<QAction*>(QLatin1String(name));
    };
    act("mnuClientName")->setText(state->Title);
    act("mnuStatus")->setText(state->Status);
    const char* lines[] = {"mnuMins", "mnuCost", "mnuProfile", "mnuStaff", "mnuLastUnlockTime"};
    // The five detail items follow this order of names and Lines' indices 0 to 4; like the status
    // item and the separators, they are enabled by StatusEnabled.
    for (int i = 0; i < 5; ++i) {
        act(lines[i])->setText(state->Lines[size_t(i)]);
        act(lines[i])->setEnabled(state->StatusEnabled);
    }
    for (const char* name :
         {"mnuStatus", "mnuStatusLine", "mnuInfoLine", "mnuOrderLine", "mnuKioskLine"})
        act(name)->setEnabled(state->StatusEnabled);
    act("mnuOrderExtras")->setEnabled(state->OrderExtras);
    act("mnuKioskMode")->setEnabled(state->KioskMode);
    act("mnuKioskMode")->setChecked(state->KioskChecked);
    act("mnuEndSession")->setEnabled(state->EndSession);
    act("mnuCloseClient")->setEnabled(state->CloseClient);
    act("mnuRebootClient")->setEnabled(state->RebootClient);
    act("mnuShutdownClient")->setEnabled(state->ShutdownClient);
    act("mnuSendMessage")->setEnabled(state->SendMessage);
    act("mnuShowTaskman")->setEnabled(state->ShowTaskman);
    // The error items are hidden, not just disabled, when they do not apply.
    act("mnuErrorLine")->setVisible(state->ErrorVisible);
    act("mnuErrorReset")->setVisible(state->ErrorVisible);
    return true;
}

void MainWindow::applyFileMenu() {
    // Closing needs the exit permission; the "File" menu shows whether it is held. Backing up
    // needs the settings permission, and opens the menu for it alone.
    const bool exit = m_commands ? m_commands->mainMenu().File : m_console.ExitAllowed();
    const bool backUp =
        m_commands && m_commands->permissions().has(Permission::ServerSettings);
    findChild<QAction*>(QStringLiteral("mnuExit"))->setEnabled(exit);
    findChild<QAction*>(QStringLiteral("mnuBackUpData"))->setEnabled(backUp);
    m_mnuFile->setEnabled(exit || backUp);
}

// Needs m_commands; it runs from AttachCommands and on each levelChanged.
void MainWindow::applyLevel() {
    const MainMenuState menu = m_commands->mainMenu();
    applyFileMenu();
    m_mnuReports->setEnabled(menu.Reports);
    applyHelpMenu(menu.Help);
    // The list is usable only with somebody logged in; it turns the button face colour
    // while it is not.
    const bool on = m_commands->ClientListEnabled();
    // Only the Disabled colour group is changed, so an enabled list keeps its normal colours.
    QPalette pal = m_lstvDisplay->palette();
    const QPalette app = QApplication::palette();
    pal.setColor(QPalette::Disabled, QPalette::Base, app.color(QPalette::Active, QPalette::Button));
    pal.setColor(QPalette::Disabled, QPalette::Window,
                 app.color(QPalette::Active, QPalette::Button));
    m_lstvDisplay->setPalette(pal);
    m_lstvDisplay->setEnabled(on);
    showStaffStatus();
    showSetupHints();
}

// Runs from applyLevel and after settings are applied; the list also gets the TCP port for its own
// hint.
void MainWindow::showSetupHints() {
    const ServerSettings& s = m_console.settings();
    m_lblCodesHint->setVisible(!s.CodesSet());
    m_lstvDisplay->setPortHint(s.TcpPort);
}

// A negative IdleSecondsLeft means no countdown, and the plain status text shows. With nobody
// logged in the text stays empty, but m_idleWarning still follows the countdown. Example: 12
// seconds left gives "<name>: idle log-out in 12 s.".
void MainWindow::showStaffStatus() {
    QString text = m_commands ? m_commands->StaffStatusText() : QString();
    const int left = m_console.IdleSecondsLeft();
    // The warning replaces " Logged In." so that a long name still fits the panel.
    if (left >= 0 && !text.isEmpty())
        text = m_console.StaffName() + QStringLiteral(": idle log-out in %1 s.").arg(left);
    m_staffText = text;
    m_idleWarning = left >= 0;
    showHintPanel();
}

// The menu hint takes precedence while there is one; otherwise the staff text shows, in the
// warning style only during the idle countdown.
void MainWindow::showHintPanel() {
    const bool hint = !m_menuHint.isEmpty();
    m_statusHint->setText(hint ? m_menuHint : m_staffText);
    // The idle warning stands out from the name.
    m_statusHint->setStyleSheet(!hint && m_idleWarning
                                    ? QStringLiteral("color: #b00000; font-weight: bold;")
                                    : QString());
}

// Does nothing before commands are attached. The DataBackup object is made once and reused.
// BackUpData gets the permissions, so it can refuse, together with the database file, registry,
// program folder and current time.
void MainWindow::backUpData() {
    if (!m_commands)
        return;
    if (!m_backup)
        m_backup = new DataBackup(this);
    BackupHooks hooks;
    // While the copy runs: a progress window that does not hold up the console (PCs,
    // ticks and clicks go on) and cannot be cancelled (the copy is taken in one go).
    hooks.busy = [this](bool running, const QString& text) {
        // busy(false) closes the dialog, which then deletes itself; when no dialog is open,
        // nothing happens.
        if (!running) {
            if (m_backupProgress)
                m_backupProgress->close();
            return;
        }
        // A range of 0 to 0 shows a busy bar until the first progress signal sets a maximum; the
        // empty cancel text means the dialog has no cancel button.
        auto* dlg = new QProgressDialog(text, QString(), 0, 0, this);
        dlg->setObjectName(QStringLiteral("dlgBackupProgress"));
        dlg->setWindowTitle(QStringLiteral("Back Up Data"));
        dlg->setWindowModality(Qt::NonModal);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // The dialog shows at once, and with auto-close and auto-reset off it stays at full until
        // busy(false) closes it.
        dlg->setMinimumDuration(0);
        dlg->setAutoClose(false);
        dlg->setAutoReset(false);
        connect(m_backup, &DataBackup::progress, dlg, [dlg](qint64 written, qint64 total) {
            // Whole kilobytes keep the figures within the bar's int range.
            dlg->setMaximum(int(qMax<qint64>(1, total / 1024)));
            dlg->setValue(int(qMin(written, total) / 1024));
        });
        m_backupProgress = dlg;
        dlg->show();
    };
    // Opens the backup folder in the desktop's file manager.
    hooks.openFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    ConsoleAssembly& a = m_commands->assembly();
    BackUpData(m_commands->permissions(), *m_backup, a.databases().DatabaseFile(),
               m_console.registry(), m_console.appFolder(), m_console.clock().now(),
               m_console.prompter(), hooks);
}

// Only direct children are searched; showSharedDocument parents every help window it makes to this
// window.
HelpWindow* MainWindow::helpWindow() const {
    return findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
}

// Reads the whole file as UTF-8 Markdown. When it is missing or cannot be opened, the message
// gives the path where it was expected, with native separators.
void MainWindow::showSharedDocument(const QString& name, const QString& title) {
    const QString file = HelpWindow::FindSharedFile(m_programFolder, name);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        const QString wanted = QDir::cleanPath(m_programFolder + QStringLiteral("/../share/orbalin/") + name);
        m_console.prompter().message(
            QStringLiteral("Error"),
            QStringLiteral("The help file %1 was not found.").arg(QDir::toNativeSeparators(wanted)),
            MsgIcon::Warning);
        return;
    }
    // One help window: asking again brings it forward with the document asked for.
    if (HelpWindow* old = helpWindow()) {
        if (old->windowTitle() == title) {
            old->show();
            old->raise();
            old->activateWindow();
            return;
        }
        // A different document replaces the open one. Detaching the old window from its parent at
        // once means helpWindow finds only the new one, even before the old window is freed.
        old->close();
        old->setParent(nullptr);
    }
    // The title is what tells the two documents apart on the next request.
    auto* help = new HelpWindow(QString::fromUtf8(f.readAll()), title, this);
    help->show();
}

void MainWindow::showHelp() {
    // The guide opens under the default caption, so asking for it again brings an open guide
    // forward.
    showSharedDocument(HelpWindow::GuideFileName, HelpWindow::kCaption);
}

// No web site of its own: the item shows the About page with the version and where the user
// guide is.
void MainWindow::openWebsite() {
    // The idle log-out stops while the modal dialog is open and restarts afterwards. The guide
    // path is passed even when the file is missing, as the place it would be.
    m_console.Idle(false);
    QString guide = HelpWindow::FindSharedFile(m_programFolder, HelpWindow::GuideFileName);
    if (guide.isEmpty())
        guide = QDir::cleanPath(m_programFolder + QStringLiteral("/../share/orbalin/") +
                                HelpWindow::GuideFileName);
    AboutDialog about(this, guide);
    about.exec();
    m_console.Idle(true);
}

void MainWindow::showAbout() {
    // The same idle handling as openWebsite, but with no guide path.
    m_console.Idle(false);
    AboutDialog about(this);
    about.exec();
    m_console.Idle(true);
}

void MainWindow::fitSidePanel() {
    // As wide as the panel is meant to be, or wider when a group title needs it.
    const int frame = 2 * m_pnlSide->frameWidth() + 4; // the panel's frame and its margins
    m_sideWidth = std::clamp(m_sideBarView->TitleWidth() + frame, int(SideWidth), 3 * SideWidth);
    // A folded panel keeps its strip width; the new width applies when setSidePanelOpen next opens
    // it.
    if (m_sideContent->isVisibleTo(m_pnlSide))
        m_pnlSide->setFixedWidth(m_sideWidth);
}

void MainWindow::setSidePanelOpen(bool open) {
    m_sideContent->setVisible(open);
    m_pnlSide->setFixedWidth(open ? m_sideWidth : kCollapsedSideWidth);
}

// The core decides whether the window may close; the placement is saved only when the close is
// accepted.
void MainWindow::closeEvent(QCloseEvent* e) {
    if (m_console.canClose()) {
        SavePlacement();
        e->accept();
    } else {
        e->ignore();
    }
}

bool MainWindow::RestorePlacement() {
    // False when nothing is stored, when the stored value is 4096 bytes or more, or when
    // restoreGeometry rejects it.
    const std::optional<QByteArray> kept =
        m_console.registry().readBinary(RegRoot::CurrentUser, PlacementKey, PlacementValue);
    // Qt checks the bytes and keeps the window on a screen that is there now.
    return kept && kept->size() < 4096 && restoreGeometry(*kept);
}

// Written on each accepted close and read back by RestorePlacement under the same key and value
// name.
void MainWindow::SavePlacement() {
    m_console.registry().writeBinary(RegRoot::CurrentUser, PlacementKey, PlacementValue,
                                     saveGeometry());
}

bool MainWindow::event(QEvent* e) {
    // Menu hints go to their own status panel instead of covering all three.
    if (e->type() == QEvent::StatusTip) {
        // An empty tip (the pointer left the item, the menu closed) brings the member back.
        m_menuHint = static_cast<QStatusTipEvent*>(e)->tip();
        showHintPanel();
        // Returning true marks the event as handled, so the base class does not also show the tip
        // in the status bar's message area.
        return true;
    }
    return QMainWindow::event(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    // An unpinned side panel folds to a strip and opens while the mouse is over it.
    if (watched == m_pnlSide && m_btnLockPanel && !m_btnLockPanel->isChecked()) {
        if (e->type() == QEvent::Enter)
            setSidePanelOpen(true);
        else if (e->type() == QEvent::Leave)
            setSidePanelOpen(false);
    }
    return QMainWindow::eventFilter(watched, e);
}

} // namespace orbalin
