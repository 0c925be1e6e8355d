#include "ShellApplication.h"

#include "Dispatcher.h"

#include <exception>

ShellApplication::ShellApplication(int &argc, char **argv) : QApplication(argc, argv) {}

ShellApplication::~ShellApplication() = default;

bool ShellApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        try {
            Dispatcher::handleException(std::current_exception());
        } catch (...) {
            // Showing the error failed too; nothing is left to tell the user with.
        }
        return false;
    }
}
