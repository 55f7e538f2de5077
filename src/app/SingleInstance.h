#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace orbalin {

// One running console per desktop and installation folder. The first start owns a local
// socket named after the user, the display and the installation folder; a later start with
// the same three finds it, asks the first one to come to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& installFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it now answers later starts. False when another
    // console runs for the same desktop and folder; that one has been asked to show itself.
    bool start();

    // The socket's name (a path) for this user, display and installation folder.
    static QString socketName(const QString& installFolder);

Q_SIGNALS:
    void raiseRequested();

private:
    bool askRunningToRaise();
    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace orbalin
