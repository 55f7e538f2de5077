// Renders the console's icon to PNG files at build time: appicon SIZE FILE [SIZE FILE ...].

#include "AppIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

// Arguments after the program name come in SIZE FILE pairs; none or an odd count exits with 2, as
// does any size outside 16 to 1024, e.g. "8" or "abc".
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() % 2 != 0) {
        std::fprintf(stderr, "usage: appicon SIZE FILE [SIZE FILE ...]\n");
        return 2;
    }
    for (int i = 0; i < args.size(); i += 2) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "appicon: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        const QString file = args[i + 1];
        // The directory is created first so nested paths save; a failed save exits with 1, keeping
        // earlier files.
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!orbalin::PaintAppIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "appicon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
