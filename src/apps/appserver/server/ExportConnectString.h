#pragma once

#include "ExportFolders.h"

#include <QString>

#include <optional>

struct FtpAccess;

namespace ExportConnectString {

// What GetConnectString hands out for the connection's last generation. With per-export logins: that
// export's own login (its folder's name) and password, starting in its folder (an empty Path); without
// a generation, no login at all. Otherwise the shared login and the folder under the export root.
QString build(const FtpAccess &ftp, ExportFolders &exports, const std::optional<Generation> &last);

} // namespace ExportConnectString
