#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <optional>

class QAction;
class QMenu;
class QRubberBand;

namespace orbalin {

class ClientRoster;
struct ClientEntry;

// The large-icon list of client PCs (`lstvDisplay`). It draws the roster, lets staff select
// icons with the mouse and, in edit mode, move them; commands it cannot carry out itself
// (add, delete, edit, auto arrange, the client status menu) are handed on through signals.
class ClientListView : public QWidget {
    Q_OBJECT
public:
    static inline const QString DragMimeType = QStringLiteral("application/x-orbalin-client");

    explicit ClientListView(ClientRoster& roster, QWidget* parent = nullptr);

    bool editMode() const { return m_editMode; }
    // What the empty list says a new user should do next; `port` is the TCP/IP port the PCs
    // connect to.
    static QString EmptyRosterHint(bool editMode, int port = 4999);
    // The port the empty list's hint names.
    void setPortHint(int port);
    void setEditMode(bool on);
    void setCentralServerMode(bool on);

    // The text under the name, if the entry shows one.
    static std::optional<QString> secondLine(const ClientEntry& r, bool centralServerMode);

    // The tooltip of item `index`: its name and IP address.
    QString ItemToolTip(int index) const;

    // Index of the item whose icon or caption covers `pos` (widget pixels), or -1.
    int itemAt(QPoint pos) const;
    // The area an item's drawing covers (icon top-left P, from P − 10 to P + 58 / P + 72).
    static QRect itemArea(QPoint p);

    // Gives every entry without a position a place in the default grid.
    void layoutUnplaced();

    // Drag and drop of one selected icon in edit mode, in the steps of the original list:
    // the press point is recorded by the mouse press; starting the drag puts the cursor
    // back on it and remembers where the icon's corner lies from it; a drop at `pos`
    // (widget pixels) moves the icon there and writes its position at once.
    void lstvDisplayStartDrag();
    bool lstvDisplayDragOver(const QObject* source) const;
    void lstvDisplayDragDrop(QPoint pos);
    QPoint DragOffset() const { return m_dragOffset; }

    QMenu* editMenu() const { return m_mnuEditMode; }
    // Enables "Edit Client" for exactly one selected client, "Delete Client" for any.
    void updateEditMenu();

Q_SIGNALS:
    void addClientRequested();
    void deleteClientRequested();
    void editClientRequested();
    void autoArrangeRequested();
    // Right-click outside edit mode with clients selected: the client status menu's place
    // and its caption (the client's name, or "<n> Clients").
    void statusMenuRequested(QPoint globalPos, const QString& caption);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void drawItem(class QPainter& p, int i, const QColor& background);
    int singleSelected() const;
    void runDrag();

    ClientRoster& m_roster;
    bool m_editMode = false;
    int m_port = 4999; // named by the empty list's hint
    bool m_centralServerMode = false;
    QPoint m_pressPoint; // screen pixels, last press of a button other than the right one
    int m_pressItem = -1;
    QPoint m_dragOffset; // icon top-left − press point, screen pixels
    QRubberBand* m_rubberBand = nullptr;
    QPoint m_rubberOrigin;

    QMenu* m_mnuEditMode = nullptr;
    QAction* m_mnuEditClient = nullptr;
    QAction* m_mnuDeleteClient = nullptr;
    QAction* m_mnuAddClient = nullptr;
    QAction* m_mnuAutoArrangeClients = nullptr;
};

} // namespace orbalin
