#pragma once

#include <type_traits>
#include <utility>

// Puts hook in place through set (a setter that returns the hook it replaces) for as long as it lives,
// then puts back the one before it, also when the test fails or throws half-way:
//     const ScopedHook pick(&TBtnPesquisa::setPickHook, [&](TLookupDialog &list) { ... });
template <typename Hook> class ScopedHook
{
public:
    using Setter = Hook (*)(Hook);

    ScopedHook(Setter set, std::type_identity_t<Hook> hook) : m_set(set), m_previous(set(std::move(hook))) {}
    ~ScopedHook() { m_set(std::move(m_previous)); }
    ScopedHook(const ScopedHook &) = delete;
    ScopedHook &operator=(const ScopedHook &) = delete;

private:
    Setter m_set;
    Hook m_previous;
};
