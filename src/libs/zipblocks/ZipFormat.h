#pragma once

#include <QtGlobal>

// The records of a ZIP archive as the server writes them and the extraction reads them: signatures,
// fixed sizes, the flags and the method both sides look at.
namespace ZipFormat {

constexpr quint32 LocalSignature = 0x04034b50;
constexpr quint32 CentralSignature = 0x02014b50;
constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 Zip64EndSignature = 0x06064b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;

// Fixed parts of the records, before their names, extra fields and comments.
constexpr qint64 LocalHeaderBytes = 30;
constexpr qint64 CentralHeaderBytes = 46;
constexpr qint64 EndBytes = 22;
constexpr qint64 Zip64LocatorBytes = 20;
constexpr qint64 Zip64EndBytes = 56;

// General purpose flags.
constexpr quint16 Encrypted = 0x0001;
constexpr quint16 SizesAfterData = 0x0008;
constexpr quint16 Utf8Name = 0x0800;

constexpr quint16 Deflated = 8;
constexpr quint16 Zip64ExtraId = 0x0001;
// A 32-bit size or offset with this value is in the ZIP64 extra field or record instead.
constexpr quint32 InZip64 = 0xffffffff;
// The largest name, extra field or comment.
constexpr qint64 MaxFieldBytes = 0xffff;

} // namespace ZipFormat
