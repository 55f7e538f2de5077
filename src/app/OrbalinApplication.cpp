#include "OrbalinApplication.h"

#include "OrbalinErrors.h"

#include <QMessageBox>
#include <exception>

namespace orbalin {

OrbalinApplication::OrbalinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrbalinApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EStoreLocked&) {
        // Another program holds the data store: the console's notice says so once, rather
        // than a box for every change it refused.
    } catch (const std::exception& e) {
        QMessageBox::critical(activeWindow(), QStringLiteral("Error"), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), QStringLiteral("Error"),
                              QStringLiteral("An unexpected error occurred."));
    }
    return false;
}

} // namespace orbalin
