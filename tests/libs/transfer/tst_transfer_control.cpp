// Following and stopping a download or an extraction: progress that only grows and ends at the total,
// a cancel that leaves the target folder as it was, also while the server sends nothing, and a progress
// callback that raises, which ends the download with an error.
#include "BlockZip.h"
#include "DirSnapshot.h"
#include "Exception.h"
#include "FtpDownload.h"
#include "FtpFixture.h"
#include "PlainFtpSettings.h"
#include "TestFiles.h"
#include "TransferControl.h"
#include "ZipBuilder.h"
#include "ZipExtractor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Incompressible, so the transfer takes a few progress rounds.
QByteArray payload(qsizetype bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator generator(47213);
    // The generator fills whole 32-bit words, so bytes must be a multiple of 4. The fixed seed
    // gives the same content in each run and each call.
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return data;
}

// Longer than a test: only the cancel may end a stall.
constexpr int StallSeconds = 60;

// Progress reports as the working thread gives them.
struct Reports
{
    // Guards seen, because the callback may run on a thread other than the test's.
    std::mutex mutex;
    QList<QPair<qint64, qint64>> seen;

    // The callback keeps a pointer to this object, so the Reports must outlive the returned
    // control. Without an argument the control carries no cancel flag.
    TransferControl control(const std::atomic<bool> *cancelled = nullptr)
    {
        TransferControl control;
        control.cancelled = cancelled;
        control.progress = [this](qint64 done, qint64 total) {
            const std::lock_guard lock(mutex);
            seen.append({done, total});
        };
        return control;
    }
};

} // namespace

class tst_TransferControl : public QObject
{
    Q_OBJECT

private slots:
    void downloadProgressGrowsToTheTotal();
    void cancelEndsAStalledDownloadAndLeavesNothing();
    void raisingProgressEndsTheDownloadWithAnError();
    void cancelledExtractionLeavesTheFolderAsItWas_data();
    void cancelledExtractionLeavesTheFolderAsItWas();
};

void tst_TransferControl::downloadProgressGrowsToTheTotal()
{
    QTemporaryDir served, target;
    const QByteArray data = payload(qsizetype{8} * 1024 * 1024);
    // The 8 MiB file is put in place before the fixture starts serving the folder.
    QVERIFY(TestFiles::write(served.filePath(QStringLiteral("REDF.zip")), data));
    FtpFixture ftp(served.path());
    QVERIFY2(ftp.isRunning(), qPrintable(ftp.errors()));

    Reports reports;
    const FtpResult result = FtpDownload::get(
        FtpEndpoint{ftp.address(), FtpFixture::user(), ftp.password()}, QStringLiteral("REDF.zip"),
        target.filePath(QStringLiteral("REDF.zip")), plainFtpSettings(StallSeconds), {}, reports.control());
    QVERIFY2(result.ok, qPrintable(result.error));
    // Must come before last() below, which may not be called on an empty list.
    QVERIFY(!reports.seen.isEmpty());
    // Equal neighbours are allowed: a report may repeat the count when no new bytes have arrived.
    for (qsizetype i = 1; i < reports.seen.size(); ++i)
        QVERIFY(reports.seen.at(i).first >= reports.seen.at(i - 1).first);
    QCOMPARE(reports.seen.last(), qMakePair(qint64(data.size()), qint64(data.size())));
}

void tst_TransferControl::cancelEndsAStalledDownloadAndLeavesNothing()
{
    QTemporaryDir served, target;
    QVERIFY(
        TestFiles::write(served.filePath(QStringLiteral("REDF.zip")), payload(qsizetype{4} * 1024 * 1024)));
    // An unrelated file makes the snapshot more than an empty folder, so a cleanup that removes
    // too much shows up as well.
    QVERIFY(TestFiles::write(target.filePath(QStringLiteral("outro.txt")), "fica"));
    const auto before = DirSnapshot::take(target.path());
    FtpFixture ftp(served.path(), FtpFixture::Mode::Stall);
    QVERIFY2(ftp.isRunning(), qPrintable(ftp.errors()));

    // The cancel comes once half of the file has arrived and the server has gone quiet.
    std::atomic<bool> cancelled = false;
    Reports reports;
    TransferControl control = reports.control(&cancelled);
    // Replaces the recording callback, so reports.seen stays empty and only the flag set by
    // control() is kept. The flag is raised at 2097152 bytes, half of the 4 MiB file; get must
    // then notice it although no more data comes.
    control.progress = [&](qint64 done, qint64) {
        if (done >= qint64{2} * 1024 * 1024)
            cancelled = true;
    };
    const FtpResult result = FtpDownload::get(
        FtpEndpoint{ftp.address(), FtpFixture::user(), ftp.password()}, QStringLiteral("REDF.zip"),
        target.filePath(QStringLiteral("REDF.zip")), plainFtpSettings(StallSeconds), {}, control);
    QVERIFY(!result.ok);
    // A cancel is marked apart from other failures, so a caller can tell the user's wish from a
    // fault.
    QVERIFY(result.cancelled);
    QCOMPARE(result.error, QStringLiteral("Transferência cancelada pelo usuário."));
    // The snapshot also shows that no partly written REDF.zip stays behind.
    QCOMPARE(DirSnapshot::take(target.path()), before);
}

// The exception must not pass through libcurl's C frames: the transfer ends at once, with an error.
void tst_TransferControl::raisingProgressEndsTheDownloadWithAnError()
{
    QTemporaryDir served, target;
    QVERIFY(
        TestFiles::write(served.filePath(QStringLiteral("REDF.zip")), payload(qsizetype{8} * 1024 * 1024)));
    QVERIFY(TestFiles::write(target.filePath(QStringLiteral("outro.txt")), "fica"));
    const auto before = DirSnapshot::take(target.path());
    FtpFixture ftp(served.path());
    QVERIFY2(ftp.isRunning(), qPrintable(ftp.errors()));

    int calls = 0;
    TransferControl control;
    control.progress = [&](qint64, qint64) {
        ++calls;
        throw std::runtime_error("progress failed");
    };
    // Has to be registered before the download starts. It also makes the test fail if the warning
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unexpectedly: progress failed$")));
    const FtpResult result = FtpDownload::get(
        FtpEndpoint{ftp.address(), FtpFixture::user(), ftp.password()}, QStringLiteral("REDF.zip"),
        target.filePath(QStringLiteral("REDF.zip")), plainFtpSettings(StallSeconds), {}, control);
    QVERIFY(!result.ok);
    QVERIFY(!result.cancelled);
    // The user gets a general message; the text of the exception goes to the warning only.
    QCOMPARE(result.error, QStringLiteral("Falha inesperada na transferência por FTP."));
    // After the first exception the callback must not be called again, although most of the 8 MiB
    // is still to come.
    QCOMPARE(calls, 1);
    QCOMPARE(DirSnapshot::take(target.path()), before);
}

void tst_TransferControl::cancelledExtractionLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<bool>("blocks");
    QTest::newRow("entries read one stream at a time") << false;
    QTest::newRow("the register in independent blocks") << true;
}

void tst_TransferControl::cancelledExtractionLeavesTheFolderAsItWas()
{
    QFETCH(bool, blocks);
    QTemporaryDir work, target;
    const QString archive = work.filePath(QStringLiteral("REDF.zip"));
    constexpr qsizetype PartBytes = qsizetype{2} * 1024 * 1024;
    if (blocks) {
        // Both archive writers return an error text, so an empty string means success.
        QCOMPARE(BlockZip::write(archive, "REDF", payload(4 * PartBytes), qsizetype{256} * 1024), QString());
    } else {
        // Store keeps the data uncompressed, so the four entries of 2 MiB make an archive of more
        // than 8 MiB.
        ZipBuilder zip(ZipBuilder::Compression::Store);
        for (int i = 0; i < 4; ++i)
            zip.file(QByteArrayLiteral("parte") + QByteArray::number(i), payload(PartBytes));
        QCOMPARE(zip.write(archive), QString());
    }
    // In the row with blocks this is the very file the extraction replaces, so a cancel must leave
    // the old content; in the other row it only stands by.
    QVERIFY(TestFiles::write(target.filePath(QStringLiteral("REDF")), "registro antigo"));
    const auto before = DirSnapshot::take(target.path());

    std::atomic<bool> cancelled = false;
    TransferControl control;
    control.cancelled = &cancelled;
    // The first report comes after the first block is written: the cancel lands mid-extraction.
    qint64 reportedAt = -1;
    // Keeps the count of the first report only; later ones, if they come, do not overwrite it.
    control.progress = [&](qint64 done, qint64) {
        if (reportedAt < 0)
            reportedAt = done;
        cancelled = true;
    };
    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(target.path());
    if (blocks)
        extractor.setRegister(QStringLiteral("REDF"));
    extractor.setControl(control);
    // Unlike the download, which returns a result marked as cancelled, the extraction reports a
    // cancel by throwing.
    QVERIFY_THROWS_EXCEPTION(EOperationCancelled, extractor.Extract());
    // Proves that the cancel came after some work was done and before the end: progress is
    // measured in bytes of the archive, not of the extracted files.
    QVERIFY(reportedAt > 0 && reportedAt < QFileInfo(archive).size());
    QCOMPARE(DirSnapshot::take(target.path()), before);

    // Without a cancel the same archive extracts whole.
    cancelled = false;
    // Removes the callback as well as the flag; the old callback would raise the flag again at its
    // first report.
    extractor.setControl({});
    extractor.Extract();
    const QString last = blocks ? QStringLiteral("REDF") : QStringLiteral("parte3");
    // Either REDF with 8388608 bytes in place of the short old text, or parte3, the last of four
    // entries, with 2097152.
    QCOMPARE(QFileInfo(target.filePath(last)).size(), blocks ? 4 * PartBytes : PartBytes);
}

QTEST_GUILESS_MAIN(tst_TransferControl)
#include "tst_transfer_control.moc"
