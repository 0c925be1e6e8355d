/*
 * Runs the application server process: it answers help and version by itself, hands the remaining
 * arguments to the server object, and enters the event loop only if that object reports a
 * successful start. A start that returns false ends the process at once, with the status the
 * server chose or 1 if it chose none.
 */
#include "AppServer.h"

#include "CommandLineText.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void writeLine(std::FILE *stream, const QString &line)
{
    // The byte count is passed on, so a line holding a null character is not cut short. The flush
    // makes the line visible at once even when the stream is a pipe or a file.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString helpText()
{
    return QStringLiteral(
        "Uso: redf-appserver --config ARQUIVO [COMANDO]\n"
        "\n"
        "Servidor de aplicação do REDF: gera o registro pedido pela tela e o oferece por FTP.\n"
        "\n"
        "Comandos (sem comando, serve os clientes):\n"
        "  user add NOME [--companies 01,03]   cria o usuário; a senha vem da entrada padrão\n"
        "  user disable NOME                   desativa o usuário\n"
        "  user list                           lista os usuários (CSV)\n"
        "  user unlock NOME                    libera o usuário das tentativas limitadas\n"
        "  audit [--since AAAA-MM-DD]          imprime a auditoria (CSV)\n"
        "  init                                cria ou atualiza as tabelas do servidor\n"
        "  check                               confere a configuração, o banco de dados, o certificado,\n"
        "                                      a pasta de exportação e o login FTP, um item por linha\n"
        "\n"
        "Opções:\n"
        "  --config ARQUIVO   arquivo de configuração (INI); caminhos relativos partem da pasta dele\n"
        "  -h, --help         mostra esta ajuda\n"
        "  -v, --version      mostra a versão\n"
        "\n"
        "A senha de user add tem ao menos 12 caracteres e difere do nome do usuário.\n"
        "\n"
        "Ao iniciar imprime \"listening ENDEREÇO:PORTA\".\n"
        "Saída: 0 quando o comando termina bem (ou o servidor é encerrado), 1 quando falha (o motivo\n"
        "na saída de erro; check: algum item não está OK), 2 num uso errado da linha de comando.");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("redf-appserver"));
    // Help and version before anything else: no settings file is needed for them.
    const QStringList arguments = QCoreApplication::arguments();
    // Index 0 is the program name. The scan covers every position up to a bare "--", so "user add
    // -h" prints the help instead of running the command, while "-- -h" leaves the option to the
    // server.
    for (qsizetype i = 1; i < arguments.size() && arguments.at(i) != QLatin1String("--"); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            writeLine(stdout, helpText());
            return 0;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            writeLine(stdout, CommandLineText::version(QStringLiteral("redf-appserver")));
            return 0;
        }
    }
    AppServer server;
    QString error;
    // -1 means that no status was chosen. A status of 0 is a valid outcome of a start that returns
    // false, so it must stay distinct from the unset value.
    int status = -1;
    if (!server.start(arguments, error, status)) {
        if (!error.isEmpty())
            writeLine(stderr, QStringLiteral("redf-appserver: ") + error);
        return status >= 0 ? status : 1;
    }
    // Printed only after the start succeeded, so a process waiting for this line can take it as
    // the sign that the address is known. Without the flush it could sit in the buffer while the
    // event loop runs.
    std::printf("listening %s\n", qPrintable(server.address()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
