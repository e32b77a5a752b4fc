#pragma once
// The publisher's signature of a downloaded installer: a detached Ed25519
// signature over the file's bytes, checked against the public key the build
// carries (the CMake option KORVANE_UPDATE_PUBLIC_KEY). A build without a key
// trusts no file, so it starts nothing it downloaded. Any thread; the key is
// set before any check runs.

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The 32 bytes of the Ed25519 public key; empty when the build has none.
QByteArray UpdatePublicKey();
// Tests: trust this key instead (empty: the build's again).
void SetUpdatePublicKey(const QByteArray& Key);

// Signature is 64 bytes, or their base64 text (blanks around it ignored).
// False for a missing key, a malformed signature or one that does not match;
// a file that cannot be read raises EFileError.
bool VerifyFileSignature(const QString& FileName, const QByteArray& Signature);
