#pragma once

#include "MessageDialog.h"
#include "ScopedHook.h"

// Puts observer in place of the modal message box for as long as it lives, then puts back the one
// before it, also when the test fails or throws half-way.
class ScopedDialogObserver : public ScopedHook<MessageDialog::Observer>
{
public:
    explicit ScopedDialogObserver(MessageDialog::Observer observer)
        : ScopedHook(&MessageDialog::setObserver, std::move(observer))
    {
    }
};
