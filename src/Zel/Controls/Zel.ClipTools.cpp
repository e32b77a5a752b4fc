/*
 * Stores and reads clipboard data by format name. While a TClipboardSession is open,
 * SetClipboardBytes gathers everything in the shared OpenData, and the owning session hands that
 * to the clipboard when it ends; without one, each call sets new clipboard data. Components travel
 * the same way, as bytes.
 */
#include "Zel.ClipTools.h"

#include "Zel.ObjectPersist.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <memory>
#include <new>

using namespace Qt::StringLiterals;

// These four names are empty until RegisterFormats has run, so static initialisers must not rely
// on them.
QString CF_CSV;
QString CF_CSV_BINARY;
QString CF_CSV_BINARY_QUOTED;
QString CF_JSON_DATASET;
const QString CF_TEXT = u"text/plain"_s;

namespace {

// The data of the open session; nullptr when none is open.
QMimeData* OpenData = nullptr;

void RegisterFormats()
{
    CF_CSV = u"CSV"_s;
    CF_CSV_BINARY = u"CSV BINARY"_s;
    CF_CSV_BINARY_QUOTED = u"CSV BINARY QUOTED"_s;
    CF_JSON_DATASET = u"JSON DATASET"_s;
}

const TUnitRegistration reg("Zel.ClipTools", uoRegistrations, &RegisterFormats, nullptr);

[[noreturn]] void RaiseOutOfMemory()
{
    throw Exception(LoadResString(u"Out of memory"_s));
}

QByteArray CopyOf(const QByteArray& Bytes)
{
    try {
        // Building from pointer and size forces a real copy; copying the QByteArray itself would
        // only share its data.
        QByteArray copy(Bytes.constData(), Bytes.size());
        return copy;
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    }
}

} // namespace

TClipboardSession::TClipboardSession()
{
    // An inner session leaves FOwner false, so its end publishes nothing and the outer one goes on
    // collecting.
    if (OpenData)
        return;
    OpenData = new QMimeData;
    FOwner = true;
}

TClipboardSession::~TClipboardSession()
{
    if (!FOwner)
        return;
    QMimeData* data = OpenData;
    // Cleared before the hand-over, because the clipboard then owns the object and a later put
    // must not write into it.
    OpenData = nullptr;
    QGuiApplication::clipboard()->setMimeData(data);   // the clipboard owns it
}

void SetClipboardBytes(const QString& Format, const QByteArray& Bytes)
{
    QByteArray copy = CopyOf(Bytes);
    if (OpenData) {
        OpenData->setData(Format, copy);
        return;
    }
    auto* data = new QMimeData;
    data->setData(Format, copy);
    QGuiApplication::clipboard()->setMimeData(data);
}

bool ClipboardHasFormat(const QString& Format)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(Format);
}

// Bytes is left untouched when the format is absent.
bool GetClipboardBytes(const QString& Format, QByteArray& Bytes)
{
    if (!ClipboardHasFormat(Format))
        return false;
    Bytes = QGuiApplication::clipboard()->mimeData()->data(Format);
    return true;
}

void CopyComponentToClipboard(const QString& Format, const QObject* Component)
{
    SetClipboardBytes(Format, ComponentToBytes(Component));
}

bool PasteComponentFromClipboard(const QString& Format, std::unique_ptr<QObject>& Component)
{
    // Emptied first, so the caller does not keep an old component when the format is absent.
    Component.reset();
    QByteArray bytes;
    if (!GetClipboardBytes(Format, bytes))
        return false;
    Component = BytesToComponent(bytes);
    return true;
}
