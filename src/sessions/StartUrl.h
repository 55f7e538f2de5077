#pragma once

#include "ClientEntry.h"

#include <QString>

namespace orbalin {

// Fills a start-URL template: names between carets (any letter case) are replaced by values
// of the session (ddmmyyyy, mmddyyyy, hhmm, hhmmss, ticket, machineip, machinename,
// minutes); unknown names give nothing; a lone caret is dropped.
QString ParseURL(const ClientEntry& client, const QString& url);

// Number of start-URL records for a filled URL: its length / 10, rounded up.
int StartUrlParts(const QString& url);

} // namespace orbalin
