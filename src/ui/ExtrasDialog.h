#pragma once

#include "ExtrasCatalogue.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace orbalin {

class Prompter;
class DataStore;

// "Extras": the catalogue as a grid, one row per extra and one price column per charging
// profile, edited as a whole. Nothing reaches the tables until "Save"; the caller then writes
// catalogue() back.
class ExtrasDialog : public QDialog {
    Q_OBJECT
public:
    ExtrasDialog(const ExtrasCatalogue& catalogue, Prompter& prompter, QWidget* parent = nullptr);

    // Loads the catalogue, shows the window modally and, when it closes with "Save", writes
    // the edits back. True when they were saved.
    static bool Run(DataStore& db, Prompter& prompter, QWidget* parent);

    // The grid as it stands: rows in grid order with their IDs, and the deleted extras.
    ExtrasCatalogue catalogue() const;
    bool Changed() const { return m_changed; }
    QTableWidget* grid() const { return grdExtras; }
    int dataRows() const;

    // Handlers (public so that tests drive them as staff would).
    void grdExtrasSelectCell(int row, int column);
    void grdExtrasSetEditText(int row, int column);
    void addExtra();
    void editSelected();
    void deleteSelected();
    void moveUp();
    void moveDown();
    void SwapRows(int rowA, int rowB);
    void saveChanges();
    void cancelEdit();

    void reject() override; // Escape and the close box ask like "Cancel"

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fill(const ExtrasCatalogue& catalogue);
    void setRowCells(int row, const QStringList& cells, bool editable);
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    void refreshButtons();

    Prompter& m_prompter;
    QList<ExtrasProfileColumn> m_profiles;
    QStringList lstIDS;
    QList<int> lstDeletes;
    bool m_changed = false;
    bool m_filling = false;

    QTableWidget* grdExtras = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace orbalin
