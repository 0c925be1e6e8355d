/*
 * Checks the FileOps functions and DecodeDate, the former against real files, directories and
 * links. Before each row init builds the same small tree in a new temporary folder, so a row that
 * deletes or changes something does not affect the next. Tests with relative names enter that
 * folder through CurrentDir, which changes the directory of the whole process until its scope
 * ends. The links show where a function follows a link and where it acts on the link itself.
 */
#include "DateUtils.h"
#include "FileOps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A failing QVERIFY marks the test as failed but returns only from this helper, so the caller
// carries on.
void writeFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("REDF");
}

// Runs in dir as the process's current directory, restoring the previous one afterwards.
class CurrentDir
{
public:
    // The old directory is saved before the change, and the destructor restores it even when a
    // failing QCOMPARE leaves the test early.
    explicit CurrentDir(const QString &dir) : m_previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentDir() { QDir::setCurrent(m_previous); }
    // Not copyable, because each copy would switch the directory back once more when destroyed,
    // perhaps in the middle of another scope.
    CurrentDir(const CurrentDir &) = delete;
    CurrentDir &operator=(const CurrentDir &) = delete;

private:
    QString m_previous;
};

} // namespace

class tst_FileOps : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void existence_data();
    void existence();
    void deleteFile_data();
    void deleteFile();
    void setAttributesNormalMakesFileWritable();
    void pathDelimiterIsThePlatformOne();
    void decodeDate_data();
    void decodeDate();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Builds the tree for one row: a file, a directory, a link to each and a link to nothing. The link
// targets are full paths, so they resolve whatever the current directory is.
void tst_FileOps::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeFile(m_dir->filePath(QStringLiteral("registro.txt")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("exports")));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("registro.txt")),
                        m_dir->filePath(QStringLiteral("link.txt"))));
    // gone.txt is not created anywhere, which leaves this link dangling.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone.txt")),
                        m_dir->filePath(QStringLiteral("dangling.txt"))));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("exports")),
                        m_dir->filePath(QStringLiteral("exports-link"))));
}

void tst_FileOps::existence_data()
{
    QTest::addColumn<QString>("name"); // relative to the temporary directory, which is the current one
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("directory");
    QTest::newRow("regular file") << "registro.txt" << true << false;
    QTest::newRow("relative with ./") << "./registro.txt" << true << false;
    QTest::newRow("directory") << "exports" << false << true;
    QTest::newRow("directory with separator") << "exports/" << false << true;
    QTest::newRow("missing") << "registro.zip" << false << false;
    QTest::newRow("empty path") << "" << false << false;
    QTest::newRow("link to a file") << "link.txt" << true << false;
    // Existence is asked of the target, so a link to nothing counts as neither file nor directory.
    QTest::newRow("dangling link") << "dangling.txt" << false << false;
}

void tst_FileOps::existence()
{
    QFETCH(QString, name);
    QFETCH(bool, file);
    QFETCH(bool, directory);
    CurrentDir here(m_dir->path());
    QCOMPARE(FileOps::FileExists(name), file);
    QCOMPARE(FileOps::DirectoryExists(name), directory);
    // An empty name is left out because filePath would return the temporary folder itself, which
    // exists as a directory, while the row expects false.
    if (!name.isEmpty()) {
        const QString absolute = m_dir->filePath(name);
        QCOMPARE(FileOps::FileExists(absolute), file);
        QCOMPARE(FileOps::DirectoryExists(absolute), directory);
    }
}

void tst_FileOps::deleteFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("file") << "registro.txt" << true;
    QTest::newRow("missing file") << "registro.zip" << false;
    // Only directories themselves are refused; a link to one is removed like a file, as the last
    // row shows.
    QTest::newRow("directory is kept") << "exports" << false;
    QTest::newRow("empty path") << "" << false;
    QTest::newRow("link to a file: the link goes") << "link.txt" << true;
    QTest::newRow("dangling link goes") << "dangling.txt" << true;
    QTest::newRow("link to a directory goes") << "exports-link" << true;
}

void tst_FileOps::deleteFile()
{
    QFETCH(QString, name);
    QFETCH(bool, deleted);
    CurrentDir here(m_dir->path());
    // exists() follows a link and is false for a dangling one, so isSymLink() is needed to see
    // that the link itself is still there.
    const auto standsThere = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    const bool existed = !name.isEmpty() && standsThere(name);
    QCOMPARE(FileOps::DeleteFile(name), deleted);
    // The name must be gone exactly when deletion was reported: dangling.txt existed and was
    // deleted, so false is expected; exports was refused and must remain; registro.zip was not
    // there before or after.
    if (!name.isEmpty())
        QCOMPARE(standsThere(name), existed && !deleted);
    // What a link pointed to stays whatever went.
    QVERIFY(name == QLatin1String("registro.txt") || QFileInfo::exists(QStringLiteral("registro.txt")));
    QVERIFY(QFileInfo(QStringLiteral("exports")).isDir());
}

void tst_FileOps::setAttributesNormalMakesFileWritable()
{
    const QString path = m_dir->filePath(QStringLiteral("registro.txt"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    // Confirms the starting point, so the later check for write permission cannot pass on a file
    // that was writable all along.
    QVERIFY(!(QFile::permissions(path) & QFileDevice::WriteOwner));

    QVERIFY(FileOps::SetFileAttributesNormal(path));
    QVERIFY(QFile::permissions(path) & QFileDevice::WriteOwner);
    QVERIFY(QFile::permissions(path) & QFileDevice::ReadOwner);
    QVERIFY(!FileOps::SetFileAttributesNormal(m_dir->filePath(QStringLiteral("registro.zip"))));

    // Through a link, nothing changes.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    // The first call made the file writable, so it was set back to read-only before trying the
    // link. The mode is read back for the comparison because Qt may report more flags than the
    // ReadOwner that was set.
    const QFileDevice::Permissions readOnly = QFile::permissions(path);
    QVERIFY(!FileOps::SetFileAttributesNormal(m_dir->filePath(QStringLiteral("link.txt"))));
    QCOMPARE(QFile::permissions(path), readOnly);
}

void tst_FileOps::pathDelimiterIsThePlatformOne()
{
    // Qt turns "/" into the separator of the platform, a backslash on Windows, so the test holds
    // on each system without naming the character.
    QCOMPARE(FileOps::pathDelimiter(), QDir::toNativeSeparators(QStringLiteral("/")).at(0));
}

void tst_FileOps::decodeDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::newRow("first of a month") << QDate(2024, 1, 1) << 2024 << 1 << 1;
    QTest::newRow("leap day") << QDate(2024, 2, 29) << 2024 << 2 << 29;
    QTest::newRow("end of year") << QDate(1999, 12, 31) << 1999 << 12 << 31;
    // An invalid date has no parts, and zero is expected for all three.
    QTest::newRow("invalid date") << QDate() << 0 << 0 << 0;
}

void tst_FileOps::decodeDate()
{
    QFETCH(QDate, date);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    // Starting at 1 makes the invalid date a real test: the zeros it expects can only come from
    // DecodeDate writing all three values.
    quint16 y = 1, m = 1, d = 1;
    DecodeDate(date, y, m, d);
    // QCOMPARE wants both sides of the same type, and the table columns are int.
    QCOMPARE(int(y), year);
    QCOMPARE(int(m), month);
    QCOMPARE(int(d), day);
}

QTEST_GUILESS_MAIN(tst_FileOps)
#include "tst_base_fileops.moc"
