#pragma once

#include "Clock.h"
#include "OrbalinDb.h"
#include "Prompter.h"
#include "SoundPlayer.h"
#include "SqlRegistry.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>

namespace orbalin::test {

// A clock the test moves by hand: a wall clock and a steady count beside it. Time that
// passes moves both (advance(), set() forward, run()); a step of the wall clock (step(), or
// set() back) moves the wall clock alone, as time sync or a daylight-saving change does.
class ManualClock : public Clock {
public:
    explicit ManualClock(DateTimeMs start = 0) : m_now(start) {}
    DateTimeMs now() const override { return m_now + running(); }
    qint64 steadyMs() const override { return m_steady + running(); }
    void set(DateTimeMs t) {
        const DateTimeMs was = now();
        if (t > was)
            m_steady += t - was;
        step(t);
    }
    void set(const QDateTime& dt) { set(FromQDateTime(dt)); }
    // The wall clock jumps to `t`; no time passes.
    void step(DateTimeMs t) {
        m_steady = steadyMs();
        m_now = t;
        if (m_running.isValid())
            m_running.start();
    }
    void step(const QDateTime& dt) { step(FromQDateTime(dt)); }
    void advance(SpanMs ms) {
        m_now += ms;
        m_steady += ms;
    }
    // From now on the clock also moves with real time (for waits that timers end).
    void run() {
        m_now = now();
        m_steady = steadyMs();
        m_running.start();
    }

private:
    qint64 running() const { return m_running.isValid() ? m_running.elapsed() : 0; }
    DateTimeMs m_now;
    qint64 m_steady = 1'000'000'000;
    QElapsedTimer m_running;
};

// Records every prompt and answers from a script (default: Ok/Yes-less "Cancel" for
// questions, cancelled inputs) so tests can assert exact captions and texts.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        QString kind; // "message", "input", "open", "save", "folder"
        QString caption;
        QString text;
        MsgIcon icon = MsgIcon::None;
        MsgButtons buttons = MsgButtons::Ok;
        QString initial;
        bool defaultNo = false; // asked with No as the default answer
    };
    std::vector<Shown> shown;
    std::deque<MsgAnswer> answers;               // for message(); empty → Ok / Cancel
    std::deque<std::optional<QString>> inputs;   // for input(); empty → cancelled
    std::deque<QString> files;                   // for openFile()/saveFile(); empty → ""
    // Runs while a message box is "open" (after it was recorded), as a person would take
    // their time: a test can spin the event loop here.
    std::function<void()> whileShown;

    MsgAnswer message(const QString& caption, const QString& text, MsgIcon icon,
                      MsgButtons buttons) override;
    MsgAnswer question(const QString& caption, const QString& text, MsgButtons buttons) override;
    std::optional<QString> input(const QString& caption, const QString& prompt,
                                 const QString& initial) override;
    QString openFile(const QString& title, const QString& filter) override;
    QString saveFile(const QString& title, const QString& filter) override;
    // Answers from `files` too ("folder", the start folder as `initial`).
    QString chooseFolder(const QString& title, const QString& start) override;

    const Shown* last() const { return shown.empty() ? nullptr : &shown.back(); }
    QStringList texts() const;
};

class RecordingSoundPlayer : public SoundPlayer {
public:
    QStringList played;
    int beeps = 0;
    QStringList waitedFor; // events played with playAndWait
    void play(const QString& event) override { played << event; }
    void playAndWait(const QString& event, int maxMs) override {
        Q_UNUSED(maxMs);
        played << event;
        waitedFor << event;
    }
    void beep() override { ++beeps; }
};

// A temporary installation folder with its data folder and an open orbalin.db.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString dataPath() const;
    QString dbPath() const;
    QSqlDatabase db() const { return m_db; }
    SqlRegistry& registry() { return *m_registry; }

private:
    QTemporaryDir m_dir;
    QString m_connection;
    QSqlDatabase m_db;
    std::unique_ptr<SqlRegistry> m_registry;
};

// Pins the locale used for currency texts (en_GB: £ and two decimals).
void PinLocale();

} // namespace orbalin::test
