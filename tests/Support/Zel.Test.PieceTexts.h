#pragma once
// Made-up texts for checking a fast path against its yardstick: each of one
// to a given number of pieces drawn, with a fixed seed, from the pieces where
// the two could part (quotes, comments, words, separators).

#include <QtCore/QString>

#include <random>
#include <span>

namespace ZelTest {

class TPieceTexts
{
public:
    TPieceTexts(std::span<const QString> pieces, int maxPieces, unsigned seed)
        : FPieces(pieces), FRandom(seed), FPick(0, int(pieces.size()) - 1), FLength(1, maxPieces)
    {
    }

    QString Next()
    {
        QString text;
        for (int k = FLength(FRandom); k > 0; --k)
            text += FPieces[std::size_t(FPick(FRandom))];
        return text;
    }

private:
    std::span<const QString> FPieces;
    std::mt19937 FRandom;
    std::uniform_int_distribution<int> FPick, FLength;
};

} // namespace ZelTest
