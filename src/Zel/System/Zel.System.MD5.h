#pragma once
// The MD5 digest (RFC 1321) of a file, as published beside a download to
// check it against. Any thread.

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// Bytes read at a time.
inline constexpr qint64 MD5BlockSize = 65536;

// 32 upper-case hexadecimal digits ("0123456789ABCDEF"). A file that cannot
// be opened or read raises EFileError.
QString FileMD5(const QString& FileName);
