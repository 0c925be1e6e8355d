#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A certificate authority of its own in a temporary folder (tools/certs.sh), with server certificates
// it signs on demand; everything is removed with the object.
class TestCertificates
{
public:
    TestCertificates();

    bool isValid() const { return m_valid; }
    QString errors() const { return m_errors; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    // Makes NAME.pem and NAME.key valid for each host (names or addresses); false on failure.
    bool makeServer(const QString &name, const QStringList &hosts, bool rsa = false);
    QString certFile(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".pem")); }
    QString keyFile(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".key")); }
    // SHA-256 of NAME's certificate, lower-case hex without colons.
    QString fingerprint(const QString &name) const;

private:
    bool run(const QStringList &arguments, bool rsa);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_errors;
};
