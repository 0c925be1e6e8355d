#pragma once

#include <QLatin1StringView>

// What the screen and the application server agree on.
namespace AppServerContract {

inline constexpr QLatin1StringView ServerName{"Dcl47213.rdmRedf"};

// Methods of the server object, with their positional arguments:
// GetRegistro(tax code, company code, registration, first day (date), last day (date), file name) -> text
inline constexpr QLatin1StringView GetRegistro{"GetRegistro"};
// GetConnectString() -> [FTP connection string, target directory]
inline constexpr QLatin1StringView GetConnectString{"GetConnectString"};
// DelArquivo(file name) -> null
inline constexpr QLatin1StringView DelArquivo{"DelArquivo"};

// The first request of a connection names the server object and proves who calls:
// Open(server name, user, password) -> true; a refused login is error RpcCodec::LoginRefused.
inline constexpr QLatin1StringView OpenMethod{"rpc.open"};

// Notifications tied to a running call by its id:
// server -> client, while GetRegistro generates: rpc.progress {"id": ID, "done": N, "total": N}
inline constexpr QLatin1StringView ProgressMethod{"rpc.progress"};
// client -> server, the user stopped the call: rpc.cancel [ID]; the call then answers an error
inline constexpr QLatin1StringView CancelMethod{"rpc.cancel"};

} // namespace AppServerContract
