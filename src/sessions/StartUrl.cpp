/*
 * Expands a start-URL template by replacing each name between carets with a value taken from the
 * client's session, and counts the ten-character records that a filled URL needs.
 */
#include "StartUrl.h"

namespace orbalin {

namespace {
// Expects the name already in lower case. The four time names format SessionStart, and "ticket"
// gives the short code only for local or central ticket sessions.
QString placeholder(const ClientEntry& c, const QString& name) {
    const QDateTime start = ToQDateTime(c.SessionStart);
    if (name == QLatin1String("ddmmyyyy"))
        return start.toString(QStringLiteral("ddMMyyyy"));
    if (name == QLatin1String("mmddyyyy"))
        return start.toString(QStringLiteral("MMddyyyy"));
    if (name == QLatin1String("hhmm"))
        return start.toString(QStringLiteral("HHmm"));
    if (name == QLatin1String("hhmmss"))
        return start.toString(QStringLiteral("HHmmss"));
    if (name == QLatin1String("ticket"))
        return (c.ProfileID == ProfileTicketLocal || c.ProfileID == ProfileTicketCentral)
                   ? c.ShortCode.str().trimmed()
                   : QString();
    if (name == QLatin1String("machineip"))
        return c.IPAddress.str().trimmed();
    if (name == QLatin1String("machinename"))
        return c.Name.str().trimmed();
    if (name == QLatin1String("minutes"))
        return QString::number(c.MinutesAllowed);
    return {};
}
} // namespace

// Example: "x^HHMM^y" yields "x", then the start time as HHmm, then "y". For "a^b" no second caret
// follows, so the loop stops with out "a" and rest "b", and the lone caret is dropped.
QString ParseURL(const ClientEntry& client, const QString& url) {
    QString out;
    QString rest = url;
    for (;;) {
        const int a = rest.indexOf(QLatin1Char('^'));
        if (a < 0)
            break;
        out += rest.left(a);
        rest = rest.mid(a + 1);
        const int b = rest.indexOf(QLatin1Char('^'));
        if (b < 0)
            break;
        out += placeholder(client, rest.left(b).toLower());
        rest = rest.mid(b + 1);
    }
    return out + rest;
}

// Ceiling division: 25 characters give (25+9)/10 = 3 records, and an empty URL gives 0.
int StartUrlParts(const QString& url) { return int((url.size() + 9) / 10); }

} // namespace orbalin
