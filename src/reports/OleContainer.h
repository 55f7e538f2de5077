#pragma once

#include <QByteArray>

namespace orbalin {

// An OLE2 compound file holding one stream `streamName` with the bytes `stream` (the
// container of Excel 5.0/95 workbooks). Written with libgsf.
QByteArray WrapInCompoundFile(const QByteArray& stream, const char* streamName);

} // namespace orbalin
