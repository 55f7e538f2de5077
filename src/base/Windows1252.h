#pragma once

#include <QByteArray>
#include <QString>

namespace orbalin {

// Windows-1252, the 8-bit code page the PCs' records carry their texts in: Latin-1 with 27
// printable characters (€, ‚, „, …, ‘, ’, “, ”, –, —, ™, Š, Ž, Œ …) at 0x80–0x9F.
// A character the code page cannot hold becomes `replacement`.
QByteArray ToWindows1252(const QString& text, char replacement = '?');
// The five bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character; they read as the
// control characters of the same number, as Windows itself reads them.
QString FromWindows1252(const QByteArray& bytes);

} // namespace orbalin
