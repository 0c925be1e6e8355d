#include "ExportLogins.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <crypt.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int PasswordBytes = 18; // 144 bits, 24 characters
constexpr int SaltChars = 16;
constexpr qint64 MaxFileBytes = qint64{64} * 1024 * 1024; // some 400 000 logins

QByteArray randomText(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    return random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// SHA-512 crypt at its fewest rounds: the passwords are 144 random bits, which no number of rounds
// makes harder to guess, while every export paid the default 5000 twice (here and at the FTP login),
// 7 ms of a 90 ms download.
QByteArray salt()
{
    static constexpr char Alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray text = "$6$rounds=1000$";
    for (int i = 0; i < SaltChars; ++i)
        text += Alphabet[randombytes_uniform(64)];
    return text + '$';
}

} // namespace

ExportLogins::ExportLogins(QString file) : m_file(std::move(file)) {}

QByteArray ExportLogins::hash(const QByteArray &password)
{
    crypt_data data{};
    const char *result = crypt_r(password.constData(), salt().constData(), &data);
    // A failed crypt answers "*" or null; such a line matches no password.
    return result && result[0] == '$' ? QByteArray(result) : QByteArray("*");
}

bool ExportLogins::reset(QString &error)
{
    m_hashes.clear();
    return write(error);
}

bool ExportLogins::load(QString &error)
{
    QFile file(m_file);
    if (!file.exists()) {
        m_hashes.clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("não foi possível ler %1: %2").arg(m_file, file.errorString());
        return false;
    }
    if (file.size() > MaxFileBytes) {
        error = QStringLiteral("%1 passa de %2 bytes").arg(m_file).arg(MaxFileBytes);
        return false;
    }
    QMap<QString, QByteArray> hashes;
    const QList<QByteArray> lines = file.read(MaxFileBytes).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (line.isEmpty() && i == lines.size() - 1)
            break; // after the last line's end
        if (colon <= 0 || colon == line.size() - 1 || line.contains('\r') || line.contains('\0')) {
            error = QStringLiteral("a linha %1 de %2 não é LOGIN:HASH").arg(i + 1).arg(m_file);
            return false;
        }
        hashes.insert(QString::fromLatin1(line.left(colon)), line.mid(colon + 1));
    }
    m_hashes = std::move(hashes);
    return true;
}

std::optional<QString> ExportLogins::add(const QString &token, QString &error)
{
    if (m_hashes.contains(token)) {
        error = QStringLiteral("login %1 exists").arg(token);
        return std::nullopt;
    }
    const QByteArray password = randomText(PasswordBytes);
    m_hashes.insert(token, hash(password));
    if (!write(error)) {
        m_hashes.remove(token);
        return std::nullopt;
    }
    return QString::fromLatin1(password);
}

bool ExportLogins::remove(const QString &token, QString &error)
{
    if (!m_hashes.remove(token))
        return true;
    return write(error);
}

// A new file beside the old one, renamed over it: the FTP daemon reads the old or the new one, never a
// part. Not synced to disk: the file is emptied at every start, so a power loss can cost nothing it
// needs, while a sync waited for every other file's dirty data (tens of milliseconds an export).
bool ExportLogins::write(QString &error) const
{
    QTemporaryFile file(m_file + QStringLiteral(".XXXXXX")); // owner-only, as the file must be
    const auto failed = [&] {
        error = QStringLiteral("cannot write %1: %2").arg(m_file, file.errorString());
        return false;
    };
    if (!file.open())
        return failed();
    for (auto it = m_hashes.cbegin(); it != m_hashes.cend(); ++it)
        file.write(it.key().toLatin1() + ':' + it.value() + '\n');
    if (!file.flush())
        return failed();
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(m_file).constData()) !=
        0) {
        error =
            QStringLiteral("cannot write %1: %2").arg(m_file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    file.setAutoRemove(false);
    return true;
}
