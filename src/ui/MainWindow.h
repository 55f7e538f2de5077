#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace orbalin {

class DataBackup;
class ReceiptPrinter;

class ClientListView;
class SideBarView;
class ConsoleCore;
class ConsoleCommands;

// The console's main window: banner, side panel with the day and the side bar, the client
// icon list, the status bar and the main menu. It shows what the console holds and hands
// the user's actions to it; the rules live in ConsoleCore.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int BannerHeight = 72;
    static constexpr int SideWidth = 120;

    // Fills the console's window hooks (banner logo, default printer); call before Startup.
    explicit MainWindow(ConsoleCore& console, QWidget* parent = nullptr);
    ~MainWindow() override;

    ConsoleCore& console() { return m_console; }
    ClientListView* lstvDisplay() const { return m_lstvDisplay; }
    // The strip above the PCs that asks for the client codes while they are not set.
    QLabel* lblCodesHint() const { return m_lblCodesHint; }
    static inline const QString CodesHintText = QStringLiteral(
        "The PCs accept no code yet: set the Client Administration Code and the Client Unlock "
        "Code in \"Server Settings\" (under \"== Administration ==\"). Until then a code typed "
        "at a PC is refused and the customer is asked to come to the counter.");
    // The area the side bar's groups are built in.
    QWidget* MenuBar() const { return m_menuBar; }

    // Loads the banner picture; false when the file cannot be read as a picture.
    bool LoadBanner(const QString& file);
    // Brings the window to the front (a second start asked for it).
    void BringToFront();
    // The console's receipt printer, shared with the summary windows so that the printer
    // chosen last stays chosen; the Members window prints top-up receipts with it.
    void setReceiptPrinter(ReceiptPrinter* printer) { m_receipts = printer; }

    // Puts the console's commands behind the side bar, the main menu and the client status
    // menu, and opens the windows they ask for. Call before Startup.
    void AttachCommands(ConsoleCommands& commands);
    ConsoleCommands* commands() const { return m_commands; }
    SideBarView* sideBarView() const { return m_sideBarView; }
    QMenu* mnuClientPopup() const { return m_mnuClientPopup; }
    // Fills the client status menu for the selected PCs; false when none is selected.
    bool mnuClientPopupPopup();

    // Main menu commands.
    void backUpData();
    void showHelp();
    void openWebsite();
    void showAbout();
    // The folder of the program file, below which the guide and the README are found
    // (<folder>/../share/orbalin); tests point it elsewhere.
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }
    // The open help window, if any.
    class HelpWindow* helpWindow() const;

    // The window's size and position as the user left them (kept in the registry); false
    // when none was kept, so that the caller can choose the first size.
    bool RestorePlacement();
    void SavePlacement();
    static inline const QString PlacementKey = QStringLiteral("\\Software\\Orbalin\\Console");
    static inline const QString PlacementValue = QStringLiteral("Window Placement");

Q_SIGNALS:
    // Right-click on selected clients outside edit mode: the client status menu.
    void clientStatusMenuRequested(QPoint globalPos, const QString& caption);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildMenus();
    void buildStatusBar();
    void applyHelpMenu(bool permitted);
    // The member logged in, with the idle log-out warning in its last seconds.
    void showStaffStatus();
    // The hint panel: the menu's hint while there is one, else the member.
    void showHintPanel();
    QFrame* buildSidePanel();
    void applyEditMode(bool on);
    void applyStaff();
    void setSidePanelOpen(bool open);
    void applyLevel();
    void buildClientPopup();
    void installCommandHooks();
    void showMailFailures();
    void applyFileMenu();
    // The first-start hints that follow the settings: the codes strip, the port in the empty
    // list's hint.
    void showSetupHints();
    void fitSidePanel();
    void showSharedDocument(const QString& name, const QString& title);
    // The central server link panel: its text and the matching picture.
    void showCentralStatus(const QString& text);

    ConsoleCore& m_console;
    QFrame* m_pnlBanner = nullptr;
    QLabel* m_imgBanner = nullptr;
    QListWidget* m_lstDebug = nullptr;
    QFrame* m_pnlSide = nullptr;
    QWidget* m_sideContent = nullptr;
    QLabel* m_pnlDay = nullptr;
    QToolButton* m_btnLockPanel = nullptr;
    QPushButton* m_btnExitEditMode = nullptr;
    QWidget* m_menuBar = nullptr;
    ClientListView* m_lstvDisplay = nullptr;
    QLabel* m_lblCodesHint = nullptr;
    QLabel* m_statusTime = nullptr;
    QLabel* m_statusHint = nullptr;
    QString m_staffText; // "<member> Logged In." and the idle warning
    QString m_menuHint;  // the hint of the menu item under the pointer
    bool m_idleWarning = false;
    QLabel* m_statusCentral = nullptr;
    QLabel* m_statusMail = nullptr;
    QLabel* m_imgStatusCentral = nullptr;
    QMenu* m_mnuFile = nullptr;
    QMenu* m_mnuReports = nullptr;
    QMenu* m_mnuHelp = nullptr;
    bool m_wasActive = false;
    ConsoleCommands* m_commands = nullptr;
    SideBarView* m_sideBarView = nullptr;
    QMenu* m_mnuClientPopup = nullptr;
    QString m_programFolder;
    int m_sideWidth = SideWidth;
    QPointer<QWidget> m_storeBox; // the data store notice on screen
    DataBackup* m_backup = nullptr;         // "Back Up Data", made on first use
    ReceiptPrinter* m_receipts = nullptr;
    std::unique_ptr<ReceiptPrinter> m_ownReceipts; // when none was handed over
    QPointer<QWidget> m_backupProgress;     // shown while a backup runs
};

} // namespace orbalin
