// Replays every input of the fuzzer's corpus (the seeds and each fault it found) through
// the same harness, in every build: a fault found once stays fixed. Given a folder, it
// replays that one instead (a campaign's grown corpus, to time it or look for a fault in it).
#include "PcStreamFuzz.h"

#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    PcStreamFuzzInit(&argc, &argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORBALIN_FUZZ_CORPUS));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no corpus in %s\n", ORBALIN_FUZZ_CORPUS);
        return 1;
    }
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = f.readAll();
        std::printf("%s (%lld bytes)\n", qPrintable(name), qint64(bytes.size()));
        std::fflush(stdout);
        PcStreamFuzzOne(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%lld inputs passed\n", qint64(files.size()));
    return 0;
}
