#pragma once
// The page rectangles of a preview workspace: pages laid out in centred rows
// (10 pixels apart), the page at a scroll position found by halving the
// list, and the rectangle of a page or of the empty A4 placeholder. Sizes
// are pixels at the workspace's zoom. Each page takes 16 bytes, so a list of
// a million pages costs 16 MB whatever the pages hold. Plain values, any thread.

#include <QtCore/QRect>

#include <vector>

struct TfrxPageItem
{
    qint32 Height = 0;
    qint32 Width = 0;
    qint32 OffsetX = 0;
    qint32 OffsetY = 0;
};

class TfrxPageList
{
public:
    int Count() const { return int(FItems.size()); }
    const TfrxPageItem& Item(int Index) const { return FItems[size_t(Index)]; }
    TfrxPageItem& Item(int Index) { return FItems[size_t(Index)]; }
    // Enters a page whose size at zoom 1 is given; it takes that size times Zoom, rounded.
    void AddPage(int Width, int Height, double Zoom);
    void Clear();
    void Reserve(int Count) { FItems.reserve(size_t(Count)); }
    int MaxWidth() const { return FMaxWidth; }

    // Lays the pages out in rows no wider than ClientWidth, each row centred.
    void CalcBounds(int ClientWidth);
    // The scroll ranges: the widest row + 10 and the last page's bottom + 10.
    QSize GetMaxBounds() const;
    // The page's rectangle; outside the list the centred empty A4 page.
    QRect GetPageBounds(int Index, int ClientWidth, double Scale, bool RightToLeft) const;
    // The last page whose top is at or above OffsetY (plus a fifth of that
    // page's height when OffsetX is 0); with OffsetX the page containing the
    // point, looked for among the 41 pages around that one. 0-based, -1 when none.
    int FindPage(int OffsetY, int OffsetX = 0) const;
    // How many pages the last FindPage looked at (the search halves the list).
    int LastProbes() const { return FProbes; }

private:
    std::vector<TfrxPageItem> FItems;
    int FMaxWidth = 0;
    mutable int FProbes = 0;   // a measure for the benchmark, not state
};
