// The client's state machine, driven by scripts of link events, console records, customer
// actions and seconds passing; each row checks the state, the records sent, what was done
// to the PC and the figures the windows show.
#include "ClientCore.h"
#include "Windows1252.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::client;

namespace {

// Records every seam call as one short line.
struct Recorder : SystemActions, SessionPrograms {
    // Both seams write here, and script() appends the core's signals too, so one list keeps the
    // relative order of all of them.
    QStringList calls;
    void reboot() override { calls << QStringLiteral("reboot"); }
    void powerOff() override { calls << QStringLiteral("poweroff"); }
    void openSystemMonitor() override { calls << QStringLiteral("monitor"); }
    void quit() override { calls << QStringLiteral("quit"); }
    void openUrl(const QUrl& url) override { calls << QStringLiteral("url:") + url.toString(); }
    void launch(const QString& what) override { calls << QStringLiteral("launch:") + what; }
    void cleanUp(int bits) override { calls << QStringLiteral("cleanup:%1").arg(bits); }
};

// A sent record as "command[:v1[:v2]][:amount][:'text']", with the zero fields left out.
QString Describe(const WireRecord& m) {
    QString s = QString::number(m.Command);
    // Value1 is written whenever Value2 is, so Value2 keeps its place: Value1 0 with Value2 3
    // gives "c:0:3". Sub and Value3 never appear. Example: command 16, Value1 3, Value2 100,
    // Amount 10000 and text "Cola" give "16:3:100:10000:'Cola'".
    if (m.Value1 || m.Value2)
        s += QStringLiteral(":%1").arg(m.Value1);
    if (m.Value2)
        s += QStringLiteral(":%1").arg(m.Value2);
    if (m.Amount)
        s += QStringLiteral(":%1").arg(m.Amount);
    if (!m.text().isEmpty())
        s += QStringLiteral(":'%1'").arg(m.text());
    return s;
}

} // namespace

class TestClientCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives whether remote orders are on and the steps. It then expects the state name,
    // the records sent in order, the seam calls and signals in order, and the figures.
    void script_data() {
        QTest::addColumn<bool>("remoteOrders");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("figures"); // "used allowed 'charge' 'refused' closing", empty: not checked

        const QStringList none;
        // Steps: up, down, "recv C S V1 V2 V3 AMOUNT [text]", "login T", "member NAME PASSWORD",
        // end, orderform,
        // "order ID QTY", closeorder, dismiss, "wait SECONDS" (the clock moves, then a tick).
        QTest::newRow("starts disconnected") << false << none << "disconnected" << none << none << "";
        QTest::newRow("connected and locked")
            << false << QStringList{"up", "recv 11 0 0 0 0 0"} << "locked" << none << none << "0 0 '' '' 0";
        QTest::newRow("kiosk mode on and off")
            << false << QStringList{"up", "recv 19 0 1 0 0 0"} << "kiosk" << none << none << "";
        QTest::newRow("kiosk mode off again")
            << false << QStringList{"up", "recv 19 0 1 0 0 0", "recv 19 0 0 0 0 0"} << "locked" << none << none << "";
        // "login  4711 " hands login the text " 4711 ", everything after the first space. The
        // record sent carries "4711", so the core trims it, and the console's refusal then shows
        // in the figures.
        QTest::newRow("log-in refused")
            << false << QStringList{"up", "login  4711 ", "recv 18 0 0 0 0 0 Sorry, Login Failure - Incorrect Entry."}
            << "locked" << QStringList{"7:'4711'"} << none << "0 0 '' 'Sorry, Login Failure - Incorrect Entry.' 0";
        // The console's refusal leaves the member try locked, with the console's own words shown.
        QTest::newRow("member log-in refused by the console")
            << false
            << QStringList{"up", "recv 11 0 0 0 0 0", "member anna s3cret",
                           "recv 18 0 0 0 0 0 You are already logged in at PC 7"}
            << "locked" << QStringList{"27:'anna|s3cret'"} << none << "0 0 '' 'You are already logged in at PC 7' 0";
        // The unlock's 60 becomes the minutes allowed, with none used yet.
        QTest::newRow("member unlocked")
            << false << QStringList{"up", "member anna s3cret", "recv 4 0 60 3 0 0"} << "unlocked"
            << QStringList{"27:'anna|s3cret'"} << none << "0 60 '' '' 0";
        // In kiosk mode the member record still goes out, but the state stays kiosk.
        QTest::newRow("member log-in in kiosk mode")
            << false << QStringList{"up", "recv 19 0 1 0 0 0", "member anna s3cret"} << "kiosk"
            << QStringList{"27:'anna|s3cret'"} << none << "";
        QTest::newRow("no member log-in without the server")
            << false << QStringList{"member anna s3cret"} << "disconnected" << none << none << "";
        QTest::newRow("no member log-in during a session")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "member anna s3cret"} << "unlocked" << none << none << "";
        QTest::newRow("no log-in without the server")
            << false << QStringList{"login 4711"} << "disconnected" << none << none << "";
        // After 30 seconds the PC's own count is 0 minutes. The status record's 5 used and 60
        // allowed replace it.
        QTest::newRow("unlock and status")
            << false << QStringList{"up", "recv 4 1 60 0 0 0", "wait 30", "recv 9 0 5 60 0 0 Current Charge : £1.50"}
            << "unlocked" << none << none << "5 60 'Current Charge : £1.50' '' 0";
        // The clock counts on from the console's last figure: 0 plus 185 s gives 3 whole minutes,
        // and the 5 seconds left over are dropped.
        QTest::newRow("console's figure carried on by the clock")
            << false << QStringList{"up", "recv 4 0 0 0 0 0", "recv 9 0 0 0 0 0 Prepaid", "wait 185"}
            << "unlocked" << none << none << "3 0 'Prepaid' '' 0";
        // 600 s would be 10 minutes on the PC, but the console's 4 wins, and the 65 s after it add
        // one to make 5.
        QTest::newRow("console's figure, not the PC's own count")
            << false << QStringList{"up", "recv 4 0 15 0 0 0", "wait 600", "recv 9 0 4 15 0 0 x", "wait 65"}
            << "unlocked" << none << none << "5 15 'x' '' 0";
        // With Sub 0 in the unlock, 270 s against a 2-minute allowance still leaves the session
        // open. The status's Value2 of 0 sets allowed to 0, and 3 plus 1 minute gives 4.
        QTest::newRow("allowed time gone without AutoClose: the session runs on")
            << false << QStringList{"up", "recv 4 0 2 0 0 0", "wait 170", "recv 9 0 3 0 0 0 y", "wait 100"}
            << "unlocked" << none << none << "4 0 'y' '' 0";
        // With Sub 1 and 2 minutes allowed, 179 s keeps it open. At 180 s, the allowance plus one
        // minute, the PC locks and sends "5:3", three minutes used.
        QTest::newRow("AutoClose: the PC ends the session a minute after its time when the console did not")
            << false << QStringList{"up", "recv 4 1 2 0 0 0", "wait 179"} << "unlocked" << none << none << "";
        QTest::newRow("AutoClose: ended by the PC")
            << false << QStringList{"up", "recv 4 1 2 0 0 0", "wait 180"} << "locked" << QStringList{"5:3"} << none
            << "";
        // 59 s after the link drops the session is still unlocked.
        QTest::newRow("grace period: still unlocked without the console")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "down", "wait 59"} << "unlocked" << none << none << "";
        // 30 s before the drop and 60 s after it: the PC locks as "disconnected" at the grace
        // limit, 90 s show as 1 minute, and there is no clean-up call.
        QTest::newRow("grace period over: locked, programs kept")
            << false << QStringList{"up", "recv 4 1 60 0 0 0", "wait 30", "down", "wait 60"} << "disconnected" << none
            << none << "1 60 '' '' 0";
        // With the link down, even 600 s past a 2-minute AutoClose allowance sends nothing and
        // stays disconnected.
        QTest::newRow("grace lock held over the allowed time without the console")
            << false << QStringList{"up", "recv 4 1 2 0 0 0", "down", "wait 600"} << "disconnected" << none << none
            << "";
        // A second unlock mid-session sets allowed to 60 but keeps the 10 minutes counted from the
        // first.
        QTest::newRow("extension keeps the count")
            << false << QStringList{"up", "recv 4 0 30 0 0 0", "wait 600", "recv 4 0 60 0 0 0"}
            << "unlocked" << none << none << "10 60 '' '' 0";
        // The warning's Value1, 5, goes out through timeWarning, and the state is "warning" until
        // dismissed.
        QTest::newRow("time warning, then dismissed")
            << false << QStringList{"up", "recv 4 1 60 0 0 0", "recv 3 2 5 60 0 0"} << "warning" << none
            << QStringList{"warning:5"} << "";
        QTest::newRow("warning dismissed")
            << false << QStringList{"up", "recv 4 1 60 0 0 0", "recv 3 2 5 60 0 0", "dismiss"} << "unlocked" << none
            << QStringList{"warning:5"} << "";
        QTest::newRow("no warning while locked")
            << false << QStringList{"up", "recv 3 2 5 60 0 0"} << "locked" << none << none << "";
        // "12" goes out at link-up because remote orders are on, and "14" goes out when the form
        // is asked for. The form opens only on the console's answer.
        QTest::newRow("order form and an order")
            << true
            << QStringList{"up", "recv 4 0 60 0 0 0", "recv 13 0 1 0 0 15000 Coffee", "recv 13 0 3 0 0 10000 Cola",
                           "orderform", "recv 15 0 0 0 0 0"}
            << "ordering" << QStringList{"12", "14"} << QStringList{"orderform"} << "";
        // "1:2" is sent with the offered price and text. "3:0" (no quantity) and "9:4" (never
        // offered) are dropped, and "3:500" goes out with quantity 100. Each line is its own
        // record, and placing the order returns the state to unlocked.
        QTest::newRow("order sent per line, only what was offered")
            << true
            << QStringList{"up", "recv 4 0 60 0 0 0", "recv 13 0 1 0 0 15000 Coffee", "recv 13 0 3 0 0 10000 Cola",
                           "orderform", "recv 15 0 0 0 0 0", "order 1:2,3:0,9:4,3:500"}
            << "unlocked" << QStringList{"12", "14", "16:1:2:15000:'Coffee'", "16:3:100:10000:'Cola'"}
            << QStringList{"orderform"} << "";
        // The console's answer alone opens nothing.
        QTest::newRow("order form not asked for stays shut")
            << true << QStringList{"up", "recv 4 0 60 0 0 0", "recv 15 0 0 0 0 0"} << "unlocked" << QStringList{"12"}
            << none << "";
        // Without remote orders nothing is sent, even when the form is asked for.
        QTest::newRow("no order form without remote orders")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "orderform", "recv 15 0 0 0 0 0"} << "unlocked" << none
            << none << "";
        // Ending after 125 s sends "5:2", the whole minutes used, and locks before any answer. The
        // answer's 3 is passed to cleanUp as it is.
        QTest::newRow("end session: locked at once, cleaned up with the console's bits")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "wait 125", "end", "recv 5 0 3 0 0 0"} << "locked"
            << QStringList{"5:2"} << QStringList{"cleanup:3"} << "0 0 '' '' 0";
        // After 5 s without an answer nothing is cleaned up yet.
        QTest::newRow("end session without an answer cleans up everything")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "end", "wait 5"} << "locked" << QStringList{"5"}
            << none << "";
        // At 10 s the PC cleans up with 15, every bit set.
        QTest::newRow("end session fallback after ten seconds")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "end", "wait 10"} << "locked" << QStringList{"5"}
            << QStringList{"cleanup:15"} << "";
        // The console's own end with 255 reaches cleanUp as 15.
        QTest::newRow("console ends the session")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "recv 5 0 255 0 0 0"} << "locked" << none
            << QStringList{"cleanup:15"} << "";
        QTest::newRow("link lost keeps the session")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "down"} << "unlocked" << none << none << "";
        // The unlock after reconnecting picks the session up again, so the acceptance after it
        // keeps it unlocked. The 90 s away count as 1 minute.
        QTest::newRow("session resumed after reconnection")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "down", "wait 90", "up", "recv 4 0 60 0 0 0",
                                    "recv 11 0 0 0 0 0"}
            << "unlocked" << none << none << "1 60 '' '' 0";
        // An acceptance with no unlock before it locks the PC and cleans up everything.
        QTest::newRow("session gone at the console after reconnection")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "down", "up", "recv 11 0 0 0 0 0"} << "locked" << none
            << QStringList{"cleanup:15"} << "";
        // An end asked for while offline is sent once after reconnecting, as "5:4" for 240 s. The
        // PC ends locked with everything cleaned up.
        QTest::newRow("ended while the server was away, told on reconnection")
            << false
            << QStringList{"up", "recv 4 0 60 0 0 0", "wait 240", "down", "end", "up", "recv 4 0 60 0 0 0",
                           "recv 11 0 0 0 0 0"}
            << "locked" << QStringList{"5:4"} << QStringList{"cleanup:15"} << "";
        // Sub-codes 3, 4, 7 and 1 give reboot, power-off, monitor and quit, in that order, even
        // while locked.
        QTest::newRow("commands reboot, shutdown, monitor, close")
            << false << QStringList{"up", "recv 3 3 0 0 0 0", "recv 3 4 0 0 0 0", "recv 3 7 0 0 0 0", "recv 3 1 0 0 0 0"}
            << "locked" << none << QStringList{"reboot", "poweroff", "monitor", "quit"} << "";
        QTest::newRow("start page once per session")
            << false
            << QStringList{"up", "recv 4 0 60 0 0 0", "recv 3 5 1 2 0 0 www.example.org/start?t=1",
                           "recv 3 5 2 2 0 0 www.example.org/start?t=1", "recv 5 0 0 0 0 0", "recv 4 0 0 0 0 0",
                           "recv 3 5 1 1 0 0 https://example.org/b"}
            << "unlocked" << none
            << QStringList{"url:http://www.example.org/start?t=1", "cleanup:0", "url:https://example.org/b"} << "";
        // A file: address is not opened.
        QTest::newRow("start page only for the web")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "recv 3 5 1 1 0 0 file:///etc/shadow"} << "unlocked"
            << none << none << "";
        QTest::newRow("start page and launch only in a session")
            << false << QStringList{"up", "recv 3 5 1 1 0 0 example.org", "recv 3 6 0 0 0 0 /usr/bin/gedit"}
            << "locked" << none << none << "";
        // The text after the six numbers is " libreoffice --writer " with both spaces, and launch
        // gets it trimmed.
        QTest::newRow("launch")
            << false << QStringList{"up", "recv 4 0 60 0 0 0", "recv 3 6 0 0 0 0  libreoffice --writer "} << "unlocked"
            << none << QStringList{"launch:libreoffice --writer"} << "";
        QTest::newRow("counter message while locked")
            << false << QStringList{"up", "recv 3 8 0 0 0 0 We close in 10 minutes."} << "locked" << none
            << QStringList{"message:We close in 10 minutes."} << "";
        QTest::newRow("counter message during a session")
            << false << QStringList{"up", "recv 4 0 0 0 0 0", "recv 3 8 0 0 0 0 Your coffee is ready"} << "unlocked"
            << none << QStringList{"message:Your coffee is ready"} << "";
        // The closing notice stays set after the link drops.
        QTest::newRow("server closing, then back")
            << false << QStringList{"up", "recv 11 0 0 0 0 0", "recv 17 0 30 0 0 0", "down"} << "disconnected" << none
            << QStringList{"closing"} << "0 0 '' '' 1";
        QTest::newRow("server closing cleared by the next acceptance")
            << false << QStringList{"up", "recv 17 0 30 0 0 0", "down", "up", "recv 11 0 0 0 0 0"} << "locked" << none
            << QStringList{"closing"} << "0 0 '' '' 0";
        // Out-of-range values end at 0: -5 used and -1 allowed show as "0 0".
        QTest::newRow("hostile minutes are kept in bounds")
            << false << QStringList{"up", "recv 4 0 2147483647 0 0 0", "recv 9 0 -5 -1 0 0 x"} << "unlocked" << none
            << none << "0 0 'x' '' 0";
        // Allowed minutes stop at 1000000.
        QTest::newRow("hostile allowed minutes")
            << false << QStringList{"up", "recv 4 0 2147483647 0 0 0"} << "unlocked" << none << none
            << "0 1000000 '' '' 0";
        // Command 99, sub-code 99 and command 0 change nothing and send nothing.
        QTest::newRow("unknown records and sub-codes are ignored")
            << false << QStringList{"up", "recv 99 0 1 1 1 1 x", "recv 3 99 0 0 0 0 x", "recv 0 0 0 0 0 0"}
            << "locked" << none << none << "";
        // "12" is sent at each link-up, not only the first.
        QTest::newRow("remote orders announced at every connection")
            << true << QStringList{"up", "down", "up"} << "locked" << QStringList{"12", "12"} << none << "";
    }

    void script() {
        QFETCH(bool, remoteOrders);
        QFETCH(QStringList, steps);
        QFETCH(QString, state);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, calls);
        QFETCH(QString, figures);

        ClientSettings settings;
        settings.remoteOrders = remoteOrders;
        Recorder rec;
        // The clock the core reads. "wait" adds 1000 per second, so it counts milliseconds.
        qint64 now = 1000000;
        QStringList out;
        // Each record the core sends passes through Describe into out, in send order.
        ClientCore core(settings, rec, rec, [&] { return now; }, [&](const WireRecord& m) { out << Describe(m); });
        connect(&core, &ClientCore::timeWarning, this, [&](int n) { rec.calls << QStringLiteral("warning:%1").arg(n); });
        connect(&core, &ClientCore::counterMessage, this,
                [&](const QString& t) { rec.calls << QStringLiteral("message:") + t; });
        connect(&core, &ClientCore::serverClosingNotice, this, [&] { rec.calls << QStringLiteral("closing"); });
        connect(&core, &ClientCore::orderFormOpened, this, [&] { rec.calls << QStringLiteral("orderform"); });

        for (const QString& step : steps) {
            // verb is the first word; rest keeps everything after the first space, inner and
            // trailing spaces included.
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString rest = step.section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("up")) {
                core.linkUp();
            } else if (verb == QLatin1String("down")) {
                core.linkDown();
            } else if (verb == QLatin1String("recv")) {
                // A "recv" step needs at least six fields, and toInt gives 0 for a field that is
                // not a number.
                const QStringList w = rest.split(QLatin1Char(' '));
                WireRecord m;
                m.Command = quint8(w[0].toInt());
                m.Sub = quint8(w[1].toInt());
                m.Value1 = w[2].toInt();
                m.Value2 = w[3].toInt();
                m.Value3 = w[4].toInt();
                m.Amount = w[5].toLongLong();
                // The text is everything from the seventh field on, spaces kept, or empty when
                // there is none.
                m.setText(rest.section(QLatin1Char(' '), 6));
                core.handle(m);
            } else if (verb == QLatin1String("login")) {
                core.login(rest);
            } else if (verb == QLatin1String("member")) {
                // The name is the first word and the password is the rest, so a name with a space
                // cannot be written as a step.
                core.memberLogin(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
            } else if (verb == QLatin1String("end")) {
                core.endSession();
            } else if (verb == QLatin1String("orderform")) {
                core.requestOrderForm();
            } else if (verb == QLatin1String("order")) {
                std::vector<OrderLine> lines;
                for (const QString& l : rest.split(QLatin1Char(',')))
                    lines.push_back({l.section(QLatin1Char(':'), 0, 0).toInt(), l.section(QLatin1Char(':'), 1).toInt()});
                core.placeOrder(lines);
            } else if (verb == QLatin1String("dismiss")) {
                core.dismissWarning();
            } else if (verb == QLatin1String("wait")) {
                // One tick per second, so a timer that falls due within the wait is seen at its
                // exact second, e.g. at 180 in "wait 180".
                for (int s = rest.toInt(); s > 0; --s) {
                    now += 1000;
                    core.tick();
                }
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QCOMPARE(StateName(core.state()), state);
        QCOMPARE(out, sent);
        QCOMPARE(rec.calls, calls);
        if (!figures.isEmpty())
            QCOMPARE(QStringLiteral("%1 %2 '%3' '%4' %5")
                         .arg(core.minutesUsed())
                         .arg(core.minutesAllowed())
                         .arg(core.chargeText(), core.loginRefused())
                         .arg(int(core.serverClosing())),
                     figures);
    }

    // What the PC makes of a member's name and password: the record sent (name trimmed,
    // password as typed, split back at the first "|"), or a refusal of its own with nothing
    // sent when the console could not read the pair as typed.
    void memberLogin_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sent"); // the record's text; empty: nothing sent
        QTest::addColumn<QString>("refused");

        // 20 and 30 characters, the longest name and password accepted.
        const QString n20 = QStringLiteral("abcdefghijklmnopqrst");
        const QString p30 = QStringLiteral("0123456789abcdefghij0123456789");
        QTest::newRow("name and password") << "anna" << "s3cret" << "anna|s3cret" << "";
        QTest::newRow("name trimmed, password as typed") << "  anna berg " << " two words " << "anna berg| two words "
                                                         << "";
        QTest::newRow("bars in the password stay in it") << "anna" << "a|b||c" << "anna|a|b||c" << "";
        // Letters beyond ASCII that Windows-1252 holds are sent.
        QTest::newRow("Western European letters") << QStringLiteral("Zoë Müller") << QStringLiteral("€uro–Straße")
                                                  << QStringLiteral("Zoë Müller|€uro–Straße") << "";
        QTest::newRow("name at its limit") << n20 << "x" << n20 + "|x" << "";
        QTest::newRow("password at its limit") << "anna" << p30 << "anna|" + p30 << "";
        QTest::newRow("bar in the name") << "an|na" << "s3cret" << ""
                                         << "A member name cannot contain \"|\".";
        QTest::newRow("bar alone as the name") << "|" << "s3cret" << "" << "A member name cannot contain \"|\".";
        QTest::newRow("name too long") << n20 + "u" << "s3cret" << "" << "A member name has at most 20 characters.";
        QTest::newRow("password too long") << "anna" << p30 + "!" << "" << "A password has at most 30 characters.";
        // "Ω" has no Windows-1252 byte, so the PC refuses and sends nothing.
        QTest::newRow("letter the record cannot carry")
            << QStringLiteral("Ωmega") << "s3cret" << ""
            << "Your name or password has a character that cannot be sent. Please ask at the counter.";
        QTest::newRow("control character in the password")
            << "anna" << "s3\tcret" << ""
            << "Your name or password has a character that cannot be sent. Please ask at the counter.";
        // A name that is empty after trimming, or an empty password, is neither sent nor refused.
        QTest::newRow("empty name") << "   " << "s3cret" << "" << "";
        QTest::newRow("empty password") << "anna" << "" << "" << "";
    }
    void memberLogin() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, sent);
        QFETCH(QString, refused);
        Recorder rec;
        std::vector<WireRecord> out;
        ClientCore core(ClientSettings{}, rec, rec, [] { return qint64(0); },
                        [&](const WireRecord& m) { out.push_back(m); });
        // Without the link up nothing would be sent.
        core.linkUp();
        // An earlier refusal goes with the next try, whatever becomes of it.
        WireRecord before;
        // The console's refusal that each row's try must replace or leave alone.
        before.Command = cmLoginRefused;
        before.setText(QStringLiteral("Sorry, Login Failure - Incorrect Entry."));
        core.handle(before);
        // The spy starts after that refusal, so only the try's change is counted.
        QSignalSpy changed(&core, &ClientCore::changed);

        // The return value is true exactly when a record goes out.
        QCOMPARE(core.memberLogin(name, password), !sent.isEmpty());
        if (sent.isEmpty()) {
            QVERIFY(out.empty());
        } else {
            QCOMPARE(int(out.size()), 1);
            const WireRecord& m = out[0];
            QCOMPARE(int(m.Command), int(cmMemberLogin));
            // Only the command and text are set; every number is zero.
            QCOMPARE(int(m.Sub) + m.Value1 + m.Value2 + m.Value3, 0);
            QCOMPARE(m.Amount, qint64(0));
            // On the wire as the console reads it: Windows-1252 bytes, split at the first bar.
            const WireRecord wire = WireRecord::unpack(m.pack());
            QCOMPARE(wire.text(), sent);
            QCOMPARE(wire.Text, ToWindows1252(sent));
            // Splitting at the first bar gives back the trimmed name and the password, bars and
            // all.
            const auto [who, secret] = SplitPipe(wire.text());
            QCOMPARE(who, name.trimmed());
            QCOMPARE(secret, password);
        }
        // A try either sends or refuses. Either way the old refusal is replaced, by nothing or by
        // the PC's own text, and changed fires once; otherwise nothing is replaced and no signal
        // fires.
        const bool tried = !sent.isEmpty() || !refused.isEmpty();
        QCOMPARE(core.loginRefused(),
                 tried ? refused : QStringLiteral("Sorry, Login Failure - Incorrect Entry."));
        QCOMPARE(changed.count(), tried ? 1 : 0);
    }

    // The session's log-in kind from cmUnlock's Value2: a member is 3; what the PC does not
    // know is 0.
    void loginKind_data() {
        // 1, 2 and 3 pass as they are, and 0 stays 0. Any other value, 4 or negative, gives 0.
        QTest::addColumn<int>("value2");
        QTest::addColumn<int>("kind");
        QTest::newRow("other") << 0 << 0;
        QTest::newRow("unlock code") << 1 << 1;
        QTest::newRow("administration code") << 2 << 2;
        QTest::newRow("member") << 3 << 3;
        QTest::newRow("unknown") << 4 << 0;
        QTest::newRow("negative") << -3 << 0;
    }
    void loginKind() {
        QFETCH(int, value2);
        QFETCH(int, kind);
        Recorder rec;
        ClientCore core(ClientSettings{}, rec, rec, [] { return qint64(0); }, [](const WireRecord&) {});
        core.linkUp();
        WireRecord unlock;
        unlock.Command = cmUnlock;
        unlock.Value2 = value2;
        core.handle(unlock);
        QCOMPARE(core.loginKind(), kind);
    }

    // Turning to another way of logging in takes the old refusal off the screen.
    void refusalClearedOnAnotherChoice() {
        Recorder rec;
        ClientCore core(ClientSettings{}, rec, rec, [] { return qint64(0); }, [](const WireRecord&) {});
        core.linkUp();
        // A bar in the name makes the PC refuse on its own, which leaves a refusal to clear.
        QVERIFY(!core.memberLogin(QStringLiteral("a|b"), QStringLiteral("c")));
        QVERIFY(!core.loginRefused().isEmpty());
        QSignalSpy changed(&core, &ClientCore::changed);
        core.clearRefused();
        QCOMPARE(core.loginRefused(), QString());
        QCOMPARE(changed.count(), 1);
        core.clearRefused();
        // changed fires only when there was a refusal to clear, so a second clear is silent.
        QCOMPARE(changed.count(), 1);
    }

    // The offers of a session: the same extra offered again replaces its line, the list
    // stops growing at its cap, and the next session starts with none.
    void offersBounded() {
        ClientSettings settings;
        settings.remoteOrders = true;
        Recorder rec;
        ClientCore core(settings, rec, rec, [] { return qint64(0); }, [](const WireRecord&) {});
        core.linkUp();
        WireRecord unlock;
        unlock.Command = cmUnlock;
        // An unlock with every field zero starts a session.
        core.handle(unlock);
        WireRecord offer;
        offer.Command = cmExtraOffer;
        // i runs up to MaxOffers + 49 with ids cycling over MaxOffers + 20 values. Ids MaxOffers
        // to MaxOffers + 19 arrive when the list is full, and the last 30 turns repeat ids 0 to
        // 29.
        for (int i = 0; i < ClientCore::MaxOffers + 50; ++i) {
            offer.Value1 = i % (ClientCore::MaxOffers + 20);
            offer.Amount = i;
            offer.setText(QStringLiteral("Item %1").arg(i));
            core.handle(offer);
        }
        QCOMPARE(int(core.offers().size()), ClientCore::MaxOffers);
        // Id 0 comes round again at i = MaxOffers + 20. Its text showing in the first place means
        // a repeated id replaces its line where it stood.
        QCOMPARE(core.offers()[0].description, QStringLiteral("Item 220"));
        offer.Value1 = 5;
        // A negative price on an offered id is stored as 0.
        offer.Amount = -10;
        core.handle(offer);
        QCOMPARE(core.offers()[5].priceEach, qint64(0));
        WireRecord end;
        end.Command = cmEndSession;
        core.handle(end);
        // An end followed by an unlock starts a new session with no offers.
        core.handle(unlock);
        QVERIFY(core.offers().empty());
    }
};

QTEST_GUILESS_MAIN(TestClientCore)
#include "tst_clientcore.moc"
