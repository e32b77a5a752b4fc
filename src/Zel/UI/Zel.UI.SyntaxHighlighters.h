#pragma once
// Highlighters as plain data and the colour schemes made of them. A
// highlighter is a set of named token attributes (background, foreground,
// font style); the editor side colours its lexer from them. A scheme is one
// highlighter object kept in a TZelSyntaxHighlighterList: for each language a
// light and a dark one, stored in the settings and copied into the program's
// list, which an editor consults when it is themed. The list writes its own
// JSON: {"Type": "TZelSyntaxHighlighterList", "Items": [schemes]}.
// Main thread.

#include "Zel.System.Classes.h"
#include "Zel.System.Collections.h"
#include "Zel.System.JSON.Serializer.h"
#include "Zel.UI.ColorTools.h"
#include "Zel.UI.Fonts.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

// One token attribute: colours (signed 32-bit colour values) and font style.
class TSynHighlighterAttributes : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Background READ Background WRITE SetBackground)
    Q_PROPERTY(int Foreground READ Foreground WRITE SetForeground)
    Q_PROPERTY(ZelUIFonts::TFontStyles Style READ Style WRITE SetStyle)

public:
    Q_INVOKABLE explicit TSynHighlighterAttributes(QObject* parent = nullptr) : QObject(parent) {}
    TSynHighlighterAttributes(const QString& name, QObject* parent) : QObject(parent), FName(name) {}

    // The name the highlighter knows it by (its property name, "KeyAttri",
    // or the stored name a highlighter gives it, "ReservedWord").
    const QString& Name() const { return FName; }
    // The name shown to the user ("Reserved Word"); the name when not set.
    QString FriendlyName() const { return FFriendlyName.isEmpty() ? FName : FFriendlyName; }
    void SetFriendlyName(const QString& value) { FFriendlyName = value; }
    TColor Background() const { return FBackground; }
    void SetBackground(TColor value) { FBackground = value; }
    TColor Foreground() const { return FForeground; }
    void SetForeground(TColor value) { FForeground = value; }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value) { FStyle = value; }

    // Colours and style of Source (nothing for nullptr); the name stays.
    void Assign(const TSynHighlighterAttributes* Source);

private:
    QString FName;
    QString FFriendlyName;
    TColor FBackground = clNone;
    TColor FForeground = clNone;
    TFontStyles FStyle;
};

// The base of the highlighters. Its attributes are published object
// properties of the descendants, created with the highlighter and never
// replaced (their setters copy content), so the JSON reader and the object
// copy fill them in place.
class TSynCustomHighlighter : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TSynCustomHighlighter(QObject* parent = nullptr) : QObject(parent) {}

    // The language of the class ("JSON"); empty for the base.
    static QString GetLanguageName() { return {}; }
    virtual QString LanguageName() const { return GetLanguageName(); }

    // In the order the class declares them.
    const QList<TSynHighlighterAttributes*>& Attributes() const { return FAttributes; }
    // The attribute of that name; nullptr when the class has none.
    TSynHighlighterAttributes* Attribute(const QString& Name) const;
    // The whitespace attribute, the one whose background is the editor's;
    // nullptr for the base.
    virtual TSynHighlighterAttributes* SpaceAttri() const { return nullptr; }

    // The editor pack's assignment: every attribute of Source copied into the
    // attribute of the same name here; attributes without a match are left.
    void Assign(const TSynCustomHighlighter* Source);

    // Copies the published state into Target, which must be of this class
    // or a descendant ("Cannot copy %s to %s"): the object copy of the
    // framework (CopyObjectProperties), attributes by content.
    void CopyTo(QObject* Target) const;
    // Every attribute gets Background and white text on a dark background,
    // black text on a light one.
    void ResetColors(TColor Background);
    void SetAttributesBackground(TColor Background);
    // The whitespace attribute's background is dark.
    bool IsDarkScheme() const;
    // The language name, plus " Dark" for a dark scheme.
    QString DisplayName() const;
    // Resets the colours to Background, then takes over the program's scheme
    // of this language and darkness, if there is one, over that background.
    void ApplyScheme(TColor Background);
    // ApplyScheme with the current editor theme's background.
    void ApplyEditorTheme();
    // ApplyScheme on white: printing uses the light schemes whatever the
    // screen shows.
    void ApplyLightScheme();

protected:
    // Made in the descendant's constructor, in declaration order.
    TSynHighlighterAttributes* AddAttribute(const QString& Name);

private:
    QList<TSynHighlighterAttributes*> FAttributes;
};

// The getter and content-copying setter of an attribute property.
#define ZEL_SYN_ATTRIBUTE(Name)                                                  \
    TSynHighlighterAttributes* Get##Name() const { return F##Name; }            \
    void Set##Name(const TSynHighlighterAttributes* value) { F##Name->Assign(value); }

class TSynJSONSyn : public TSynCustomHighlighter
{
    Q_OBJECT
    Q_PROPERTY(TSynHighlighterAttributes* KeyAttri READ GetKeyAttri WRITE SetKeyAttri)
    Q_PROPERTY(TSynHighlighterAttributes* StringAttri READ GetStringAttri WRITE SetStringAttri)
    Q_PROPERTY(TSynHighlighterAttributes* NumberAttri READ GetNumberAttri WRITE SetNumberAttri)
    Q_PROPERTY(TSynHighlighterAttributes* ReservedAttri READ GetReservedAttri WRITE SetReservedAttri)
    Q_PROPERTY(TSynHighlighterAttributes* EscapeAttri READ GetEscapeAttri WRITE SetEscapeAttri)
    Q_PROPERTY(TSynHighlighterAttributes* IllegalCharAttri READ GetIllegalCharAttri WRITE SetIllegalCharAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SymbolAttri READ GetSymbolAttri WRITE SetSymbolAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SpaceAttri READ GetSpaceAttri WRITE SetSpaceAttri)

public:
    Q_INVOKABLE explicit TSynJSONSyn(QObject* parent = nullptr);
    static QString GetLanguageName();
    QString LanguageName() const override { return GetLanguageName(); }
    TSynHighlighterAttributes* SpaceAttri() const override { return FSpaceAttri; }

    ZEL_SYN_ATTRIBUTE(KeyAttri)
    ZEL_SYN_ATTRIBUTE(StringAttri)
    ZEL_SYN_ATTRIBUTE(NumberAttri)
    ZEL_SYN_ATTRIBUTE(ReservedAttri)
    ZEL_SYN_ATTRIBUTE(EscapeAttri)
    ZEL_SYN_ATTRIBUTE(IllegalCharAttri)
    ZEL_SYN_ATTRIBUTE(SymbolAttri)
    ZEL_SYN_ATTRIBUTE(SpaceAttri)

private:
    TSynHighlighterAttributes* FKeyAttri;
    TSynHighlighterAttributes* FStringAttri;
    TSynHighlighterAttributes* FNumberAttri;
    TSynHighlighterAttributes* FReservedAttri;
    TSynHighlighterAttributes* FEscapeAttri;
    TSynHighlighterAttributes* FIllegalCharAttri;
    TSynHighlighterAttributes* FSymbolAttri;
    TSynHighlighterAttributes* FSpaceAttri;
};

class TSynPasSyn : public TSynCustomHighlighter
{
    Q_OBJECT
    Q_PROPERTY(TSynHighlighterAttributes* AsmAttri READ GetAsmAttri WRITE SetAsmAttri)
    Q_PROPERTY(TSynHighlighterAttributes* CommentAttri READ GetCommentAttri WRITE SetCommentAttri)
    Q_PROPERTY(TSynHighlighterAttributes* DirectiveAttri READ GetDirectiveAttri WRITE SetDirectiveAttri)
    Q_PROPERTY(TSynHighlighterAttributes* IdentifierAttri READ GetIdentifierAttri WRITE SetIdentifierAttri)
    Q_PROPERTY(TSynHighlighterAttributes* KeyAttri READ GetKeyAttri WRITE SetKeyAttri)
    Q_PROPERTY(TSynHighlighterAttributes* NumberAttri READ GetNumberAttri WRITE SetNumberAttri)
    Q_PROPERTY(TSynHighlighterAttributes* FloatAttri READ GetFloatAttri WRITE SetFloatAttri)
    Q_PROPERTY(TSynHighlighterAttributes* HexAttri READ GetHexAttri WRITE SetHexAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SpaceAttri READ GetSpaceAttri WRITE SetSpaceAttri)
    Q_PROPERTY(TSynHighlighterAttributes* StringAttri READ GetStringAttri WRITE SetStringAttri)
    Q_PROPERTY(TSynHighlighterAttributes* CharAttri READ GetCharAttri WRITE SetCharAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SymbolAttri READ GetSymbolAttri WRITE SetSymbolAttri)

public:
    Q_INVOKABLE explicit TSynPasSyn(QObject* parent = nullptr);
    static QString GetLanguageName();
    QString LanguageName() const override { return GetLanguageName(); }
    TSynHighlighterAttributes* SpaceAttri() const override { return FSpaceAttri; }

    ZEL_SYN_ATTRIBUTE(AsmAttri)
    ZEL_SYN_ATTRIBUTE(CommentAttri)
    ZEL_SYN_ATTRIBUTE(DirectiveAttri)
    ZEL_SYN_ATTRIBUTE(IdentifierAttri)
    ZEL_SYN_ATTRIBUTE(KeyAttri)
    ZEL_SYN_ATTRIBUTE(NumberAttri)
    ZEL_SYN_ATTRIBUTE(FloatAttri)
    ZEL_SYN_ATTRIBUTE(HexAttri)
    ZEL_SYN_ATTRIBUTE(SpaceAttri)
    ZEL_SYN_ATTRIBUTE(StringAttri)
    ZEL_SYN_ATTRIBUTE(CharAttri)
    ZEL_SYN_ATTRIBUTE(SymbolAttri)

private:
    TSynHighlighterAttributes* FAsmAttri;
    TSynHighlighterAttributes* FCommentAttri;
    TSynHighlighterAttributes* FDirectiveAttri;
    TSynHighlighterAttributes* FIdentifierAttri;
    TSynHighlighterAttributes* FKeyAttri;
    TSynHighlighterAttributes* FNumberAttri;
    TSynHighlighterAttributes* FFloatAttri;
    TSynHighlighterAttributes* FHexAttri;
    TSynHighlighterAttributes* FSpaceAttri;
    TSynHighlighterAttributes* FStringAttri;
    TSynHighlighterAttributes* FCharAttri;
    TSynHighlighterAttributes* FSymbolAttri;
};

class TSynLuaSyn : public TSynCustomHighlighter
{
    Q_OBJECT
    Q_PROPERTY(TSynHighlighterAttributes* CommentAttri READ GetCommentAttri WRITE SetCommentAttri)
    Q_PROPERTY(TSynHighlighterAttributes* IdentifierAttri READ GetIdentifierAttri WRITE SetIdentifierAttri)
    Q_PROPERTY(TSynHighlighterAttributes* KeyAttri READ GetKeyAttri WRITE SetKeyAttri)
    Q_PROPERTY(TSynHighlighterAttributes* StringAttri READ GetStringAttri WRITE SetStringAttri)
    Q_PROPERTY(TSynHighlighterAttributes* LuaMStringAttri READ GetLuaMStringAttri WRITE SetLuaMStringAttri)
    Q_PROPERTY(TSynHighlighterAttributes* SpaceAttri READ GetSpaceAttri WRITE SetSpaceAttri)

public:
    Q_INVOKABLE explicit TSynLuaSyn(QObject* parent = nullptr);
    static QString GetLanguageName();
    QString LanguageName() const override { return GetLanguageName(); }
    TSynHighlighterAttributes* SpaceAttri() const override { return FSpaceAttri; }

    ZEL_SYN_ATTRIBUTE(CommentAttri)
    ZEL_SYN_ATTRIBUTE(IdentifierAttri)
    ZEL_SYN_ATTRIBUTE(KeyAttri)
    ZEL_SYN_ATTRIBUTE(StringAttri)
    ZEL_SYN_ATTRIBUTE(LuaMStringAttri)
    ZEL_SYN_ATTRIBUTE(SpaceAttri)

private:
    TSynHighlighterAttributes* FCommentAttri;
    TSynHighlighterAttributes* FIdentifierAttri;
    TSynHighlighterAttributes* FKeyAttri;
    TSynHighlighterAttributes* FStringAttri;
    TSynHighlighterAttributes* FLuaMStringAttri;
    TSynHighlighterAttributes* FSpaceAttri;
};

// The owning list of schemes; it takes only highlighters.
class TZelSyntaxHighlighterList : public TZelObjectList<TSynCustomHighlighter>, public IJSONObjectSerializer
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TZelSyntaxHighlighterList(QObject* parent = nullptr);

    using TZelObjectList<TSynCustomHighlighter>::Add;
    // Refuses (-1, the item stays the caller's) what is not a highlighter.
    qsizetype Add(QObject* Item) override;

    // The first scheme of that language (letter case ignored) and darkness;
    // nullptr when there is none.
    TSynCustomHighlighter* Find(const QString& LanguageName, bool IsDarkSchema) const;
    // The first scheme of that display name (letter case ignored).
    TSynCustomHighlighter* Find(const QString& DisplayName) const;

    // New objects of the classes of Value's schemes, each filled by CopyTo,
    // in one update; OnChange fires once the update is over.
    void Assign(const TZelSyntaxHighlighterList* Value);
    // Assign when Source is a scheme list; OnChange in any case (so twice
    // after a copy of a list).
    void CopyProperties(const QObject* Source) override;

    // Fired after every bulk change: Assign, CopyProperties, FromJSON. A
    // named event of the class's event table, so a binding can hook it.
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& value) { FOnChange = value; }

    TJSONValue ToJSON() const override;
    // Requires "Type" to name this class, letter case ignored ("Class type
    // mismatch in JSONToObject"), before anything changes; clears the list and
    // recreates every scheme by class name, appending it before it is filled.
    // A failing element leaves the schemes read so far and fires no OnChange.
    void FromJSON(const TJSONValue& Value) override;

private:
    void DoChange();

    TNotifyEvent FOnChange;
};

// The program-wide list the editors use, made when the unit initialises.
TZelSyntaxHighlighterList* SyntaxHighlighters();

// Clears the list and adds all default schemes.
void ResetDefaultHighlighters(TZelSyntaxHighlighterList* List);
// Adds each default scheme the list lacks.
void AddMissingDefaultHighlighters(TZelSyntaxHighlighterList* List);
// The editor side installs how default schemes are made; without it the list
// is only cleared, and nothing is added.
void SetDefaultHighlighterRoutines(std::function<void(TZelSyntaxHighlighterList*)> reset,
                                   std::function<void(TZelSyntaxHighlighterList*)> addMissing);
// Whether ResetDefaultHighlighters adds schemes (the routines are installed).
bool DefaultHighlightersInstalled();
