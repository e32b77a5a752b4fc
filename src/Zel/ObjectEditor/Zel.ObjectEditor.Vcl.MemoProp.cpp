/*
 * Edits multi-line texts and string lists in a memo inside a framed panel. AddPropertyEditor
 * builds either a syntax memo or a plain one and hands it to a TPropertyHelper, which ties the
 * memo's Text to the property in both directions once there is a source, and lets the memo follow
 * the editor settings. The helper also recolours the highlighter when the schemes change and
 * answers right clicks in the syntax memo. MeasureUnbuiltMemo states the size of the same layout
 * before it exists, so the two have to change together.
 */
#include "Zel.ObjectEditor.Vcl.MemoProp.h"

#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Controls.h"
#include "Zel.Memo.h"
#include "Zel.ObjectEditor.StringProp.h"
#include "Zel.ObjectEditor.Vcl.AutoSize.h"
#include "Zel.ObjectEditor.Vcl.PropertyHelper.h"
#include "Zel.Panel.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Rtti.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.TextPopup.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QStyle>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.ObjectEditor.Vcl.MemoProp";
// setMarginWidth takes a sample text and makes the margin as wide as that text, so this string
// sets the room for line numbers.
const QString kGutterDigits(10, u'0');

QObject* SettingsObject()
{
    // Null when the settings object is no QObject or there is none, so callers test the result
    // before binding to it.
    return dynamic_cast<QObject*>(UISettings().get());
}

// Shared by the real panel and the measuring probe; with different styles the measured frame
// widths would not fit the panel.
constexpr int kFrameStyle = QFrame::StyledPanel | QFrame::Sunken;

// What the editor will make in Panel, measured as AutoSize measures it: the
// framed panel around a multi-line text editor, which asks for 50
// horizontal and 5 vertical base units inside the frame. The frame's widths
// are the style's, read from a frame of the same kind.
void MeasureUnbuiltMemo(TProperty*, QWidget* Panel, std::vector<TUnbuiltPart>& Parts)
{
    // A frame at every measure would cost more than the measures: the
    // widths are kept for the last style (its class too, should a new
    // style take the old one's address).
    struct TFrameCache
    {
        const QStyle* Style = nullptr;
        const QMetaObject* StyleClass = nullptr;
        QMargins Frame;
    };
    // Allocated once and never freed, so nothing is left to destroy at program exit.
    static auto* cache = new TFrameCache();
    const QStyle* style = Panel->style();
    if (cache->Style != style || cache->StyleClass != style->metaObject()) {
        QFrame probe;
        // A new widget already has the application's style, so only a panel with a style of its
        // own needs it passed on.
        if (style != QApplication::style())
            probe.setStyle(Panel->style());
        probe.setFrameStyle(kFrameStyle);
        *cache = {style, style->metaObject(), probe.contentsMargins()};
    }
    const QMargins frame = cache->Frame;
    const auto ux = UxGuide();
    Parts.push_back({alClient, 50 * ux->GetHorzBaseUnits() + 2 * frame.left(),
                     5 * ux->GetVertBaseUnits() + frame.left() + frame.top()});
}

} // namespace

namespace ZelVclMemoProp {

TPropertyHelper::TPropertyHelper(QObject* Owner) : TPropertyEditorHelper(Owner) {}

TPropertyHelper::~TPropertyHelper()
{
    // Released here and not left to the base destructor, because a virtual UnbindSource called
    // from there would no longer reach this class.
    SetSource(nullptr);
}

void TPropertyHelper::HighlightersChange(QObject*)
{
    // A plain memo fails the cast and is left alone. The highlighter takes its colours first, as
    // the memo's ApplyTheme follows from them.
    if (auto* memo = qobject_cast<TZelSynMemo*>(FMemo); memo && FHighlighter) {
        FHighlighter->ApplyEditorTheme();
        memo->ApplyTheme();
    }
}

void TPropertyHelper::BindSource()
{
    if (!FMemo)
        throw EAssertionFailed(u"The memo of %1 was not made"_s.arg(PropertyName()), kUnit);
    if (!Source())
        return;
    // Two one-way bindings make the round trip: the property fills Text, and the memo's OnChange
    // writes Text back.
    PropertyBinding().Add(Source(), PropertyName(), FMemo, u"Text"_s);
    PropertyBinding().Add(FMemo, u"Text"_s, Source(), PropertyName(), u"OnChange"_s);
    if (QObject* settings = SettingsObject()) {
        const std::pair<QString, QString> followed[] = {{u"EditorFont"_s, u"Font"_s}, {u"TabWidth"_s, u"TabWidth"_s},
                                                        {u"SmartTabs"_s, u"SmartTabs"_s}, {u"WordWrap"_s, u"WordWrap"_s}};
        // A setting is followed only if both the settings object and the memo have the property,
        // so either kind of memo can go through this list.
        for (const auto& [from, to] : followed)
            if (FindBindableProperty(settings, from).isValid() && FindBindableProperty(FMemo, to).isValid())
                PropertyBinding().Add(settings, from, FMemo, to);
    }
    // The handler is bound by its name as text, so renaming HighlightersChange means changing the
    // string here and in UnbindSource.
    ActionBinding().Add(SyntaxHighlighters(), u"OnChange"_s, this, u"HighlightersChange"_s);
}

void TPropertyHelper::UnbindSource()
{
    ActionBinding().Remove(SyntaxHighlighters(), u"OnChange"_s, this, u"HighlightersChange"_s);
    // The memo may have been destroyed before the helper, in which case the QPointer is null.
    // Removing by object also drops the bindings to the settings.
    if (FMemo)
        PropertyBinding().RemoveBindingsForObject(FMemo);
}

bool TPropertyHelper::eventFilter(QObject* Watched, QEvent* Event)
{
    // buttons() holds the buttons that are down, so a press of another button while the right one
    // is held counts too. Returning true keeps the press from the memo; without a popup the event
    // goes on as usual.
    if (Event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(Event)->buttons().testFlag(Qt::RightButton)) {
        if (const auto popup = ZelTextPopup()) {
            popup->ShowPopup();
            return true;
        }
    }
    return TPropertyEditorHelper::eventFilter(Watched, Event);
}

} // namespace ZelVclMemoProp

bool TVclMemoPropertyEditor::HandlesProperty(const QMetaProperty& PropInfo, TProperty* Property)
{
    // The pointer flag is needed because a meta type can have a meta object without being a
    // QObject pointer.
    if (const TClass cls = PropInfo.metaType().metaObject();
        cls && (PropInfo.metaType().flags() & QMetaType::PointerToQObject)
        && InheritsFrom(cls, &TStringList::staticMetaObject))
        return true;
    // A null Property passes through the cast as null, so a string without a multi-line entry is
    // refused.
    auto* text = qobject_cast<TStringProperty*>(Property);
    return PropInfo.metaType() == QMetaType::fromType<QString>() && text && text->MultiLine();
}

void TVclMemoPropertyEditor::AddPropertyEditor(TClass SourceClass, const QString& PropertyName,
                                               TProperty* Property, QObject* Container,
                                               TObjectEditorHelper* Helper)
{
    QWidget* container = ZelPropertyEditors::RequireWindowed(Container, kUnit);
    auto* helper = new ZelVclMemoProp::TPropertyHelper(Helper);
    auto* panel = new QFrame(container);
    panel->setObjectName(u"pnl"_s + PropertyName + u"Memo"_s);
    panel->setFrameStyle(kFrameStyle);
    SetControlAlign(panel, alClient);
    const bool readOnly = ZelPropertyEditors::IsReadOnly(Property);
    const QString syntax = Property->GetValue(ZelAttributeKeys::Syntax);
    QWidget* memo = nullptr;
    if (!syntax.isEmpty()) {
        auto* synMemo = new TZelSynMemo(panel);
        synMemo->setReadOnly(readOnly);
        // "sql" and "SQL" both match. Another syntax name still gets the syntax memo, but without
        // a highlighter.
        if (syntax.compare(u"SQL"_s, Qt::CaseInsensitive) == 0) {
            auto* highlighter = new TZelSynSQLiteSyn(container);
            highlighter->ApplyEditorTheme();
            synMemo->SetHighlighter(highlighter);
            synMemo->ApplyTheme();
            helper->SetHighlighter(highlighter);
        }
        if (Property->IsNotFalse(ZelAttributeKeys::ShowGutter)) {
            synMemo->setMarginType(0, QsciScintilla::NumberMargin);
            synMemo->setMarginLineNumbers(0, true);
            synMemo->setMarginWidth(0, kGutterDigits);
        } else {
            synMemo->setMarginWidth(0, 0);
        }
        synMemo->setMarginWidth(1, 0);
        synMemo->setProperty("Ident", ClassName(SourceClass) + u'.' + PropertyName);
        // The surrounding panel draws the frame; one here as well would double the border.
        synMemo->setFrameStyle(QFrame::NoFrame);
        synMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        synMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Mouse events of a scroll area arrive at its viewport, so the filter has to sit there and
        // not on the memo.
        synMemo->viewport()->installEventFilter(helper);
        memo = synMemo;
    } else {
        auto* plain = new TZelMemo(panel);
        plain->setReadOnly(readOnly);
        plain->setFrameStyle(QFrame::NoFrame);
        plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo = plain;
    }
    memo->setObjectName(u"mmo"_s + PropertyName);
    SetControlAlign(memo, alClient);
    SetAlignWithMargins(memo, false);
    helper->SetMemo(memo);
    // The memo is handed over before the name, for BindSource throws if it finds no memo.
    helper->SetPropertyName(PropertyName);
}

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.Vcl.MemoProp", uoRegistrations + 47, [] {
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClass<TVclMemoPropertyEditor>());
    RegisterUnbuiltMeasure(PropertyEditorClass<TVclMemoPropertyEditor>(), &MeasureUnbuiltMemo,
                           &QFrame::staticMetaObject);
});
} // namespace
