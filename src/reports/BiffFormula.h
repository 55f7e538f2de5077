#pragma once

#include <QByteArray>
#include <QString>

namespace orbalin {

// Compiles a formula in spreadsheet syntax into Excel 5.0/95 (BIFF5) formula tokens, as they
// follow the length field of a FORMULA record.
//
// Understood: numbers, cell references (B4, $D$4, D$4, $D4), ranges (B4:B9), the operators
// + - * / with the usual precedence, unary minus, parentheses, and the functions SUM,
// AVERAGE, MIN, MAX and COUNT with arguments separated by ",". A leading "=" is allowed.
// Function names and column letters are not case-sensitive. Throws EOrbalinError naming
// the formula for anything else.
QByteArray CompileBiffFormula(const QString& formula);

// A cell address "B4" / "$D$4" as row and column counted from 0; false when it is not one.
bool ParseCellAddress(const QString& text, int* row, int* col, bool* rowAbs = nullptr,
                      bool* colAbs = nullptr);

} // namespace orbalin
