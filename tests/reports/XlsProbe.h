/*
 * Runs a Python helper script on a written workbook so it is read by python3-xlrd or by gnumeric's
 * ssconvert, and turns the script's JSON output into Qt JSON objects the tests query. ProbeMissing
 * tells a test whether it must skip, and keeps the answer for each mode. Probe runs the script and
 * turns a timeout or unparsable output into an object holding an "error" key. SheetNamed and
 * SheetNames pick sheets out of the book's "sheets" array, and CellLines flattens a sheet's
 * "cells" map into sorted lines that can be compared whole.
 */
#pragma once

// Runs the independent spreadsheet readers (python3-xlrd, gnumeric's ssconvert) on a
// workbook through xls_probe.py and hands back what they saw.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace orbalin::test {

inline const QString kSystemPython = QStringLiteral("/usr/bin/python3");

// Why the reader `mode` ("xlrd" or "gnumeric") cannot run here; empty when it can.
inline QString ProbeMissing(const QString& mode) {
    // Static, so each mode is checked once per test process; an empty answer, meaning the reader
    // can run, is cached too.
    static QHash<QString, QString> cache;
    if (cache.contains(mode))
        return cache[mode];
    QString why;
    // The python check comes first for every mode; after it, any mode other than "xlrd" is judged
    // only by whether ssconvert is on the PATH.
    if (!QFile::exists(kSystemPython)) {
        why = QStringLiteral("%1 is not installed").arg(kSystemPython);
    } else if (mode == QLatin1String("xlrd")) {
        QProcess p;
        p.start(kSystemPython, {QStringLiteral("-c"), QStringLiteral("import xlrd")});
        // A start that fails never finishes, and an import that raises exits nonzero, so both
        // count as missing; the check waits at most 30 s.
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            why = QStringLiteral("python3-xlrd is not installed (apt-get install python3-xlrd)");
    } else if (QStandardPaths::findExecutable(QStringLiteral("ssconvert")).isEmpty()) {
        why = QStringLiteral("gnumeric's ssconvert is not installed (apt-get install gnumeric)");
    }
    cache.insert(mode, why);
    return why;
}

// What the reader saw, or {"error": …}.
inline QJsonObject Probe(const QString& mode, const QString& file) {
    QProcess p;
    p.start(kSystemPython, {QStringLiteral(ORBALIN_REPORTS_TEST_DIR "/xls_probe.py"), mode, file});
    // Callers treat any object that holds "error" as a failed read, so a reader still running
    // after two minutes is reported that way.
    if (!p.waitForFinished(120000))
        return {{QStringLiteral("error"), QStringLiteral("the reader did not finish")}};
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    // Output that is not a single JSON object, such as a traceback, is replaced by the script's
    // stderr text.
    if (!doc.isObject())
        return {{QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError())}};
    return doc.object();
}

// The first sheet whose name matches exactly wins; a missing sheet gives an empty object, so later
// lookups yield empty values instead of failing.
inline QJsonObject SheetNamed(const QJsonObject& book, const QString& name) {
    for (const QJsonValue& s : book.value(QStringLiteral("sheets")).toArray())
        if (s.toObject().value(QStringLiteral("name")).toString() == name)
            return s.toObject();
    return {};
}

inline QStringList SheetNames(const QJsonObject& book) {
    QStringList out;
    for (const QJsonValue& s : book.value(QStringLiteral("sheets")).toArray())
        out << s.toObject().value(QStringLiteral("name")).toString();
    return out;
}

// The cells of a sheet as "A1=value" lines, sorted by row then column, for whole-sheet
// comparisons; numbers without a fraction are written as integers.
inline QStringList CellLines(const QJsonObject& sheet) {
    struct Item {
        int row, col;
        QString line;
    };
    QList<Item> items;
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QString key = it.key();
        int i = 0, col = 0;
        // Leading letters form the column in base 26 with A as 1, so "AB" gives 1*26+2 = 28; the
        // rest of the key is the 1-based row, so "J15" gives column 10, row 15. Only upper-case
        // letters give these values.
        while (i < key.size() && key[i].isLetter())
            col = col * 26 + (key[i++].unicode() - 'A' + 1);
        const int row = key.mid(i).toInt();
        QJsonValue v = it.value();
        // Cells from xlrd are objects that hold the value under "v"; plain values are used as they
        // are.
        if (v.isObject())
            v = v.toObject().value(QStringLiteral("v"));
        QString text;
        // 4.0 becomes "4" and 4.9 becomes "4.9", so expected lines need no ".0"; 15 significant
        // digits hide most binary rounding.
        if (v.isDouble())
            text = v.toDouble() == qint64(v.toDouble()) ? QString::number(qint64(v.toDouble()))
                                                        : QString::number(v.toDouble(), 'g', 15);
        else
            text = v.toString();
        items.push_back({row, col, key + QLatin1Char('=') + text});
    }
    // Numeric sorting keeps "B9" before "A10", which sorting the keys as text would not.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    QStringList out;
    for (const Item& it : items)
        out << it.line;
    return out;
}

} // namespace orbalin::test
