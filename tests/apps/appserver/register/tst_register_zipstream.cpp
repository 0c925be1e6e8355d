// The one-pass ZIP writer: whatever the cut into blocks, libarchive and unzip read back the content.
#include "RegisterText.h"
#include "ZipContents.h"
#include "ZipStreamWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_ZipStream : public QObject
{
    Q_OBJECT

private slots:
    void contentComesBackWhole_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("parallel");
        QTest::addColumn<int>("level");
        constexpr qsizetype block = qsizetype{64} * 1024;
        QTest::newRow("empty, parallel") << qsizetype(0) << true << 6;
        QTest::newRow("empty, serial") << qsizetype(0) << false << 6;
        QTest::newRow("less than a block") << qsizetype(1000) << true << 6;
        QTest::newRow("exactly one block") << block << true << 6;
        QTest::newRow("exactly five blocks") << 5 * block << true << 6;
        QTest::newRow("many blocks and a part") << 40 * block + 17 << true << 6;
        QTest::newRow("many blocks, fastest level") << 40 * block + 17 << true << 1;
        QTest::newRow("serial, many writes") << 40 * block + 17 << false << 6;
    }

    void contentComesBackWhole()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, parallel);
        QFETCH(int, level);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.zip"));
        const QString name = QStringLiteral("Relatório 01");
        const QByteArray data = RegisterText::make(size);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            ZipStreamWriter::Options options;
            options.parallel = parallel;
            options.level = level;
            options.blockSize = qsizetype{64} * 1024;
            ZipStreamWriter zip(&file, name, options);
            QVERIFY(zip.start());
            // Uneven writes, as records arrive.
            for (qsizetype at = 0; at < data.size(); at += 9973)
                QCOMPARE(zip.write(data.mid(at, 9973)), qMin<qsizetype>(9973, data.size() - at));
            QVERIFY(zip.finish());
            QCOMPARE(zip.contentSize(), qint64(size));
        }
        QString error;
        const QList<ZipEntry> entries = ZipContents::read(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, name);
        QCOMPARE(entries.first().data, data);

        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        if (unzip.isEmpty())
            QSKIP("unzip is not installed");
        QProcess test;
        test.start(unzip, {QStringLiteral("-t"), path}); // checks the CRC too
        QVERIFY(test.waitForFinished(30000));
        QVERIFY2(test.exitCode() == 0, test.readAllStandardOutput().constData());
    }

    void refusesADeviceItCannotCompleteTheHeaderOn()
    {
        QProcess sink; // a pipe is not seekable
        sink.start(QStringLiteral("cat"), {});
        QVERIFY(sink.waitForStarted());
        ZipStreamWriter zip(&sink, QStringLiteral("x"));
        QVERIFY(!zip.start());
        QCOMPARE(zip.failure(), QStringLiteral("Não foi possível compactar o arquivo gerado."));
        sink.closeWriteChannel();
        QVERIFY(sink.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(tst_ZipStream)
#include "tst_register_zipstream.moc"
