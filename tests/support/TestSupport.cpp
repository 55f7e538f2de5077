/*
 * A scripted prompter and a throwaway installation for tests. Each ScriptedPrompter call first
 * appends a Shown entry, then answers from the front of its queue, or gives a default once that
 * queue is empty. TempHome makes a temporary folder with a data subfolder, opens orbalin.db there
 * under a connection name of its own, and puts a SqlRegistry on it. On teardown it releases these
 * in reverse order. PinLocale fixes the default locale to English, United Kingdom.
 */
#include "TestSupport.h"

#include <QDir>
#include <QUuid>

namespace orbalin::test {

MsgAnswer ScriptedPrompter::message(const QString& caption, const QString& text, MsgIcon icon,
                                    MsgButtons buttons) {
    shown.push_back({QStringLiteral("message"), caption, text, icon, buttons, {}});
    // The prompt is recorded before whileShown runs, so a callback that spins the event loop can
    // already see it in shown.
    if (whileShown)
        whileShown();
    if (!answers.empty()) {
        MsgAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // With no scripted answer, only plain Ok buttons give Ok. OkCancel, or any other set, gives
    // Cancel.
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}

MsgAnswer ScriptedPrompter::question(const QString& caption, const QString& text,
                                     MsgButtons buttons) {
    // This goes through message(), so it takes from the same answers queue and records the
    // Question icon. defaultNo is then set on the entry message() just pushed.
    const MsgAnswer a = message(caption, text, MsgIcon::Question, buttons);
    shown.back().defaultNo = true;
    return a;
}

std::optional<QString> ScriptedPrompter::input(const QString& caption, const QString& prompt,
                                               const QString& initial) {
    shown.push_back({QStringLiteral("input"), caption, prompt, MsgIcon::None, MsgButtons::OkCancel,
                     initial});
    // A queued std::nullopt also counts as a cancelled input, the same as an empty queue.
    if (inputs.empty())
        return std::nullopt;
    auto a = inputs.front();
    inputs.pop_front();
    return a;
}

QString ScriptedPrompter::openFile(const QString& title, const QString&) {
    shown.push_back({QStringLiteral("open"), title, {}, MsgIcon::None, MsgButtons::Ok, {}});
    // openFile, saveFile and chooseFolder share one files queue, so the order of these calls
    // decides which name each one gets.
    if (files.empty())
        return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

QString ScriptedPrompter::saveFile(const QString& title, const QString&) {
    shown.push_back({QStringLiteral("save"), title, {}, MsgIcon::None, MsgButtons::Ok, {}});
    if (files.empty())
        return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

QString ScriptedPrompter::chooseFolder(const QString& title, const QString& start) {
    shown.push_back({QStringLiteral("folder"), title, {}, MsgIcon::None, MsgButtons::Ok, start});
    if (files.empty())
        return {};
    QString f = files.front();
    files.pop_front();
    return f;
}

QStringList ScriptedPrompter::texts() const {
    QStringList out;
    for (const auto& s : shown)
        out << s.text;
    return out;
}

TempHome::TempHome() {
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    // A fresh UUID in the name keeps each TempHome's connection apart in Qt's process-wide list of
    // database connections.
    m_connection = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = OpenOrbalinDatabase(dbPath(), m_connection);
    m_registry = std::make_unique<SqlRegistry>(m_db);
}

TempHome::~TempHome() {
    // The registry goes first because it was built on m_db. The member handle is then closed and
    // emptied before removeDatabase, so this object holds no handle to the connection it removes.
    m_registry.reset();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QString TempHome::dataPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("data")); }
QString TempHome::dbPath() const {
    return QDir(dataPath()).filePath(QStringLiteral("orbalin.db"));
}

void PinLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

} // namespace orbalin::test
