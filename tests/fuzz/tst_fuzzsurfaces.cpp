// Replays the corpus of each surface fuzz target (its seeds and each fault it found), in
// every build: a fault found once stays fixed.
#include "SurfaceFuzz.h"

#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    surfacefuzz::Init(&argc, &argv);
    qint64 total = 0;
    for (const char* const* name = surfacefuzz::kNames; *name; ++name) {
        const surfacefuzz::Target target = surfacefuzz::Find(*name);
        const QDir dir(QStringLiteral(ORBALIN_FUZZ_CORPORA "/") + QLatin1String(*name));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        if (files.isEmpty()) {
            std::fprintf(stderr, "no corpus in %s\n", qPrintable(dir.path()));
            return 1;
        }
        for (const QString& file : files) {
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            const QByteArray bytes = f.readAll();
            std::printf("%s/%s (%lld bytes)\n", *name, qPrintable(file), qint64(bytes.size()));
            std::fflush(stdout);
            target(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            ++total;
        }
    }
    std::printf("%lld inputs passed\n", total);
    return 0;
}
