// The archive digest against the standard's test vectors, in one piece, in pieces and from a file.
#include "Sha256.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class tst_Sha256 : public QObject
{
    Q_OBJECT

private slots:
    void knownDigests_data();
    void knownDigests();
    void fileDigestMatchesTheData();
    void unreadableFileIsRefused();
};

void tst_Sha256::knownDigests_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length
    // (56 + 1 + 8 = 65), so the padding spills into a second block.
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << QByteArray(
                                       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes is exactly 15625 blocks of 64, so the padding gets a block to itself.
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray(
                                        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void tst_Sha256::knownDigests()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, hex);
    Sha256 whole;
    whole.addData(data);
    QCOMPARE(whole.hexResult(), hex);

    // Fed in uneven pieces, as a download arrives.
    Sha256 pieces;
    // The advance uses the old step before step grows, giving pieces of 1, 4, 13, 40 bytes and so
    // on, the last cut to what is left: "abc" goes in as 1 and 2. Empty data skips the loop, so
    // hexResult() also runs with nothing added.
    for (qsizetype at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1)
        pieces.addData(QByteArrayView(data).sliced(at, std::min(step, data.size() - at)));
    QCOMPARE(pieces.hexResult(), hex);
}

void tst_Sha256::fileDigestMatchesTheData()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("REDF.zip"));
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The shift by 9 makes neighbouring 512-byte stretches differ; the product alone would repeat
    // every 256 bytes.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131) ^ (i >> 9));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    // Closing writes out what QFile still buffers, so ofFile() reads the full length.
    file.close();

    qint64 size = -1;
    QByteArray hex;
    QVERIFY(Sha256::ofFile(path, &size, &hex));
    QCOMPARE(size, data.size());
    Sha256 expected;
    expected.addData(data);
    QCOMPARE(hex, expected.hexResult());
}

void tst_Sha256::unreadableFileIsRefused()
{
    qint64 size = -1;
    QByteArray hex;
    QVERIFY(!Sha256::ofFile(QStringLiteral("/nao/existe.zip"), &size, &hex));
    // A refused file must leave the caller's size at -1.
    QCOMPARE(size, -1);
}

QTEST_GUILESS_MAIN(tst_Sha256)
#include "tst_digest_sha256.moc"
