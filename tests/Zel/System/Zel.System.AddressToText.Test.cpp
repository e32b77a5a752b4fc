/*
 * Checks the text made for a code address: the path of its module with either the symbol and
 * offset of an exported routine or the offset within the module. An address outside every module
 * gives an empty text, and a long text is cut to the buffer.
 */
#include "Zel.System.AddressToText.h"

#include "Zel.System.Initialization.h"
#include "Zel.Test.Support.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Internal linkage keeps this routine out of the exported symbols, which the second case below
// needs.
[[gnu::noinline]] int LocalRoutine(int x)
{
    return x * 3;
}

QString TextOf(std::uintptr_t address)
{
    char buffer[512];
    const std::size_t n = AddressToText(address, buffer, sizeof buffer);
    // The answered length leaves out the terminating null.
    EXPECT_EQ(n, std::strlen(buffer));
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
}

} // namespace

TEST(AddressToText, NamesModuleRoutineAndOffset)
{
    const struct { const char* name; std::uintptr_t address; QString pattern; } cases[] = {
        // An exported routine of a library: its symbol and the offset from it.
        {"library routine", reinterpret_cast<std::uintptr_t>(&InitializeUnits) + 5,
         u"^/.*/libZelCore\\.so\\(_Z15InitializeUnitsv\\+0x5\\)$"_s},
        // A routine the program does not export: the offset in the module.
        {"unexported routine", reinterpret_cast<std::uintptr_t>(&LocalRoutine),
         u"^.*ZelCoreTests\\+0x[0-9a-f]+$"_s},
        {"no module", 0x10, u"^$"_s},
        {"null", 0, u"^$"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = TextOf(c.address);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(text).hasMatch()) << text.toStdString();
    }
}

TEST(AddressToText, CutsToTheBuffer)
{
    char buffer[8];
    const std::size_t n = AddressToText(reinterpret_cast<std::uintptr_t>(&InitializeUnits), buffer, sizeof buffer);
    // Eight bytes hold seven characters and the terminating null.
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::strlen(buffer), 7u);
    EXPECT_EQ(buffer[0], '/');
}
