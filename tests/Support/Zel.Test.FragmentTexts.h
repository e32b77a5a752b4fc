#pragma once
// Made-up texts for checking a fast path against its yardstick: each of one
// to a given number of fragments drawn, with a fixed seed, from the fragments
// where the two could part (quotes, comments, words, separators).

#include <QtCore/QString>

#include <random>
#include <span>

namespace ZelTest {

class TFragmentTexts
{
public:
    TFragmentTexts(std::span<const QString> fragments, int maxFragments, unsigned seed)
        : FFragments(fragments), FRandom(seed), FPick(0, int(fragments.size()) - 1), FLength(1, maxFragments)
    {
    }

    QString Next()
    {
        QString text;
        for (int k = FLength(FRandom); k > 0; --k)
            text += FFragments[std::size_t(FPick(FRandom))];
        return text;
    }

private:
    std::span<const QString> FFragments;
    std::mt19937 FRandom;
    std::uniform_int_distribution<int> FPick, FLength;
};

} // namespace ZelTest
