#pragma once

#include <QApplication>

// The shell's QApplication: no exception may cross Qt's event loop, so notify catches what a handler
// let through and hands it to the dispatcher, which shows it like any other error.
class ShellApplication : public QApplication
{
    Q_OBJECT
public:
    ShellApplication(int &argc, char **argv);
    ~ShellApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
