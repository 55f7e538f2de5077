#pragma once

#include "ClientSeams.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QProcess;

namespace orbalin::client {

// Which of a session's programs: its browser (the start page) or anything else started.
enum class ProgramKind { Browser, Program };

// Starts the programs of a session and ends them again, as a whole or by kind.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    virtual bool start(ProgramKind kind, const QString& program, const QStringList& args) = 0;
    // Ends every process started of that kind, or of every kind, with all its descendants.
    virtual void end(std::optional<ProgramKind> kind) = 0;
};

// The real starter. Every program starts as the leader of a new process group (setsid), so
// ending the group ends whatever it started, also after the leader has exited. With a user
// scope the program also runs in a transient systemd user scope, which catches even the
// processes that leave their group; the scope is stopped at the end.
class ProcessGroupStarter : public ProcessStarter {
public:
    // useScope: run through `systemd-run --user --scope`. dryRun: print, start nothing.
    ProcessGroupStarter(bool useScope, bool dryRun);
    ~ProcessGroupStarter() override;
    bool start(ProgramKind kind, const QString& program, const QStringList& args) override;
    void end(std::optional<ProgramKind> kind) override;
    // The group ids started so far and still tracked (tests).
    QList<qint64> groups() const;

    // "auto" means: systemd-run is installed and the user's service manager runs.
    static bool ScopeAvailable();

private:
    struct Started {
        ProgramKind kind;
        QProcess* process;
        qint64 pgid;
        QString unit;
    };
    QList<Started> m_started;
    bool m_useScope;
    bool m_dryRun;
    int m_counter = 0;
};

// What a browser setting gives for a URL: the program, its arguments, and whether the
// browser keeps its history and cookies in the throw-away profile folder.
struct BrowserCommand {
    QString program;
    QStringList args;
    bool throwAwayProfile = false;
};
// `setting` is "auto" or a program; `findExecutable` looks a name up on PATH (empty when
// missing). Firefox and Chromium-like browsers get the profile folder; anything else gets
// only the URL, and without any browser the desktop's opener (xdg-open) is used.
BrowserCommand ChooseBrowser(const QString& setting, const QString& profileDir, const QUrl& url,
                             const std::function<QString(const QString&)>& findExecutable);

// The session's programs on a Linux desktop: the start page in a browser with a throw-away
// profile, launched programs and documents, all through the starter; the clean-up bits of
// the session's end are carried out as docs/client.md describes.
class DesktopSessionPrograms : public SessionPrograms {
public:
    DesktopSessionPrograms(ProcessStarter& starter, QString browserSetting, QString profileDir,
                           std::function<QString(const QString&)> findExecutable);
    void openUrl(const QUrl& url) override;
    void launch(const QString& commandOrDocument) override;
    void cleanUp(int bits) override;
    QString profileDir() const { return m_profileDir; }

    // The folder under the user's runtime folder (or the temporary folder) for the profile.
    static QString DefaultProfileDir();

private:
    ProcessStarter& m_starter;
    QString m_browser;
    QString m_profileDir;
    std::function<QString(const QString&)> m_find;
};

} // namespace orbalin::client
