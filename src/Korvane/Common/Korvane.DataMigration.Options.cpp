#include "Korvane.DataMigration.Options.h"

#include "Zel.System.Rtti.h"

TDataMigrationOptions::TDataMigrationOptions(QObject* parent) : QObject(parent)
{
}

TObjectOption::TObjectOption(QObject* parent) : QObject(parent)
{
}

TObjectOption::~TObjectOption() = default;

void TObjectOption::SetSource(QObject* value)
{
    if (value == FSource)
        return;
    // The copy is made before the old one goes, so a failing copy leaves the option as it was.
    std::unique_ptr<QObject> copy = value ? CloneObject(value) : nullptr;
    FSource = value;
    FDest = std::move(copy);
}
