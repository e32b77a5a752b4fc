#pragma once
// Scaling by the screen's pixels per inch: a percentage in steps of 25 and
// the small and large toolbar icon sizes. The pixels per inch are the primary
// screen's logical horizontal dots per inch, read at the first scaling call
// once the application exists and kept for the life of the process (96,
// unread, before). Main thread.

// The stored pixels per inch.
int ScreenPixelsPerInch();
int DpiScalePercent();
// Value x percentage / 100, rounded to the nearest, halves away from zero.
int ScaleByDpi(int Value);
int SmallIconSize();
int LargeIconSize();

// The rules as plain functions of the dpi.
int DpiScalePercentFor(int Dpi);
int SmallIconSizeFor(int Dpi);
int LargeIconSizeFor(int Dpi);
