// The desk's extraction of a register's archive, alone: what the screen does after the download.
//
//   bench_extract ARCHIVE NAME [--runs N]    extracts the entry NAME N times (default 5) into a fresh
//                                            folder; prints the median seconds and the register's MB/s
#include "ZipExtractor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_extract ARCHIVE NAME [--runs N]\n");
        return 2;
    }
    const int at = int(args.indexOf(QStringLiteral("--runs")));
    const int runs = at > 0 && at + 1 < args.size() ? qMax(1, args.at(at + 1).toInt()) : 5;
    std::vector<double> seconds;
    qint64 size = 0;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        ZipExtractor extractor;
        extractor.setArchive(args.at(1));
        extractor.setBaseDir(dir.path());
        extractor.setRegister(args.at(2));
        QElapsedTimer timer;
        timer.start();
        extractor.Extract();
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        size = QFileInfo(dir.filePath(args.at(2))).size();
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("extraction: %.3f s, %.0f MB/s of the register (%lld bytes), median of %d\n", median,
                double(size) / median / 1e6, static_cast<long long>(size), runs);
    return 0;
}
