#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

class EarlyRegister;
struct TransferControl;

// The plain routines of the retrieval and the file-name rules.
namespace FtpRetrieval {

// Splits "Address=...&Login=...&Password=...&Path=..." (names without regard to case, the first item of a
// name wins, the value is everything after the item's first "=", CR and LF also end an item, nothing
// trimmed). An absent name gives an empty value.
void SeparaConnectString(const QString &connectString, QString &address, QString &login, QString &password,
                         QString &path);

// Downloads remoteFile into localFile. Never raises: false, with the reason for the user in motivo.
// With tamanho (bytes) and sha256 (lowercase hex) announced, the file must match them, else false.
// control follows the transfer and can stop it (then cancelado, when given, is set). early, when given,
// begins unpacking the register while the archive arrives.
bool BaixaArquivoFTP(const QString &address, const QString &login, const QString &password,
                     const QString &localFile, const QString &remoteFile, QString *motivo = nullptr,
                     qint64 tamanho = -1, const QByteArray &sha256 = QByteArray(),
                     const TransferControl *control = nullptr, bool *cancelado = nullptr,
                     EarlyRegister *early = nullptr);

// A symbolic link stands at path, whether or not it leads anywhere.
bool isLink(const QString &path);

// One of the twelve characters a file name may not hold.
bool isRefusedNameCharacter(QChar c);
// The name the server generates and the extraction accepts (FileNameRule): none of the twelve, no ":",
// no control character, not hidden, no device name, at most 16 characters of Windows-1252.
bool isValidFileName(const QString &name);

} // namespace FtpRetrieval
