// The register unpacked while its archive downloads: the extraction ends exactly as it ends without the
// head start, whatever the archive holds, takes nothing the finished archive does not confirm, and a
// download that fails leaves the target folder as it was.
#include "BlockZip.h"
#include "DirSnapshot.h"
#include "EarlyRegister.h"
#include "Exception.h"
#include "FtpDownload.h"
#include "FtpFixture.h"
#include "PlainFtpSettings.h"
#include "TestFiles.h"
#include "ZipExtractor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Passed to every BlockZip::write here as the block size, and the unit the content sizes are given
// in: 40 * BlockBytes is 2,621,440 bytes.
constexpr qsizetype BlockBytes = qsizetype{64} * 1024;

// Incompressible, so that the archive is large enough to be worth a head start: deflated, any such
// content of one size takes the same room.
QByteArray noise(qsizetype bytes, quint32 seed)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return data;
}

// Noise with a repeated line every few kilobytes that a deflater refers back to, also across blocks.
QByteArray payload(qsizetype bytes, quint32 seed)
{
    QByteArray data = noise(bytes, seed);
    const QByteArray line = QByteArrayLiteral("10110042490114202601050000001230010J00012345678000195\r\n");
    // The bound keeps each replacement inside the array, so lines overwrite noise and the size
    // stays at bytes. A step of 3000 puts about 21 lines in every 64 KiB and is well within
    // deflate's 32 KiB window, so a line near the start of one block can refer to one in the block
    // before.
    for (qsizetype at = 0; at + line.size() <= bytes; at += 3000)
        data.replace(at, line.size(), line);
    return data;
}

// Takes size and SHA-256 from the served archive itself, faults included, so a deliberately broken
// archive still matches its expectation and the download succeeds.
ArchiveExpectation describe(const QString &archive)
{
    const QByteArray bytes = TestFiles::read(archive);
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()};
}

// The extraction's message, empty when it succeeded.
QString extract(const QString &archive, const QString &base, EarlyRegister *early)
{
    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    extractor.setRegister(QStringLiteral("R1"));
    // May be null, which gives the plain extraction the other runs are measured against.
    extractor.setEarly(early);
    try {
        extractor.Extract();
    } catch (const Exception &e) {
        // The exception becomes text so that a run that fails can be compared with another run
        // that fails, message for message.
        return e.Message();
    }
    return {};
}

} // namespace

// Drives EarlyRegister in three ways: through a real download followed by an extraction, by hand
// with an archive end that belongs to another file, and through a download that is cut. Qt Test
// runs the private slots and feeds the rows of a _data slot to the slot of the same name.
class tst_EarlyRegister : public QObject
{
    Q_OBJECT

private slots:
    void endsAsWithoutTheHeadStart_data();
    void endsAsWithoutTheHeadStart();
    void discardsWhatTheArchiveDoesNotConfirm();
    void failedDownloadLeavesTheFolderAsItWas();
};

void tst_EarlyRegister::endsAsWithoutTheHeadStart_data()
{
    QTest::addColumn<BlockZip::Fault>("fault");
    QTest::addColumn<QByteArray>("readMe");
    // What isUnderway() must say once the download is over. Only the last two rows expect false;
    // in the other faulty rows work does begin, and the extraction has to cope with what was
    // begun.
    QTest::addColumn<bool>("begins");

    QTest::newRow("sound blocks") << BlockZip::Fault::None << QByteArray() << true;
    QTest::newRow("sound blocks and an entry after them")
        << BlockZip::Fault::None << QByteArray("leia\n") << true;
    QTest::newRow("blocks that refer back") << BlockZip::Fault::PrimedBlocks << QByteArray() << true;
    QTest::newRow("a boundary a byte off") << BlockZip::Fault::ShiftedBoundary << QByteArray() << true;
    QTest::newRow("the first block ends the stream")
        << BlockZip::Fault::FinalBlockFirst << QByteArray() << true;
    QTest::newRow("a wrong CRC-32") << BlockZip::Fault::WrongCrc << QByteArray() << true;
    QTest::newRow("a byte after the stream") << BlockZip::Fault::TrailingByte << QByteArray() << true;
    QTest::newRow("blocks larger than the data") << BlockZip::Fault::SizesDisagree << QByteArray() << false;
    QTest::newRow("a malformed index") << BlockZip::Fault::MalformedIndex << QByteArray() << false;
}

void tst_EarlyRegister::endsAsWithoutTheHeadStart()
{
    QFETCH(BlockZip::Fault, fault);
    QFETCH(QByteArray, readMe);
    QFETCH(bool, begins);
    QTemporaryDir served, withEarly, without;
    // The 333 bytes over forty whole blocks make the content 2,621,773 bytes long, so its size is
    // no multiple of BlockBytes.
    const QByteArray content = payload(40 * BlockBytes + 333, 47213);
    const QString archive = served.filePath(QStringLiteral("R1.zip"));
    QCOMPARE(BlockZip::write(archive, "R1", content, BlockBytes, fault, readMe), QString());
    FtpFixture server(served.path());
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));

    const QString local = withEarly.filePath(QStringLiteral("R1.zip"));
    // Qt Test fails a row whose expected message never comes. Without this, a sound archive whose
    // head start went unused would still pass, since the plain extraction gives the same files.
    if (fault == BlockZip::Fault::None)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("the register unpacked during the download"));
    // The same object goes to the download and then to the extraction, so it has to outlive both,
    // and its folder has to be the one extracted into.
    EarlyRegister early(withEarly.path(), QStringLiteral("R1"));
    const FtpResult fetched =
        FtpDownload::get({server.address(), FtpFixture::user(), server.password()}, QStringLiteral("R1.zip"),
                         local, plainFtpSettings(), describe(archive), {}, &early);
    QVERIFY2(fetched.ok, qPrintable(fetched.error));
    QCOMPARE(TestFiles::read(local), TestFiles::read(archive));
    QCOMPARE(early.isUnderway(), begins);

    QVERIFY(QFile::copy(archive, without.filePath(QStringLiteral("R1.zip"))));
    // The expected message is not written out anywhere: it is whatever the plain extraction says
    // of the same archive, empty or not. The copy lies in a folder of its own so that the two
    // results can be compared whole.
    const QString expected = extract(without.filePath(QStringLiteral("R1.zip")), without.path(), nullptr);
    QCOMPARE(extract(local, withEarly.path(), &early), expected);
    // Both folders began with nothing but R1.zip, so a working file left by the head start would
    // show up here as a difference.
    QCOMPARE(DirSnapshot::take(withEarly.path()), DirSnapshot::take(without.path()));
    if (fault == BlockZip::Fault::None)
        QCOMPARE(TestFiles::read(withEarly.filePath(QStringLiteral("R1"))), content);
}

// The archive's end said one thing and the file that arrived holds another (it changed on the server
// between the two fetches): the register comes from the file, not from what was begun on.
void tst_EarlyRegister::discardsWhatTheArchiveDoesNotConfirm()
{
    QTemporaryDir work, target;
    const QString first = work.filePath(QStringLiteral("first.zip"));
    const QString archive = target.filePath(QStringLiteral("R1.zip"));
    const QByteArray content = noise(40 * BlockBytes, 2);
    QCOMPARE(BlockZip::write(first, "R1", noise(40 * BlockBytes, 1), BlockBytes), QString());
    QCOMPARE(BlockZip::write(archive, "R1", content, BlockBytes), QString());
    const QByteArray firstBytes = TestFiles::read(first);
    // With equal sizes, the length alone cannot give the exchange away; only the contents differ,
    // being noise from seeds 1 and 2.
    QCOMPARE(QFileInfo(archive).size(), firstBytes.size());

    EarlyRegister early(target.path(), QStringLiteral("R1"));
    const qint64 size = firstBytes.size();
    // These calls stand in for a download: the end of the archive comes first and is taken from
    // first.zip, then the file being written is named, then all its bytes are reported as there,
    // and last the transfer ends.
    early.takeTail(firstBytes.right(early.tailWanted(size)), size);
    early.landing(archive);
    early.landed(size);
    early.ended();
    // If nothing had begun, the checks below would pass on a plain extraction and prove nothing.
    QVERIFY(early.isUnderway());

    QCOMPARE(extract(archive, target.path(), &early), QString());
    QCOMPARE(TestFiles::read(target.filePath(QStringLiteral("R1"))), content);
    // Hidden entries are listed too, so a working file with a leading dot would also fail the
    // check.
    QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("R1"), QStringLiteral("R1.zip")}));
}

void tst_EarlyRegister::failedDownloadLeavesTheFolderAsItWas()
{
    QTemporaryDir served, target;
    const QString archive = served.filePath(QStringLiteral("R1.zip"));
    QCOMPARE(BlockZip::write(archive, "R1", payload(80 * BlockBytes, 3), BlockBytes), QString());
    // A register from an earlier run is already there; it has to survive with its contents
    // unchanged.
    QVERIFY(TestFiles::write(target.filePath(QStringLiteral("R1")), "registro antigo"));
    const auto before = DirSnapshot::take(target.path());
    FtpFixture server(served.path(), FtpFixture::Mode::Cut);
    QVERIFY2(server.isRunning(), qPrintable(server.errors()));

    {
        // The inner scope destroys the EarlyRegister before the folder is compared, so whatever
        // its destructor does is part of what is checked.
        EarlyRegister early(target.path(), QStringLiteral("R1"));
        const FtpResult fetched = FtpDownload::get(
            {server.address(), FtpFixture::user(), server.password()}, QStringLiteral("R1.zip"),
            target.filePath(QStringLiteral("R1.zip")), plainFtpSettings(), describe(archive), {}, &early);
        QVERIFY(!fetched.ok);
        QCOMPARE(fetched.error,
                 QStringLiteral("Conexão com o servidor FTP perdida durante a transferência."));
    }
    QCOMPARE(DirSnapshot::take(target.path()), before);
}

// The main function creates a QCoreApplication and needs no display. The moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_EarlyRegister)
#include "tst_transfer_early.moc"
