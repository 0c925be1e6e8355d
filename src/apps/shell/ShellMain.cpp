/*
 * Turns the command line into a running shell, either on the desktop or driven by a script. The
 * arguments are parsed before any application object exists, because the choice of Qt platform
 * depends on them. Settings, database and frame are then set up in one guarded step, where a
 * failure becomes a message and an exit status. After that, either runScript() or the plain event
 * loop takes over until the program ends.
 */
#include "ShellMain.h"

#include "Exception.h"
#include "MainWindow.h"
#include "MessageDialog.h"
#include "QuietMessages.h"
#include "ScriptRunner.h"
#include "Shell.h"
#include "ShellApplication.h"
#include "ShellSettings.h"
#include "SuiteIcon.h"

#include "CommandLineText.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Flushed after each line, so a program reading the other end of a pipe sees an observation at
// once and not when a buffer fills.
void writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Stands in for the parser when parsing has failed. The nine characters compared are "--script=",
// so "--script=a.txt" matches and "--scripts" does not.
bool wantsScript(int argc, char **argv)
{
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

constexpr int FailedStatus = 1;
constexpr int UsageStatus = 2; // a wrong command line, or an error in the script

// A start-up failure: on standard error, and in a dialog too once the desktop shell runs.
int fail(bool dialog, const QString &text, int status = FailedStatus)
{
    // Written before the dialog opens, since the dialog may wait for the user.
    writeLine(stderr, QStringLiteral("redf-shell: ") + text);
    if (dialog)
        MessageDlg(text, TMsgDlgType::mtError);
    return status;
}

QString helpText()
{
    return QStringLiteral(
        "Uso: redf-shell --config ARQUIVO [--script ROTEIRO]\n"
        "\n"
        "Shell do sistema: abre a tela de exportação do REDF (menu Fiscal).\n"
        "\n"
        "Opções:\n"
        "  --config ARQUIVO   arquivo de configuração (INI); caminhos relativos partem da pasta dele\n"
        "  --script ROTEIRO   modo de automação: executa o roteiro linha a linha (- lê a entrada\n"
        "                     padrão) e imprime o que observa; sem tela, usa a plataforma offscreen\n"
        "  -h, --help         mostra esta ajuda\n"
        "  -v, --version      mostra a versão\n"
        "\n"
        "Saída: 0 quando o programa (ou o roteiro) chega ao fim, 1 quando o shell não pôde iniciar,\n"
        "2 num uso errado da linha de comando ou num erro do roteiro (com o número da linha).");
}

int runScript(Shell &shell, const QString &scriptPath)
{
    QFile script;
    // The comma expression names the file first and then yields the result of open(), so both
    // branches give a bool.
    const bool opened = scriptPath == QLatin1String("-")
                            ? script.open(stdin, QIODevice::ReadOnly)
                            : (script.setFileName(scriptPath), script.open(QIODevice::ReadOnly));
    if (!opened) {
        // A script error like any other: status 2, with the line that could not be read.
        writeLine(stderr, QStringLiteral("linha 1: não foi possível ler o roteiro %1: %2")
                              .arg(scriptPath, script.errorString()));
        return UsageStatus;
    }
    MainWindow *window = shell.mainWindow();
    window->show();
    window->activateWindow();

    // Captured by reference in the callback below, as is the script; both stay valid because
    // exec() does not return before the loop has ended.
    int status = 0;
    // Run inside the event loop, as the menu's actions do.
    QTimer::singleShot(0, window, [&] {
        ScriptRunner runner(
            shell, [](const QString &line) { writeLine(stdout, line); },
            [](const QString &line) { writeLine(stderr, line); });
        status = runner.run(script);
        // The window is still open at this point, so the loop has to be told to end. The runner is
        // destroyed when the callback returns, which puts the earlier observers back before exec()
        // does.
        QCoreApplication::exit(status);
    });
    QCoreApplication::exec();
    return status;
}

} // namespace

int shellMain(int argc, char **argv)
{
    QuietMessages::install();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("ARQUIVO"));
    const QCommandLineOption script(QStringLiteral("script"), QString(), QStringLiteral("ROTEIRO"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    parser.addOptions({config, script, help, version});
    // parse() only reports a problem, where process() would print a message and end the program
    // itself; the wording and the exit status stay in this function.
    const bool parsed = parser.parse(arguments);
    // Help and version need neither a display nor a settings file.
    if (parsed && parser.isSet(help)) {
        writeLine(stdout, helpText());
        return 0;
    }
    if (parsed && parser.isSet(version)) {
        writeLine(stdout, CommandLineText::version(QStringLiteral("redf-shell")));
        return 0;
    }

    const bool automation = parsed ? parser.isSet(script) : wantsScript(argc, argv);
    // Has to happen before ShellApplication is built, because Qt picks its platform there. A
    // platform already set by the caller is kept.
    if (automation && !hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!parsed)
        return fail(false, CommandLineText::parseError(parser), UsageStatus);
    // Checked here because Qt ends the process itself when it cannot start a platform, which would
    // leave no chance for this message.
    if (!automation && !hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        writeLine(stderr, QStringLiteral("redf-shell: nenhuma tela disponível (DISPLAY não definido). "
                                         "Use --script para o modo de automação."));
        return 1;
    }
    if (!parser.isSet(config))
        return fail(
            false,
            QStringLiteral("informe o arquivo de configuração: redf-shell --config ARQUIVO (veja --help)"),
            UsageStatus);

    // Declared before the shell so that it is destroyed after it: widgets must not outlive the
    // application object.
    ShellApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("redf-shell"));
    QGuiApplication::setWindowIcon(SuiteIcon::icon()); // dialogs and every window of the shell

    std::unique_ptr<Shell> shell;
    try {
        shell = std::make_unique<Shell>(
            ShellSettings::load(parser.value(config), QCoreApplication::applicationDirPath()));
        shell->start();
    } catch (const std::exception &) {
        const QString text = exceptionText(std::current_exception());
        // In automation the text goes to standard error alone, as a dialog would wait for a user
        // who may not be there. An empty text is replaced by a general one.
        return fail(!automation, text.isEmpty() ? QStringLiteral("Falha ao iniciar o sistema.") : text);
    }

    if (automation)
        return runScript(*shell, parser.value(script));
    shell->mainWindow()->show();
    return QCoreApplication::exec();
}
