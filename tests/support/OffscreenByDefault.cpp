// Linked into every Qt Test executable: started by hand without a platform named, a test runs on the
// offscreen platform as ctest runs it, so it needs no display and sees what it sees under ctest.
#include <QByteArray>
#include <QtGlobal>

namespace {

void offscreenByDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(offscreenByDefault)
