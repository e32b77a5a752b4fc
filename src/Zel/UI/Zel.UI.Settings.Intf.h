/*
 * Declares the contract between the code that keeps the display and editor options and the code
 * that reads them. A reader calls UISettings() and asks for single values; simple options travel
 * by value, fonts and highlighters by pointer. The interface declares no change notice of its own,
 * so a reader that copies a value has to ask again to see a later change. The options are pure
 * virtual, so one added here must be implemented in each concrete settings class.
 */
#pragma once
// Display and editor options read by the user-interface units. Fonts are the
// settings' own plain font objects; the setters copy the given font.

#include "Zel.System.Interfaces.h"
#include "Zel.UI.Grid.Options.h"

#include <QtCore/QObject>

#include <memory>

// Only pointers to these two types appear here, so forward declarations are enough; code that uses
// the objects needs their full headers.
class TFont;
class TZelSyntaxHighlighterList;

namespace ZelUISettingsIntf {
// Gives the namespace a meta-object, which Q_ENUM_NS needs to make the enumerator names readable
// at run time outside a class.
Q_NAMESPACE
enum TShowResults { srGrid, srText, srTextRecords };
Q_ENUM_NS(TShowResults)
} // namespace ZelUISettingsIntf
using ZelUISettingsIntf::TShowResults;
using enum ZelUISettingsIntf::TShowResults;

class IUISettings : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{F263D053-1D41-4F9A-9A7F-8C962A04B33C}")
    virtual void SetApplicationFont(const TFont* Value) = 0;
    virtual void SetMenuFont(const TFont* Value) = 0;
    virtual void SetEditorFont(const TFont* Value) = 0;
    // The result is the settings' own font, not a copy: the caller must not delete it, and a
    // change made through the pointer changes the settings' object.
    virtual TFont* GetApplicationFont() const = 0;
    virtual TFont* GetMenuFont() const = 0;
    virtual TFont* GetEditorFont() const = 0;
    virtual bool GetShowFilter() const = 0;
    virtual void SetShowFilter(bool Value) = 0;
    virtual bool GetCellSelect() const = 0;
    virtual void SetCellSelect(bool Value) = 0;
    virtual bool GetShowCellHints() const = 0;
    virtual void SetShowCellHints(bool Value) = 0;
    virtual bool GetCellAutoHeight() const = 0;
    virtual void SetCellAutoHeight(bool Value) = 0;
    virtual bool GetShowImages() const = 0;
    virtual void SetShowImages(bool Value) = 0;
    virtual bool GetShowNullValues() const = 0;
    virtual void SetShowNullValues(bool Value) = 0;
    virtual bool GetShowHyperlinks() const = 0;
    virtual void SetShowHyperlinks(bool Value) = 0;
    virtual bool GetThumbTracking() const = 0;
    virtual void SetThumbTracking(bool Value) = 0;
    virtual int GetMaxTextSize() const = 0;
    virtual TShowResults GetShowResults() const = 0;
    virtual void SetMaxTextSize(int Value) = 0;
    virtual void SetShowResults(TShowResults Value) = 0;
    virtual bool GetWordWrap() const = 0;
    virtual void SetWordWrap(bool Value) = 0;
    virtual int GetTabWidth() const = 0;
    virtual void SetTabWidth(int Value) = 0;
    virtual bool GetAutoSaveFiles() const = 0;
    virtual void SetAutoSaveFiles(bool Value) = 0;
    virtual bool GetShowEditButtons() const = 0;
    virtual void SetShowEditButtons(bool Value) = 0;
    virtual bool GetHighlightSuspiciousValues() const = 0;
    virtual void SetHighlightSuspiciousValues(bool Value) = 0;
    virtual bool GetLargeToolbarIcons() const = 0;
    virtual void SetLargeToolbarIcons(bool Value) = 0;
    virtual bool GetSmartTabs() const = 0;
    virtual void SetSmartTabs(bool Value) = 0;
    virtual TZelSyntaxHighlighterList* GetHighlighters() const = 0;
    virtual void SetHighlighters(const TZelSyntaxHighlighterList* Value) = 0;
    virtual bool GetImmediateEditor() const = 0;
    virtual void SetImmediateEditor(bool Value) = 0;
    virtual TZelHorzAlignment GetHorzAlignment() const = 0;
    virtual TZelVertAlignment GetVertAlignment() const = 0;
    virtual void SetHorzAlignment(TZelHorzAlignment Value) = 0;
    virtual void SetVertAlignment(TZelVertAlignment Value) = 0;
    virtual bool GetAlignmentFixed() const = 0;
    virtual void SetAlignmentFixed(bool Value) = 0;
};

std::shared_ptr<IUISettings> UISettings();
