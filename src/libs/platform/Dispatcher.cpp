#include "Dispatcher.h"

#include "Exception.h"
#include "MessageDialog.h"
#include "PlatformLog.h"
#include "TApplication.h"

namespace Dispatcher {

bool run(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

void handleException(const std::exception_ptr &error)
{
    if (Application)
        Application->HandleException(error);
    else
        showException(error);
}

void showException(const std::exception_ptr &error)
{
    if (!error || isAbort(error))
        return;
    // Showing the error must not raise again: this is the last stop before Qt's event loop.
    try {
        MessageDlg(exceptionText(error),
                   isCancellation(error) ? TMsgDlgType::mtInformation : TMsgDlgType::mtError);
    } catch (...) {
        qCWarning(lcPlatform).noquote()
            << "error while showing an error:" << exceptionText(std::current_exception());
    }
}

} // namespace Dispatcher
