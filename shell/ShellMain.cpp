/*
 * Starts the shell either with a visible window or, when --script is given, as an automation run
 * that reports on the standard streams. The mode is decided from the raw arguments, because the
 * display platform has to be settled before the application object exists. After that come the
 * command line, the settings and the shell itself, and a failure on the way ends with status 1. In
 * script mode the exit status is the runner's, or 2 when the script cannot be opened.
 */
#include "ShellMain.h"

#include "Exception.h"
#include "MainWindow.h"
#include "MessageDialog.h"
#include "ScriptRunner.h"
#include "Shell.h"
#include "ShellApplication.h"
#include "ShellSettings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

bool wantsScript(int argc, char **argv)
{
    // Only the exact option or its "=" form counts, so "--script=a.txt" matches while "--scripts"
    // does not. The parser cannot be asked yet, as it runs after the application object is built.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--script") == 0 || std::strncmp(argv[i], "--script=", 9) == 0)
            return true;
    }
    return false;
}

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// A start-up failure: on standard error in automation mode, in a dialog otherwise.
int fail(bool automation, const QString &text)
{
    // The dialog needs a live application object, so call this only after ShellApplication has
    // been constructed. The result is the exit status, which lets callers return it directly.
    if (automation)
        writeLine(stderr, QStringLiteral("redf-shell: ") + text);
    else
        MessageDlg(text, TMsgDlgType::mtError);
    return 1;
}

int runScript(Shell &shell, const QString &scriptPath)
{
    QFile script;
    // The script "-" reads standard input; for a path, the comma expression sets the name first
    // and then yields the result of open.
    const bool opened = scriptPath == QLatin1String("-")
                            ? script.open(stdin, QIODevice::ReadOnly)
                            : (script.setFileName(scriptPath), script.open(QIODevice::ReadOnly));
    if (!opened) {
        // A script error like any other: status 2, with the line that could not be read.
        writeLine(stderr, QStringLiteral("line 1: cannot read the script %1: %2")
                              .arg(scriptPath, script.errorString()));
        return 2;
    }
    MainWindow *window = shell.mainWindow();
    window->show();
    window->activateWindow();

    // The timer's lambda holds references to status, script and shell. They stay valid because
    // exec() below does not return before the loop ends, and exit() takes effect only once that
    // loop is running.
    int status = 0;
    // Run inside the event loop, as the menu's actions do.
    QTimer::singleShot(0, window, [&] {
        ScriptRunner runner(
            shell, [](const QString &line) { writeLine(stdout, line); },
            [](const QString &line) { writeLine(stderr, line); });
        status = runner.run(script);
        QCoreApplication::exit(status);
    });
    QCoreApplication::exec();
    return status;
}

} // namespace

int shellMain(int argc, char **argv)
{
    const bool automation = wantsScript(argc, argv);
    // A QT_QPA_PLATFORM already set by the caller wins over this default.
    if (automation && !hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!automation && !hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        writeLine(stderr, QStringLiteral("redf-shell: nenhuma tela disponível (DISPLAY não definido). "
                                         "Use --script para o modo de automação."));
        return 1;
    }

    ShellApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("redf-shell"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shell do sistema: abre a tela do REDF."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Arquivo de configuração (INI)."),
                                    QStringLiteral("ARQUIVO"));
    const QCommandLineOption script(QStringLiteral("script"),
                                    QStringLiteral("Roteiro do modo de automação (- lê a entrada padrão)."),
                                    QStringLiteral("ARQUIVO"));
    parser.addOption(config);
    parser.addOption(script);
    // parse() only reports an error, whereas process() would print it and exit by itself,
    // bypassing fail().
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(automation, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        writeLine(stdout, parser.helpText());
        return 0;
    }
    if (!parser.isSet(config))
        return fail(automation,
                    QStringLiteral("Informe o arquivo de configuração: redf-shell --config ARQUIVO"));

    // Declared after app, so the shell and its window are destroyed while the application object
    // still exists.
    std::unique_ptr<Shell> shell;
    try {
        shell = std::make_unique<Shell>(
            ShellSettings::load(parser.value(config), QCoreApplication::applicationDirPath()));
        shell->start();
    } catch (const std::exception &) {
        const QString text = exceptionText(std::current_exception());
        return fail(automation, text.isEmpty() ? QStringLiteral("Falha ao iniciar o sistema.") : text);
    }

    if (automation)
        return runScript(*shell, parser.value(script));
    shell->mainWindow()->show();
    return QCoreApplication::exec();
}
