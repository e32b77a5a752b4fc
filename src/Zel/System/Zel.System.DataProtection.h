#pragma once
// Protection of secrets kept in files (the encryption keys the settings
// remember): AES-256-GCM under a random key of the current user, kept in a
// file only that user can read (mode 0600), made on first use. The protected
// form is a text that no plain key is: a fixed prefix that starts with the
// control character U+0001, then the Base64 form of nonce, cipher text and
// tag. Not locked: main thread.

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <memory>

class IDataProtection : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{3E1F5B0C-8D2A-4C67-9B41-6F0A2D7C95E8}")
    // The protected form; the empty text stays empty.
    virtual QString Protect(const QString& Plain) = 0;
    // The plain text of a protected form; false when it cannot be recovered
    // (another user's or machine's key, a damaged text).
    virtual bool Unprotect(const QString& Protected, QString& Plain) = 0;
};

// Whether the text has the protected form's prefix.
bool IsProtectedText(const QString& Text);

// AES-256-GCM under the key in KeyFile. A key file of the wrong size is kept
// as KeyFile + ".bad" and replaced by a new key. Raises Exception when the
// key file can neither be read nor made.
std::shared_ptr<IDataProtection> CreateDataProtection(const QString& KeyFile);
