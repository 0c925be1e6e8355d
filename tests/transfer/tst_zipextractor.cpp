/*
 * Checks how entry names are normalized and what extracting an archive leaves on disk. Each
 * extraction test works in its own temporary root, where base is the target and also holds the
 * archive, and outside is a neighbouring folder that has to stay unchanged. build produces the
 * archive for a fixture, altering the written bytes where the writer cannot produce the damage
 * itself. The tests take a directory snapshot before Extract and compare it afterwards, so stray,
 * partial or changed files show up along with a wrong error text.
 */
#include "ArchivePath.h"
#include "DirSnapshot.h"
#include "Exception.h"
#include "ZipBuilder.h"
#include "ZipExtractor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Selects what build writes, and serves as a test data column, so a row names its archive without
// building it.
enum class Fixture {
    DotDot,
    NestedDotDot,
    Absolute,
    BackslashDotDot,
    DriveLetter,
    SymlinkOut,
    SymlinkInside,
    Fifo,
    Truncated,
    BadCrc,
    Bomb,
    HiddenBomb,
    TooManyEntries,
    Duplicate,
    NotZip,
    MissingArchive,
    FolderOverFile,
    FileOverFolder,
    LinkedTargetFolder,
};

const QByteArray First = "primeira entrada, válida\r\n";

bool writeFile(const QString &path, const QByteArray &data)
{
    // QFile::open does not create folders, so the parents are made first. Opening for writing
    // replaces earlier contents, which build relies on to store the altered archive under the same
    // name.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array, so compare the result with
    // contents that are not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(qsizetype size)
{
    // The fixed seed gives the same bytes on every run. Random bytes hardly compress, which
    // Truncated and HiddenBomb depend on for their sizes.
    QRandomGenerator generator(47213);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

quint16 le16(const QByteArray &data, qsizetype at)
{
    // ZIP stores its numbers low byte first: the bytes 2C 01 give 0x012C, which is 300. The uchar
    // casts keep bytes above 0x7F from turning negative.
    return quint16(uchar(data[at]) | uchar(data[at + 1]) << 8);
}

// Marks the named entry as a FIFO in the central directory (Unix mode in the external attributes).
bool markAsFifo(QByteArray &zip, const QByteArray &name)
{
    // In a central directory record the name length is at offset 28 and the name starts at 46. The
    // name has to match in full, so other entries are passed over.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, le16(zip, at + 28)) != name)
            continue;
        // A Unix mode fills the upper half of the external attributes, at offsets 40 and 41. Octal
        // 0010644 is 0x11A4, so A4 goes to 40 and 11 to 41. The mode counts as a Unix one because
        // of the host byte at offset 5.
        const quint16 mode = 0010644;
        zip[at + 5] = 3; // made by Unix
        zip[at + 40] = char(mode & 0xff);
        zip[at + 41] = char(mode >> 8);
        return true;
    }
    return false;
}

// Writes the fixture's archive (and its surroundings) under root; "base" is the target directory.
QString build(Fixture fixture, const QString &root)
{
    // The archive lies inside the extraction target, as the tests expect. An empty return value
    // means that the fixture could not be built, which the callers check before extracting.
    const QString archive = root + QStringLiteral("/base/R1.zip");
    const QByteArray outside = QFile::encodeName(root + QStringLiteral("/outside"));
    ZipBuilder zip;
    // A harmless entry comes first, so an extractor that writes entries as it reads them would
    // leave first.txt behind when it refuses a later one, and the snapshot would show it.
    zip.file("first.txt", First);
    QByteArray raw;
    switch (fixture) {
    case Fixture::DotDot:
        zip.file("../evil.txt", "x");
        break;
    case Fixture::NestedDotDot:
        zip.file("dir/../../evil.txt", "x");
        break;
    case Fixture::Absolute:
        zip.file(outside + "/abs.txt", "x");
        break;
    case Fixture::BackslashDotDot:
        zip.file("..\\evil.txt", "x");
        break;
    case Fixture::DriveLetter:
        zip.file("C:/evil.txt", "x");
        break;
    case Fixture::SymlinkOut:
        // From base, the link leads to root/outside. If it were created and then followed, the
        // second entry would overwrite outside/secret.txt.
        zip.symlink("link", "../outside").file("link/secret.txt", "hacked");
        break;
    case Fixture::SymlinkInside:
        zip.symlink("atalho", "first.txt");
        break;
    case Fixture::Fifo:
        zip.file("fila", "x");
        break;
    case Fixture::Truncated:
        // The megabyte of random data makes up nearly the whole file, so a cut at 60 percent, near
        // byte 629,000, falls inside this entry and also removes last.txt and the central
        // directory at the end.
        zip.file("grande.bin", randomBytes(1 << 20)).file("last.txt", "fim");
        break;
    case Fixture::BadCrc:
        // Stored data appears unchanged in the archive, so its text can be found and altered
        // below. The new builder drops the entry queued above, which is why first.txt is added
        // again.
        zip = ZipBuilder(ZipBuilder::Compression::Store);
        zip.file("first.txt", First).file("dados.txt", "CONTEUDO-ORIGINAL-0123456789");
        break;
    case Fixture::Bomb:
        zip.file("zeros.bin", QByteArray(50 * 1024 * 1024, '\0'));
        break;
    case Fixture::HiddenBomb: // the whole archive's ratio stays low
        // About 58 MB come out of little more than 8 MB, a ratio near 7 for the whole archive,
        // while the zeros alone shrink about a thousandfold. The ratio therefore has to be judged
        // per entry to catch it.
        zip.file("aleatorio.bin", randomBytes(8 * 1024 * 1024))
            .file("zeros.bin", QByteArray(50 * 1024 * 1024, '\0'));
        break;
    case Fixture::TooManyEntries:
        // With first.txt this makes four entries, one more than the limit of 3 used by its row.
        zip.file("b.txt", "b").file("c.txt", "c").file("d.txt", "d");
        break;
    case Fixture::Duplicate:
        zip.file("a.txt", "um").file("a.txt", "dois");
        break;
    case Fixture::NotZip:
        return writeFile(archive, "isto não é um arquivo compactado\n") ? archive : QString();
    // Nothing is written, but the path is returned because an empty one would count as a failed
    // build.
    case Fixture::MissingArchive:
        return archive;
    case Fixture::FolderOverFile:
        // The plain file occupies the name that the archive wants for a folder. It is created
        // before the test takes its snapshot, so it has to survive the refusal.
        writeFile(root + QStringLiteral("/base/relatorio"), "um arquivo");
        zip.folder("relatorio/").file("relatorio/a.txt", "a");
        break;
    case Fixture::FileOverFolder:
        writeFile(root + QStringLiteral("/base/dados/x.txt"), "x");
        zip.file("dados", "d");
        break;
    case Fixture::LinkedTargetFolder:
        // The link target is relative to base, so base/sub leads to root/outside. The entry name
        // itself is harmless here; the danger is in what already exists in the target.
        QFile::link(QStringLiteral("../outside"), root + QStringLiteral("/base/sub"));
        zip.file("sub/secret.txt", "hacked");
        break;
    }
    if (!zip.write(archive).isEmpty())
        return {};
    // The damage is done on the finished bytes, since the writer produces well-formed archives.
    // Fixtures without an alteration are written back as they were.
    raw = readFile(archive);
    if (fixture == Fixture::Truncated)
        raw.truncate(raw.size() * 6 / 10);
    // Changes the T of CONTEUDO to a lowercase t. Length and structure stay intact, so the stored
    // CRC is what no longer matches.
    if (fixture == Fixture::BadCrc)
        raw[raw.indexOf("CONTEUDO") + 3] ^= 0x20;
    if (fixture == Fixture::Fifo && !markAsFifo(raw, "fila"))
        return {};
    return writeFile(archive, raw) ? archive : QString();
}

// root/base holds the archive and an existing file; root/outside is a neighbour nothing may touch.
bool prepareRoot(const QString &root)
{
    return writeFile(root + QStringLiteral("/base/keep.txt"), "mantido") &&
           writeFile(root + QStringLiteral("/outside/secret.txt"), "segredo");
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row, so
// the two have to be renamed together. QFETCH finds columns by name and type.
class TestZipExtractor : public QObject
{
    Q_OBJECT

private slots:
    void normalizesEntryNames_data();
    void normalizesEntryNames();
    void refusesHarmfulArchives_data();
    void refusesHarmfulArchives();
    void extractsFilesAndFolders();
    void extractsEmptyArchive();
    void unrepresentableEntriesStayPlainFiles_data();
    void unrepresentableEntriesStayPlainFiles();
};

void TestZipExtractor::normalizesEntryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("path");

    const auto safe = [](const char *row, const QString &name, const QString &path) {
        QTest::newRow(row) << name << true << path;
    };
    // The path stays empty because the test does not compare it for refused names.
    const auto unsafe = [](const char *row, const QString &name) {
        QTest::newRow(row) << name << false << QString();
    };
    safe("plain file", "R1.txt", "R1.txt");
    safe("folder entry", "dir/sub/", "dir/sub");
    safe("dot segments and doubled separators", "./dir//./a.txt", "dir/a.txt");
    safe("backslash as separator", "dir\\a.txt", "dir/a.txt");
    safe("dots inside a name", "a..b/c.d.txt", "a..b/c.d.txt");
    // An empty path with a safe result means the target folder itself, unlike the empty name
    // below, which is refused.
    safe("the target itself", "./", "");
    safe("accents", "relatório/ação.txt", "relatório/ação.txt");
    unsafe("empty", "");
    unsafe("parent", "../x");
    unsafe("parent in the middle", "a/../../x");
    // The name would resolve to x inside the target, yet a parent segment is refused wherever it
    // leads.
    unsafe("parent even when it stays inside", "a/../x");
    unsafe("parent with backslashes", "a\\..\\..\\x");
    unsafe("absolute", "/etc/passwd");
    unsafe("absolute with backslash", "\\x");
    unsafe("UNC path", "\\\\server\\share\\x");
    unsafe("drive letter", "C:/x");
    unsafe("drive-relative", "C:x");
    unsafe("alternate stream", "a.txt:stream");
    unsafe("trailing dots name a parent on Windows", "a/.../x");
    unsafe("dot and space", "a/. ./x");
    unsafe("line feed", "a\nb");
    // The NUL is added as a QChar because a plain C string would end at it and test only "a".
    unsafe("NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
}

void TestZipExtractor::normalizesEntryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QFETCH(QString, path);

    // Starts as the opposite of the expected result, so a call that leaves ok untouched fails the
    // comparison.
    bool ok = !safe;
    const QString normalized = ArchivePath::normalized(name, &ok);
    QCOMPARE(ok, safe);
    if (safe)
        QCOMPARE(normalized, path);
}

void TestZipExtractor::refusesHarmfulArchives_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<ExtractLimits>("limits");
    QTest::addColumn<QString>("expected"); // %1 is the archive's path

    const ExtractLimits defaults;
    // The 50 MB of zeros exceed this 8 MB cap, and the huge ratio limit keeps the ratio check from
    // refusing the archive first with another message.
    ExtractLimits tightSize;
    tightSize.maxTotalBytes = 8 * 1024 * 1024;
    tightSize.maxRatio = 1e9;
    ExtractLimits fewEntries;
    fewEntries.maxEntries = 3;
    // The texts are compared in full, so a change in the extractor's wording has to be repeated
    // here. The entry name is expected as the reader delivers it, not in normalized form.
    const QString unsafe = QStringLiteral("O arquivo compactado contém um caminho inseguro: %1.");
    const QString link = QStringLiteral("O arquivo compactado contém um vínculo (link), recusado: %1.");
    const QString corrupt = QStringLiteral("Arquivo compactado inválido ou corrompido: R1.zip.");

    QTest::newRow("parent folder") << Fixture::DotDot << defaults << unsafe.arg("../evil.txt");
    QTest::newRow("parent folder behind a subfolder")
        << Fixture::NestedDotDot << defaults << unsafe.arg("dir/../../evil.txt");
    // The reader itself already turns the "\\" into "/".
    QTest::newRow("parent folder with backslash")
        << Fixture::BackslashDotDot << defaults << unsafe.arg("../evil.txt");
    QTest::newRow("drive letter") << Fixture::DriveLetter << defaults << unsafe.arg("C:/evil.txt");
    QTest::newRow("symlink leading out, then a file through it")
        << Fixture::SymlinkOut << defaults << link.arg("link");
    // The link points at a file within the target, which shows that links are refused for being
    // links and not for where they lead.
    QTest::newRow("symlink inside the target") << Fixture::SymlinkInside << defaults << link.arg("atalho");
    QTest::newRow("truncated archive") << Fixture::Truncated << defaults << corrupt;
    QTest::newRow("bad CRC") << Fixture::BadCrc << defaults << corrupt;
    QTest::newRow("bomb over the size cap")
        << Fixture::Bomb << tightSize << "O arquivo compactado excede o tamanho permitido.";
    QTest::newRow("bomb over the ratio cap")
        << Fixture::Bomb << defaults << "O arquivo compactado excede a taxa de compressão permitida.";
    QTest::newRow("bomb entry beside incompressible data")
        << Fixture::HiddenBomb << defaults << "O arquivo compactado excede a taxa de compressão permitida.";
    QTest::newRow("too many entries") << Fixture::TooManyEntries << fewEntries
                                      << "O arquivo compactado contém entradas demais (mais de 3).";
    QTest::newRow("same entry twice")
        << Fixture::Duplicate << defaults << "O arquivo compactado contém a entrada repetida: a.txt.";
    QTest::newRow("not an archive") << Fixture::NotZip << defaults << corrupt;
    // The %1 is left in place here because the temporary root does not exist until the row runs.
    QTest::newRow("archive missing") << Fixture::MissingArchive << defaults
                                     << "Arquivo compactado não encontrado: %1.";
    QTest::newRow("folder where a file is")
        << Fixture::FolderOverFile << defaults
        << "Não foi possível extrair a pasta relatorio: já existe um arquivo com esse nome no destino.";
    QTest::newRow("file where a folder is")
        << Fixture::FileOverFolder << defaults
        << "Não foi possível extrair o arquivo dados: já existe uma pasta com esse nome no destino.";
    QTest::newRow("target folder is a link leading out")
        << Fixture::LinkedTargetFolder << defaults
        << "O diretório de destino contém um vínculo (link) no lugar da pasta sub.";
}

void TestZipExtractor::refusesHarmfulArchives()
{
    QFETCH(Fixture, fixture);
    QFETCH(ExtractLimits, limits);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString archive = build(fixture, root.path());
    QVERIFY(!archive.isEmpty());
    if (fixture == Fixture::Absolute)
        expected = expected.arg(root.path() + QStringLiteral("/outside/abs.txt"));
    // Taken after build, so the archive and any blocking file, folder or link count as part of the
    // state that has to remain.
    const auto before = DirSnapshot::take(root.path());

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(root.filePath(QStringLiteral("base")));
    extractor.setLimits(limits);
    // Stays empty when Extract does not throw. Each row expects a text, so an accepted archive
    // fails the comparison.
    QString error;
    try {
        extractor.Extract();
    } catch (const Exception &e) {
        error = e.Message();
    }

    // The path is filled in only where a %1 remains, because QString::arg warns when there is no
    // marker to replace.
    QCOMPARE(error, expected.contains(u"%1") ? expected.arg(archive) : expected);
    // Nothing outside, nothing partial, no temporary folder: the whole tree is as it was.
    QCOMPARE(DirSnapshot::take(root.path()), before);
}

void TestZipExtractor::extractsFilesAndFolders()
{
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    QVERIFY(writeFile(base + QStringLiteral("/a.txt"), "antigo"));
    // A read-only file stands where the archive has a new a.txt. The extractor has to replace it,
    // and the check near the end requires that the result is writable by its owner again.
    QVERIFY(QFile::setPermissions(base + QStringLiteral("/a.txt"), QFile::ReadOwner));
    QVERIFY(writeFile(base + QStringLiteral("/dir/keep.txt"), "fica"));
    const QByteArray binary = randomBytes(300000);
    const QString archive = base + QStringLiteral("/R1.zip");
    // The entries cover a folder that already has contents, an empty folder, a "./" prefix,
    // accents with a blank, and implicita/e.txt, whose folder has no entry of its own and has to
    // be created.
    const QString built = ZipBuilder()
                              .file("a.txt", "novo")
                              .folder("dir/")
                              .file("dir/b.txt", "b")
                              .file("dir/sub/c.bin", binary)
                              .folder("vazia/")
                              .file("./d.txt", "d")
                              .file("implicita/e.txt", "e")
                              .file("relatório ação.txt", "ç")
                              .write(archive);
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QByteArray archiveBytes = readFile(archive);
    const auto outsideBefore = DirSnapshot::take(root.filePath(QStringLiteral("outside")));

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    extractor.Extract();

    // Lists are compared in order, so the names follow the sorting of the snapshot's keys, with
    // the capital R before the small letters. A leftover temporary file or folder would appear as
    // an extra name.
    const QStringList expected{"R1.zip",    "a.txt",           "d.txt",    "dir",
                               "dir/b.txt", "dir/keep.txt",    "dir/sub",  "dir/sub/c.bin",
                               "implicita", "implicita/e.txt", "keep.txt", "relatório ação.txt",
                               "vazia"};
    QCOMPARE(DirSnapshot::take(base).keys(), expected);
    QCOMPARE(readFile(base + QStringLiteral("/a.txt")), QByteArray("novo"));
    QCOMPARE(readFile(base + QStringLiteral("/dir/keep.txt")), QByteArray("fica"));
    QCOMPARE(readFile(base + QStringLiteral("/dir/sub/c.bin")), binary);
    QCOMPARE(readFile(base + QStringLiteral("/relatório ação.txt")), QByteArray("ç"));
    // The archive sits in the folder being filled, so its bytes are compared to show that the
    // extraction left it alone.
    QCOMPARE(readFile(archive), archiveBytes);
    QVERIFY(QFile::permissions(base + QStringLiteral("/a.txt")) & QFile::WriteOwner);
    QCOMPARE(DirSnapshot::take(root.filePath(QStringLiteral("outside"))), outsideBefore);
}

void TestZipExtractor::extractsEmptyArchive()
{
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString archive = root.filePath(QStringLiteral("base/R1.zip"));
    // An archive without entries is valid: Extract has to return without an exception, which would
    // fail the test here, and the tree has to stay as it was.
    QVERIFY(ZipBuilder().write(archive).isEmpty());
    const auto before = DirSnapshot::take(root.path());

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(root.filePath(QStringLiteral("base")));
    extractor.Extract();

    QCOMPARE(DirSnapshot::take(root.path()), before);
}

// A ZIP cannot carry a hard link (the writer stores a plain empty file) nor a FIFO (the reader makes
// a plain file of it). Whatever a reader makes of such an entry, it must not be a link or a special file.
void TestZipExtractor::unrepresentableEntriesStayPlainFiles_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("name");

    QTest::newRow("hard link to a file outside") << false << "b.txt";
    QTest::newRow("FIFO") << true << "fila";
}

void TestZipExtractor::unrepresentableEntriesStayPlainFiles()
{
    QFETCH(bool, fifo);
    QFETCH(QString, name);

    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    // The FIFO archive needs its bytes altered, so it comes from build. The hard link one can be
    // written directly.
    const QString archive = fifo ? build(Fixture::Fifo, root.path()) : base + QStringLiteral("/R1.zip");
    if (!fifo)
        QVERIFY(ZipBuilder()
                    .file("a.txt", "a")
                    .hardlink("b.txt", "../outside/secret.txt")
                    .write(archive)
                    .isEmpty());
    QVERIFY(!archive.isEmpty());
    const auto outsideBefore = DirSnapshot::take(root.filePath(QStringLiteral("outside")));

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    try {
        // Both outcomes are accepted. If the extractor refuses the archive, its message has to
        // name the entry, so an unrelated failure does not pass.
        extractor.Extract();
    } catch (const Exception &e) {
        QVERIFY2(e.Message().contains(name), qPrintable(e.Message())); // refusing it is fine too
    }

    QCOMPARE(DirSnapshot::take(root.filePath(QStringLiteral("outside"))), outsideBefore);
    struct stat secret
    {
    };
    QCOMPARE(
        ::stat(QFile::encodeName(root.filePath(QStringLiteral("outside/secret.txt"))).constData(), &secret),
        0);
    // A hard link made in base would raise this count to 2 even though the file's contents stay
    // the same.
    QCOMPARE(secret.st_nlink, nlink_t(1));
    struct stat extracted
    {
    };
    // lstat looks at the entry itself, where stat would follow a symbolic link and report its
    // target. When the archive was refused the file may be absent, and then there is nothing to
    // check.
    if (::lstat(QFile::encodeName(base + u'/' + name).constData(), &extracted) == 0) {
        QVERIFY(S_ISREG(extracted.st_mode));
        QCOMPARE(extracted.st_nlink, nlink_t(1));
    }
}

// Runs on a QCoreApplication, so no display is needed. The include below brings in the meta-object
// code, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(TestZipExtractor)
#include "tst_zipextractor.moc"
