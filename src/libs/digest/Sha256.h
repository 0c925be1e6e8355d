#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

// SHA-256 through OpenSSL, which uses the processor's SHA instructions: archives of tens of megabytes
// are hashed while they are written or received, and Qt's portable implementation is several times
// slower there.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView data);
    // The digest as 64 lowercase hex digits; the hash cannot take more data afterwards.
    QByteArray hexResult();

    // The file's size and digest; false when it cannot be read.
    static bool ofFile(const QString &path, qint64 *size, QByteArray *hex);

private:
    struct Free
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};
