/*
 * Runs tools/certs.sh as a child process to fill the temporary folder. The constructor makes the
 * authority, and makeServer() adds server certificates, returning false at once when the authority
 * could not be made. Both block in run() until the script ends, and the error output of failed
 * runs piles up in m_errors.
 */
#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslCertificate>

TestCertificates::TestCertificates()
{
    m_valid = m_dir.isValid() && run({QStringLiteral("ca"), m_dir.path()}, false);
}

bool TestCertificates::makeServer(const QString &name, const QStringList &hosts, bool rsa)
{
    return m_valid && run(QStringList{QStringLiteral("server"), m_dir.path(), name} + hosts, rsa);
}

QString TestCertificates::fingerprint(const QString &name) const
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certFile(name), QSsl::Pem);
    // A missing or unreadable file gives an empty list, on which constFirst() must not be called.
    if (certificates.isEmpty())
        return {};
    return QString::fromLatin1(certificates.constFirst().digest(QCryptographicHash::Sha256).toHex());
}

bool TestCertificates::run(const QStringList &arguments, bool rsa)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The key type travels in the KEY variable, added to a copy of the test's own environment so
    // that PATH and the rest stay.
    environment.insert(QStringLiteral("KEY"), rsa ? QStringLiteral("rsa") : QStringLiteral("ec"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(REDF_SOURCE_DIR "/tools/certs.sh"), arguments);
    // A script that cannot start, runs over 60 seconds, crashes or exits with a non-zero code
    // counts as failed.
    const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                      process.exitCode() == 0;
    if (!done)
        m_errors += QString::fromUtf8(process.readAllStandardError());
    return done;
}
