#pragma once

#include <QApplication>

namespace orbalin {

// The application object: an exception that escapes an event handler is shown as an
// "Error" message and the program goes on, instead of ending it.
class OrbalinApplication : public QApplication {
    Q_OBJECT
public:
    OrbalinApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace orbalin
