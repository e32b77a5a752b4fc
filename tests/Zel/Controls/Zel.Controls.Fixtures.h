#pragma once
// Shared fixtures of the control and form tests: the saved placements as a
// service (switchable off), a measurer for the layout metrics, and a fake
// skin painter.

#include "Zel.System.Classes.h"
#include "Zel.UI.FormPlacement.Intf.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QObject>

class TTestPlacementSettings : public QObject, public IPlacementSettings
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TTestPlacementSettings(QObject* parent = nullptr);
    TStringList* GetPlacements() const override { return FPlacements; }
    void SetPlacements(const TStringList* Value) override;

    // The one object the service hands out; nullptr while switched off.
    static TTestPlacementSettings* Instance();
    static void SetServed(bool Value);

private:
    TStringList* FPlacements;
};

class TFakeSkinPainter : public ISkinPainter
{
public:
    QString Name = QStringLiteral("Fake");
    TColor Content = 0xFFFFFF, ContentText = 0, StatusText = clDefault, Status = clNone, Control = 0xF0F0F0;

    QString SkinName() const override { return Name; }
    TColor DefaultContentColor() const override { return Content; }
    TColor DefaultContentTextColor() const override { return ContentText; }
    TColor DefaultHeaderColor() const override { return Content; }
    TColor DefaultGridLineColor() const override { return ContentText; }
    TColor DefaultControlColor() const override { return Control; }
    TColor StatusBarTextColor() const override { return StatusText; }
    TColor StatusBarColor() const override { return Status; }
};

// Pumps events until the condition holds or the deadline passes.
bool PumpFor(const std::function<bool()>& condition, int milliseconds = 5000);
// Runs this test program again with QT_QPA_PLATFORM=offscreen:configfile=...
// for the screens, marking the child with ChildFlag; true when the filtered
// tests pass there.
bool RunOnScreens(const QByteArray& ScreensJson, const char* ChildFlag, const QString& Filter, QString& Output);
