#pragma once

#include "MessageDialog.h"

// Puts observer in place of the modal message box for as long as it lives, then puts back the one
// before it, also when the test fails or throws half-way.
class ScopedDialogObserver
{
public:
    explicit ScopedDialogObserver(MessageDialog::Observer observer)
        : m_previous(MessageDialog::setObserver(std::move(observer)))
    {
    }
    ~ScopedDialogObserver() { MessageDialog::setObserver(m_previous); }
    ScopedDialogObserver(const ScopedDialogObserver &) = delete;
    ScopedDialogObserver &operator=(const ScopedDialogObserver &) = delete;

private:
    MessageDialog::Observer m_previous;
};
