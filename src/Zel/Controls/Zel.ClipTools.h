#pragma once
// The program's private clipboard formats and byte access to the clipboard.
// Formats are MIME types; a format "identifier" is its name (empty: none).
// Everything put between the opening and the closing of one
// TClipboardSession goes into one QMimeData that reaches the clipboard once,
// when the session closes, also after a failure (the formats put so far
// stay). Outside a session each put replaces the clipboard. UI thread only.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class QMimeData;
class QObject;

// Named "CSV", "CSV BINARY", "CSV BINARY QUOTED" and "JSON DATASET" once
// the units are initialised; the grid's paste reads them.
extern QString CF_CSV;
extern QString CF_CSV_BINARY;
extern QString CF_CSV_BINARY_QUOTED;
extern QString CF_JSON_DATASET;
// The standard text format: text/plain, UTF-8 without a terminating zero.
extern const QString CF_TEXT;

// One opening of the clipboard for several formats. Sessions do not nest:
// an inner one joins the outer.
class TClipboardSession
{
public:
    TClipboardSession();
    ~TClipboardSession();
    TClipboardSession(const TClipboardSession&) = delete;
    TClipboardSession& operator=(const TClipboardSession&) = delete;

private:
    bool FOwner = false;
};

// Puts a copy of the bytes under the format: "Out of memory" when the copy
// cannot be made.
void SetClipboardBytes(const QString& Format, const QByteArray& Bytes);
// False when the clipboard holds nothing in the format; else its bytes (an
// empty block reads as no bytes).
bool GetClipboardBytes(const QString& Format, QByteArray& Bytes);
bool ClipboardHasFormat(const QString& Format);

// A component's text stream under the format.
void CopyComponentToClipboard(const QString& Format, const QObject* Component);
// False when the format is absent; else true, with a new component of the
// streamable class the bytes name (nullptr for an empty block).
bool PasteComponentFromClipboard(const QString& Format, std::unique_ptr<QObject>& Component);
