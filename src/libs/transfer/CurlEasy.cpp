/*
 * Owns an easy handle and the strings libcurl allocates, giving each back through the matching
 * libcurl call.
 */
#include "CurlEasy.h"

#include <curl/curl.h>

#include <mutex>

namespace {

void initGlobalOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree
{
    void operator()(char *text) const { curl_free(text); }
};

} // namespace

void CurlEasy::Cleanup::operator()(CURL *handle) const
{
    curl_easy_cleanup(handle);
}

CurlEasy::CurlEasy()
{
    // Must precede curl_easy_init(); threads arriving together wait here until the one global
    // set-up is done.
    initGlobalOnce();
    m_handle.reset(curl_easy_init());
}

QByteArray CurlEasy::escape(const QByteArray &text) const
{
    const std::unique_ptr<char, CurlFree> escaped(
        curl_easy_escape(m_handle.get(), text.constData(), static_cast<int>(text.size())));
    // An empty result also stands for a failed escape.
    return escaped ? QByteArray(escaped.get()) : QByteArray();
}
