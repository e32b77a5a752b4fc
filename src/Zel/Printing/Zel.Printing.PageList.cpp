/*
 * Arranges preview pages in rows and tells where a page lies and which page lies at a point.
 * AddPage enters pages without a position; CalcBounds gives them offsets and must run again after
 * pages are added or the client width changes, since the lookups read the stored offsets. FindPage
 * can halve the list because the tops CalcBounds hands out never decrease.
 */
#include "Zel.Printing.PageList.h"

#include <algorithm>
#include <cmath>

void TfrxPageList::AddPage(int Width, int Height, double Zoom)
{
    TfrxPageItem item;
    item.Width = qint32(std::lround(Width * Zoom));
    item.Height = qint32(std::lround(Height * Zoom));
    FItems.push_back(item);
}

void TfrxPageList::Clear()
{
    FItems.clear();
    FMaxWidth = 0;
}

void TfrxPageList::CalcBounds(int ClientWidth)
{
    FMaxWidth = 0;
    int rowTop = 10;
    size_t i = 0;
    while (i < FItems.size()) {
        const size_t rowStart = i;
        int x = 0;
        int rowHeight = 0;
        // The first page of a row is taken however wide it is; otherwise a page wider than the
        // client would keep i from advancing.
        while (i < FItems.size() && (i == rowStart || x + FItems[i].Width <= ClientWidth)) {
            FItems[i].OffsetX = x;
            FItems[i].OffsetY = rowTop;
            x += FItems[i].Width + 10;
            rowHeight = std::max(rowHeight, int(FItems[i].Height));
            ++i;
        }
        FMaxWidth = std::max(FMaxWidth, x);
        // x still holds the gap after the last page, hence the + 10. Two pages 200 wide in a
        // client of 500 give x = 420 and d = 45, then 55, so they start at 55 and 265.
        int d = (ClientWidth - x + 10) / 2;
        if (d < 0)
            d = 0;
        d += 10;
        for (size_t j = rowStart; j < i; ++j)
            FItems[j].OffsetX += d;
        rowTop += rowHeight + 10;
    }
}

QSize TfrxPageList::GetMaxBounds() const
{
    if (FItems.empty())
        return {0, 0};
    const TfrxPageItem& last = FItems.back();
    return {FMaxWidth + 10, last.OffsetY + last.Height + 10};
}

QRect TfrxPageList::GetPageBounds(int Index, int ClientWidth, double Scale, bool RightToLeft) const
{
    if (Index < 0 || Index >= Count()) {
        const int width = int(std::lround(Scale * 794));
        const int left = width > ClientWidth ? 10 : int(std::lround((ClientWidth - width) / 2.0));
        return {left, int(std::lround(Scale * 10)), width, int(std::lround(Scale * 1123))};
    }
    const TfrxPageItem& item = FItems[size_t(Index)];
    const int left = RightToLeft ? ClientWidth - item.Width - item.OffsetX : item.OffsetX;
    return {left, item.OffsetY, item.Width, item.Height};
}

int TfrxPageList::FindPage(int OffsetY, int OffsetX) const
{
    FProbes = 0;
    if (FItems.empty())
        return -1;
    // the last page whose top (plus its fifth when no x is given) is at or above the probe
    int lo = 0, hi = Count() - 1, found = 0;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        ++FProbes;
        const TfrxPageItem& item = FItems[size_t(mid)];
        // An OffsetX of 0 stands for no x given. A page 280 high with its top at 300 is then found
        // from OffsetY 244 on, as 244 + 56 reaches 300.
        const int probe = OffsetX == 0 ? OffsetY + int(std::lround(item.Height / 5.0)) : OffsetY;
        if (item.OffsetY <= probe) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (OffsetX == 0)
        return found;
    // Pages of one row share a top, so the halving ends on the last of them and the point may lie
    // on a neighbour.
    const int from = std::max(0, found - 20), to = std::min(Count() - 1, found + 20);
    for (int i = from; i <= to; ++i) {
        const TfrxPageItem& item = FItems[size_t(i)];
        if (QRect(item.OffsetX, item.OffsetY, item.Width, item.Height).contains(OffsetX, OffsetY))
            return i;
    }
    return -1;
}
