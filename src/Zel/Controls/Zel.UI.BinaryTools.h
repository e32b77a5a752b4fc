#pragma once
// Hexadecimal text of byte buffers and the window-placement record that the
// saved placements of forms hold (44 bytes, 88 hexadecimal characters).
// The record is our own, laid out as the placement texts in the settings
// file have always been: little-endian 32-bit fields, the normal rectangle
// in virtual-desktop coordinates (the window's geometry without its frame).
// Main thread.

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QWidget;

// 2 x Size upper-case hexadecimal digits; Size below 1 gives "".
QString BufferToHex(const void* Buffer, int Size);
// Fills Size bytes from exactly 2 x Size hexadecimal digits (either case);
// anything else raises "Invalid buffer size".
void HexToBuffer(const QString& Text, void* Buffer, int Size);

enum TShowCommand : quint32 { swHide = 0, swNormal = 1, swMinimized = 2, swMaximized = 3 };

struct TWindowPlacement
{
    quint32 length = 44;
    quint32 flags = 0;
    quint32 showCmd = swNormal;
    qint32 minX = -1, minY = -1;    // minimised position (kept, unused)
    qint32 maxX = -1, maxY = -1;    // maximised position (kept, unused)
    qint32 left = 0, top = 0, right = 0, bottom = 0;   // normal rectangle
};
static_assert(sizeof(TWindowPlacement) == 44, "the saved placement is 44 bytes");

// The window's state (1 normal, 2 minimised, 3 maximised) and its normal
// geometry: for a window its frame's corner and its client's size; length
// preset to 44.
TWindowPlacement ReadWindowPlacement(const QWidget* Window);
// Sets length to 44, gives the window the normal rectangle and the state of
// showCmd (0 only positions it); never shows a hidden window and never raises.
void WriteWindowPlacement(QWidget* Window, TWindowPlacement& Placement);
