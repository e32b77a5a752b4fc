#include "Zel.UI.BinaryTools.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.System.Exceptions.h"

#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <cstring>

using namespace Qt::StringLiterals;

QString BufferToHex(const void* Buffer, int Size)
{
    if (Size < 1 || !Buffer)
        return {};
    return BytesToHex(QByteArray::fromRawData(static_cast<const char*>(Buffer), Size));
}

void HexToBuffer(const QString& Text, void* Buffer, int Size)
{
    if (Size < 0 || Text.size() != 2 * qsizetype(Size))
        throw Exception(u"Invalid buffer size"_s);
    QByteArray bytes;
    try {
        bytes = HexToBytes(Text);
    } catch (const Exception&) {
        throw Exception(u"Invalid buffer size"_s);
    }
    std::memcpy(Buffer, bytes.constData(), size_t(Size));
}

TWindowPlacement ReadWindowPlacement(const QWidget* Window)
{
    TWindowPlacement p;
    if (!Window)
        return p;
    const Qt::WindowStates state = Window->windowState();
    p.showCmd = state & Qt::WindowMinimized ? swMinimized : state & Qt::WindowMaximized ? swMaximized : swNormal;
    const QRect r = Window->isWindow() ? Window->normalGeometry() : Window->geometry();
    const QRect normal = r.isEmpty() ? Window->geometry() : r;
    // A window's rectangle starts at its frame (the title bar's corner), as
    // the move that restores it takes it; its size is the client's, which
    // resize takes. A window restored at its client's corner would lose its
    // title bar above it.
    const QMargins frame = Window->isWindow() && Window->windowHandle() ? Window->windowHandle()->frameMargins()
                                                                        : QMargins();
    p.left = normal.left() - frame.left();
    p.top = normal.top() - frame.top();
    p.right = p.left + normal.width();
    p.bottom = p.top + normal.height();
    return p;
}

void WriteWindowPlacement(QWidget* Window, TWindowPlacement& Placement)
{
    Placement.length = 44;
    if (!Window)
        return;
    try {
        const QRect normal(Placement.left, Placement.top, Placement.right - Placement.left,
                           Placement.bottom - Placement.top);
        Qt::WindowStates state = Window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
        if (Placement.showCmd != swHide)
            Window->setWindowState(state);
        if (Window->isWindow()) {
            Window->move(normal.topLeft());   // a window's move places its frame
            Window->resize(normal.size());
        } else {
            Window->setGeometry(normal);
        }
        if (Placement.showCmd == swMinimized)
            Window->setWindowState(state | Qt::WindowMinimized);
        else if (Placement.showCmd == swMaximized)
            Window->setWindowState(state | Qt::WindowMaximized);
    } catch (...) {
        // the platform's placement call reports nothing either
    }
}
