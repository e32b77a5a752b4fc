#pragma once
// The options of the JSON export: how column values that hold JSON are
// written, whether BLOB columns are included and whether the document is
// indented; loaded from and saved to the key-value settings like the grid
// exports' options. Main thread.

#include "Korvane.GridExportOptions.h"

namespace KorvaneJsonExportOptions {
Q_NAMESPACE
enum TJsonExportValues { jevEmbedded, jevText };
Q_ENUM_NS(TJsonExportValues)
} // namespace KorvaneJsonExportOptions
using KorvaneJsonExportOptions::TJsonExportValues;
using enum KorvaneJsonExportOptions::TJsonExportValues;

class TJsonExportOptions : public TExportOptions
{
    Q_OBJECT
    Q_PROPERTY(KorvaneJsonExportOptions::TJsonExportValues JsonValues READ JsonValues WRITE SetJsonValues)
    Q_PROPERTY(bool IncludeBlobs READ IncludeBlobs WRITE SetIncludeBlobs)
    Q_PROPERTY(bool Indented READ Indented WRITE SetIndented)

public:
    Q_INVOKABLE explicit TJsonExportOptions(QObject* parent = nullptr) : TExportOptions(parent) {}

    TJsonExportValues JsonValues() const { return FJsonValues; }
    void SetJsonValues(TJsonExportValues Value) { SetPropertyValue(FJsonValues, Value, QStringLiteral("JsonValues")); }
    bool IncludeBlobs() const { return FIncludeBlobs; }
    void SetIncludeBlobs(bool Value) { SetPropertyValue(FIncludeBlobs, Value, QStringLiteral("IncludeBlobs")); }
    bool Indented() const { return FIndented; }
    void SetIndented(bool Value) { SetPropertyValue(FIndented, Value, QStringLiteral("Indented")); }
    // The writer's value format: JSON values as escaped strings (jevText).
    bool ValueFormat() const { return FJsonValues == jevText; }

    // "JSONExportValues" (exactly "text" is jevText), "JSONExportIncludeBlobs"
    // and "JSONExportIndented" (missing or unreadable: true).
    void Load();
    void Save() const;

private:
    TJsonExportValues FJsonValues = jevEmbedded;
    bool FIncludeBlobs = true;
    bool FIndented = true;
};
