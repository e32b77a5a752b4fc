/*
 * Shows SQL text in a read-only editor, with a switch below it that says whether the SQL is to be
 * formatted. Text set while the view is hidden is only kept, and showEvent passes it to the editor
 * through SetText. A click on the switch stores the choice and then raises OnFormatSQLChange; the
 * view itself formats nothing. The observer added in the constructor lays the controls out again
 * when the UX guide changes and is taken off in the destructor.
 */
#include "Korvane.DDLView.h"

#include "Korvane.SQLEditorPanel.h"

#include "Korvane.TextPopup.Intf.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.Controls.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <Qsci/qscilexer.h>

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneDDLView, ZEL_EVENT(TKorvaneDDLView, OnFormatSQLChange))

namespace {

const QString kFormatSQLKey = u"FormatSQL"_s;

} // namespace

// Accepts a number or the word true: "-1" and "1" give true, "0" gives false, "True" gives true.
// Other text, or no settings service, gives false.
bool StoredFormatSQL()
{
    const auto settings = FindService<IKeyValueSettings>();
    if (!settings)
        return false;
    const QString text = settings->GetValues(kFormatSQLKey).trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number != 0;
    return text.compare(u"true"_s, Qt::CaseInsensitive) == 0;
}

void StoreFormatSQL(bool Value)
{
    if (const auto settings = FindService<IKeyValueSettings>())
        settings->SetValues(kFormatSQLKey, Value ? u"-1"_s : u"0"_s);
}

TKorvaneDDLView::TKorvaneDDLView(QWidget* parent) : TViewPanel(parent), FEditorFont(new TFont(this))
{
    setObjectName(u"DDLView"_s);
    auto* host = new QWidget(this);
    SetControlAlign(host, alClient);
    auto* layout = new QVBoxLayout(host);
    layout->setSpacing(0);
    FSynMemoPanel = new TKorvaneSQLEditorPanel(host);
    FSynMemo = FSynMemoPanel->SynMemo();
    FSynMemo->setReadOnly(true);
    FSynMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FSynMemo, &QWidget::customContextMenuRequested, this, [] {
        if (const auto popup = FindService<IKorvaneTextPopup>())
            popup->ShowPopup();
    });
    layout->addWidget(FSynMemoPanel, 1);
    FBottomPanel = new QWidget(host);
    auto* bottom = new QHBoxLayout(FBottomPanel);
    FFormatSQL = new TZelToggleSwitch(FBottomPanel);
    FFormatSQL->setObjectName(u"FormatSQL"_s);
    FFormatSQL->setText(LoadResString(u"Format SQL"_s));
    FFormatSQL->setChecked(StoredFormatSQL());
    // clicked is not emitted by setChecked, so loading the stored state or calling
    // SetShowFormatted neither saves nor raises the event.
    connect(FFormatSQL, &QAbstractButton::clicked, this, &TKorvaneDDLView::FormatSQLClicked);
    bottom->addWidget(FFormatSQL);
    bottom->addStretch(1);
    layout->addWidget(FBottomPanel);
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneDDLView::UxGuideChanged>(this));
    LayoutControls();
}

TKorvaneDDLView::~TKorvaneDDLView()
{
    // Without this the guide could go on calling a destroyed view.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneDDLView::UxGuideChanged>(this));
    for (QObject* part : {static_cast<QObject*>(this), static_cast<QObject*>(FSynMemo)}) {
        PropertyBinding().RemoveBindingsForObject(part);
        ActionBinding().RemoveBindingsForObject(part);
    }
}

void TKorvaneDDLView::LayoutControls()
{
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    const int d = ux->GetSpacingDialogBoxMarginHorz();
    static_cast<QWidget*>(FSynMemoPanel->parent())->layout()->setContentsMargins(h, v, h, v);
    FBottomPanel->layout()->setContentsMargins(d, v, 0, 0);
    // never less than the switch itself, whatever the metrics answer
    FBottomPanel->setFixedHeight(std::max(ux->GetCheckBoxHeight(), FFormatSQL->sizeHint().height()) + 3 * v);
    FFormatSQL->setFixedWidth(std::max(FFormatSQL->NaturalWidth(),
        ux->GetToggleSwitchWidth() + fontMetrics().horizontalAdvance(FFormatSQL->text()) + h + 2 * d));
}

void TKorvaneDDLView::UxGuideChanged(QObject*, const QString&)
{
    LayoutControls();
}

QString TKorvaneDDLView::Text() const
{
    return FTextWhileHidden ? FHiddenText : FSynMemo->text();
}

void TKorvaneDDLView::SetText(const QString& Value)
{
    // Only the last text set while hidden counts, and Text already answers it.
    if (!isVisible()) {
        FHiddenText = Value;
        FTextWhileHidden = true;
        return;
    }
    FTextWhileHidden = false;
    FHiddenText.clear();
    // Equal text returns early, since setText would reset the caret and the scroll position.
    if (FSynMemo->text() == Value)
        return;
    // Line feeds are one fewer than lines, so this test agrees with SetWordWrap: with a limit of
    // 100, 99 feeds make 100 lines and both still wrap.
    const bool wrap = FWordWrap && Value.count(u'\n') < kDDLWrapLineLimit;
    if (!wrap)
        FSynMemo->SetWordWrap(false);   // before the text comes, so it is never wrapped whole
    FSynMemo->setText(Value);   // read-only: no undo history to keep
    FSynMemo->SetWordWrap(wrap);
}

void TKorvaneDDLView::SetWordWrap(bool Value)
{
    FWordWrap = Value;
    // FWordWrap keeps the wish even when the present text is too long, so a shorter text set later
    // wraps.
    FSynMemo->SetWordWrap(Value && FSynMemo->lines() <= kDDLWrapLineLimit);
}

void TKorvaneDDLView::showEvent(QShowEvent* Event)
{
    TViewPanel::showEvent(Event);
    // The widget already counts as visible here, so SetText goes on to the editor. The copy is
    // needed: SetText clears FHiddenText before it reads Value, and a reference to that member
    // would arrive empty.
    if (FTextWhileHidden)
        SetText(QString(FHiddenText));
}

bool TKorvaneDDLView::ShowFormatted() const
{
    return FFormatSQL->isChecked();
}

void TKorvaneDDLView::SetShowFormatted(bool Value)
{
    FFormatSQL->setChecked(Value);
}

void TKorvaneDDLView::FormatSQLClicked()
{
    // Stored first, so a handler that calls StoredFormatSQL sees the new choice.
    StoreFormatSQL(FFormatSQL->isChecked());
    if (OnFormatSQLChange)
        OnFormatSQLChange(this);
}

void TKorvaneDDLView::SetEditorFont(TFont* Value)
{
    if (!Value)
        return;
    FEditorFont->Assign(Value);
    FSynMemoPanel->SetEditorFont(*FEditorFont);
}

void TKorvaneDDLView::HighlightersChange(QObject*)
{
    FSynMemoPanel->ApplyScheme();
}
