#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace orbalin {

// Writes Excel 5.0/95 workbooks (BIFF5 records in the "Book" stream of an OLE2 compound
// file). Every workbook it writes shows gridlines and row and column headings, recalculates
// its formulas when it is opened, prints portrait at 46 % from page 1 with the default
// margins, and uses Arial 10 as its default font. Cells can be given one of the named
// formats below; any other name gives the default cell format.
//
// Use: SetSheetNames, SetFileName, Open (first sheet), Write… / SetColumnWidth, NextSheet …,
// Close. Cells are kept in memory and the file is written by Close, in one piece: a
// workbook that is never closed leaves an existing file of the same name as it was.
//
// Texts are stored in the Windows-1252 code page (characters it lacks become "?") and cut
// to 255 characters. A sheet holds rows 0 … 16383 and columns 0 … 255; cells outside are
// left out and counted in DroppedCells().
class BiffWriter {
public:
    // The cell format names the writer knows.
    static const QStringList& FormatNames();

    static constexpr int kMaxRows = 16384;
    static constexpr int kMaxCols = 256;
    static constexpr int kMaxSheetName = 31;

    BiffWriter();
    ~BiffWriter();
    BiffWriter(const BiffWriter&) = delete;
    BiffWriter& operator=(const BiffWriter&) = delete;

    // The currency symbol of the currency formats (default: the system locale's).
    void SetCurrencySymbol(const QString& symbol) { m_currencySymbol = symbol; }

    void SetSheetNames(const QStringList& names) { m_sheetNames = names; }
    const QStringList& SheetNames() const { return m_sheetNames; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    QString FileName() const { return m_fileName; }

    // Checks the sheet names, creates the file and starts the first sheet. Throws
    // EOrbalinError with the reason when a name is empty, invalid or repeated, or when the
    // file cannot be created.
    void Open();
    bool IsOpen() const { return m_open; }
    // Finishes the current sheet and starts the next one of the list. Throws when there is
    // none.
    void NextSheet();
    int CurrentSheet() const { return m_current; }

    void WriteText(int col, int row, const QString& text, const QString& format);
    void WriteNumber(int col, int row, double value, const QString& format);
    // `formula` in spreadsheet syntax ("$D$4+$E$4", "Sum(B4:B9)"); `result` is stored as
    // its current value. Throws EOrbalinError for a formula it cannot encode.
    void WriteFormula(int col, int row, const QString& formula, double result,
                      const QString& format);
    // Width of the columns firstCol … lastCol in 1/256 of a character of the default font.
    void SetColumnWidth(int firstCol, int lastCol, int width, const QString& format);

    // Finishes the last sheet and writes the file. Throws EOrbalinError when the file cannot
    // be written; the file is then left as it was before Open.
    void Close();
    // Forgets the workbook without writing it.
    void Abandon();

    int DroppedCells() const { return m_dropped; }

    // The whole workbook stream ("Book") as Close writes it; for tests and benchmarks.
    QByteArray BookStream() const;

    // Text in the Windows-1252 code page; characters it lacks become `replacement`.
    static QByteArray ToCp1252(const QString& text, char replacement = '?');
    // Whether `name` can be a sheet name: 1 to 31 characters of Windows-1252, none of
    // : \ / ? * [ ], and not beginning or ending with an apostrophe.
    static bool IsValidSheetName(const QString& name);

private:
    struct ColumnInfo {
        int first, last, width, xf;
    };
    struct Sheet {
        std::map<std::pair<int, int>, QByteArray> cells; // (row, col) → cell record
        std::vector<ColumnInfo> columns;
    };

    int xfOf(const QString& format) const;
    bool inRange(int col, int row);
    Sheet& sheet();
    QByteArray globals(const std::vector<quint32>& sheetOffsets) const;
    QByteArray sheetStream(int index) const;

    QStringList m_sheetNames;
    QString m_fileName;
    QString m_currencySymbol;
    std::vector<Sheet> m_sheets;
    std::unique_ptr<QSaveFile> m_file;
    bool m_open = false;
    int m_current = -1;
    int m_dropped = 0;
};

} // namespace orbalin
