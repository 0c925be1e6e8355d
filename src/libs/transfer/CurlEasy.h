#pragma once

#include <QByteArray>

#include <memory>

using CURL = void;

// One libcurl easy handle, owned; libcurl's global state is set up once per process on first use.
class CurlEasy
{
public:
    CurlEasy();

    bool isValid() const { return m_handle != nullptr; }
    CURL *handle() const { return m_handle.get(); }

    // Percent-encodes text for one URL path segment.
    QByteArray escape(const QByteArray &text) const;

private:
    struct Cleanup
    {
        void operator()(CURL *handle) const;
    };

    std::unique_ptr<CURL, Cleanup> m_handle;
};
