/*
 * Keeps a query builder's layout in the key/value settings and its colours in step with the skin.
 * The constructor reads widths, pane sizes and the prefix switch; the two save methods write sizes
 * back, for the last time from the destructor, and compare with the last known values to skip
 * needless writes. Header text sets a minimum for the column widths, and the height of the page
 * bounds the columns pane at each resize. Two hooks redirected at unit registration lead menu
 * validation and SQLite object loading through functions here.
 */
#include "Zel.QueryBuilder.h"

#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.SkinPainters.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The suffix is padding for the measurement in ResizeColumns only; it is not part of the displayed
// header.
struct TColumnKey
{
    const char* Key;
    const char* Suffix;
};

// Grid columns 1 to 10: their width keys and the suffix their header is measured with.
constexpr TColumnKey kColumnKeys[TQueryBuilderBase::ColumnCount] = {
    {"QueryBuilder.SelectColumnWidth", "ZZ"},       {"QueryBuilder.ExpressionColumnWidth", "ZZ"},
    {"QueryBuilder.AggregateColumnWidth", "ZZ"},    {"QueryBuilder.AliasColumnWidth", "ZZ"},
    {"QueryBuilder.SortTypeColumnWidth", "ZZ"},     {"QueryBuilder.SortOrderColumnWidth", "ZZ"},
    {"QueryBuilder.GroupingColumnWidth", "ZZZZZ"},  {"QueryBuilder.GroupingTypeColumnWidth", "ZZ"},
    {"QueryBuilder.ConditionsTypeColumnWidth", "ZZ"}, {"QueryBuilder.ConditionsColumnWidth", "ZZ"},
};
// Zero-based index into kColumnKeys, so grid column 2: the grid's own column 0 has no width key.
constexpr int kExpressionColumn = 1;

// Without a settings service the result is empty, which reads like a missing value: NumberSetting
// gives 0 and a test for "1" is false.
QString Setting(const QString& Key)
{
    const auto settings = KeyValueSettings();
    return settings ? settings->GetValues(Key) : QString();
}

// Does nothing without a settings service, so callers need no check of their own.
void WriteSetting(const QString& Key, const QString& Value)
{
    if (const auto settings = KeyValueSettings())
        settings->SetValues(Key, Value);
}

// A setting as a number; 0 when missing or not a number.
int NumberSetting(const QString& Key)
{
    // Callers take 0 as "nothing saved". A negative number passes through, which is why they test
    // for > 0 and not for != 0.
    bool ok = false;
    const int n = Setting(Key).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Before any menu: the host's additions instead of the plain validation.
void MenuCompleted(TQueryBuilderBase* Builder, QWidget* Pane, QWidget* Control, QMenu* Menu)
{
    // The hook serves builders of other classes too, and those still get the plain validation. For
    // a TZelQueryBuilder the callback takes its place, so without a callback nothing is done to
    // the menu here.
    auto* builder = qobject_cast<TZelQueryBuilder*>(Builder);
    if (!builder) {
        ValidatePopupMenu(Builder, Pane, Control, Menu);
        return;
    }
    if (builder->OnPopupMenuCompleted)
        builder->OnPopupMenuCompleted(builder, Pane, Control, Menu);
}

// The SQLite object loading through the SQL context's provider, which knows
// the program's schema model; a failure is reported, not passed on.
bool LoadObjectsThroughProvider(TQBSQLContext* Context, TQBMetadataContainer* Container,
                                const TQBMetadataFilter& Filter, const QString& Database)
{
    if (!Context || !Context->MetadataProvider)
        return false;
    // Exceptions stop here, so the hook's caller learns of a failed load from the false result
    // alone. Nothing here takes back objects added before the failure.
    try {
        Context->MetadataProvider->LoadMetadataObjects(Context, Container, Filter, Database);
        return true;
    } catch (...) {
        return false;
    }
}

// The redirects are made once for the program and not per builder, so both functions work only on
// the builder or context passed to them.
const TUnitRegistration unitReg("Zel.QueryBuilder", uoRegistrations, [] {
    PopupMenuValidateHook.Redirect(&MenuCompleted);
    LoadSQLiteObjectsHook.Redirect(&LoadObjectsThroughProvider);
});

} // namespace

// The order matters: saved widths are put in place before ResizeColumns widens them to the header
// text, and the stored prefix flag is read before the switch that shows it is made.
TZelQueryBuilder::TZelQueryBuilder(QWidget* parent)
    : TQueryBuilderBase(parent), FDatabasePrefixCaption(LoadResString(u"Show \"main.\" prefix"_s)),
      FGridFont(new TFont(this)), FTreeFont(new TFont(this)), FTableFontRef(new TFont(this))
{
    // The guide is observed only if it also implements the notification interface. The observer is
    // bound to this object, so the destructor has to remove the same one.
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TZelQueryBuilder::UxGuideChanged>(this));
    UpdateColors();
    // what the window's creation does
    RestoreColumnWidths();
    ResizeColumns();
    RestoreSplitterPositions();
    // The field is set directly because SetShowDatabasePrefix would write a stored "1" straight
    // back to the settings. A missing setting means off.
    FShowDatabasePrefix = Setting(u"QueryBuilder.ShowDatabasePrefix"_s) == u"1"_s;
    SetObjectPrefixSkipping(FShowDatabasePrefix ? opsSkipNone : opsSkipAll);
    CreateDatabasePrefixCheckBox();
}

TZelQueryBuilder::~TZelQueryBuilder()
{
    // The observer goes first, so no guide change can call a builder that is being destroyed.
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TZelQueryBuilder::UxGuideChanged>(this));
    try {
        // An exception that left the destructor would end the program, hence the try. If saving
        // the widths fails, the splitter positions are not saved either.
        SaveColumnWidths();
        SaveSplitterPositions();
    } catch (...) {
        // a destructor reports nothing; the settings keep their last values
    }
}

// The property name is ignored: whatever changed, the headers are measured again. As ResizeColumns
// only widens, a smaller font leaves the columns as they are.
void TZelQueryBuilder::UxGuideChanged(QObject*, const QString&)
{
    ResizeColumns();
}

void TZelQueryBuilder::CreateDatabasePrefixCheckBox()
{
    // At most one switch is made, and none while the tree has no parent widget to hold it.
    if (FDatabasePrefixCheckBox || !MetadataTree() || !MetadataTree()->parentWidget())
        return;
    FDatabasePrefixCheckBox = new TZelToggleSwitch(TreePanel());
    FDatabasePrefixCheckBox->setObjectName(u"chkShowDatabasePrefix"_s);
    FDatabasePrefixCheckBox->setText(FDatabasePrefixCaption);
    FDatabasePrefixCheckBox->setToolTip(FDatabasePrefixHint);
    // Set before the signal is connected, so showing a stored "1" does not run
    // SetShowDatabasePrefix.
    FDatabasePrefixCheckBox->setChecked(FShowDatabasePrefix);
    if (auto* layout = qobject_cast<QVBoxLayout*>(TreePanel()->layout())) {
        layout->addWidget(FDatabasePrefixCheckBox);
        layout->setSpacing(4);
        layout->setContentsMargins(0, 0, 0, 4);
    }
    connect(FDatabasePrefixCheckBox, &QAbstractButton::toggled, this,
            [this](bool checked) { SetShowDatabasePrefix(checked); });
}

void TZelQueryBuilder::SetShowDatabasePrefix(bool Value)
{
    if (FShowDatabasePrefix == Value)
        return;
    // The field changes before the switch does: setChecked emits toggled, which calls this method
    // again, and the equality test above ends that second call.
    FShowDatabasePrefix = Value;
    WriteSetting(u"QueryBuilder.ShowDatabasePrefix"_s, Value ? u"1"_s : u"0"_s);
    SetObjectPrefixSkipping(Value ? opsSkipNone : opsSkipAll);
    if (FDatabasePrefixCheckBox)
        FDatabasePrefixCheckBox->setChecked(Value);
    // Raised last, when the setting, the prefix skipping and the switch already agree.
    if (OnShowDatabasePrefixChanged)
        OnShowDatabasePrefixChanged(this);
}

void TZelQueryBuilder::SetDatabasePrefixCaption(const QString& Value)
{
    FDatabasePrefixCaption = Value;
    if (FDatabasePrefixCheckBox)
        FDatabasePrefixCheckBox->setText(Value);
}

void TZelQueryBuilder::SetDatabasePrefixHint(const QString& Value)
{
    FDatabasePrefixHint = Value;
    if (FDatabasePrefixCheckBox)
        FDatabasePrefixCheckBox->setToolTip(Value);
}

// Null is ignored. The value is assigned into the existing FGridFont, so pointers handed out by
// GridFontRef stay valid, and the columns are widened in case the headers now need more room.
void TZelQueryBuilder::SetGridFontRef(const TFont* Value)
{
    if (!Value)
        return;
    FGridFont->Assign(Value);
    SetGridFont(FontToQFont(*Value));
    ResizeColumns();
}

// Takes the same steps as the grid font but without ResizeColumns, as the tree's font plays no
// part in measuring the headers.
void TZelQueryBuilder::SetTreeFontRef(const TFont* Value)
{
    if (!Value)
        return;
    FTreeFont->Assign(Value);
    SetTreeFont(FontToQFont(*Value));
}

void TZelQueryBuilder::SetTableFontRef(const TFont* Value)
{
    if (!Value)
        return;
    FTableFontRef->Assign(Value);
    SetTableFont(FontToQFont(*Value));
}

void TZelQueryBuilder::RefreshMetadata()
{
    // Each BeginUpdate needs its EndUpdate: the catch block calls it before rethrowing, the normal
    // path at the end. The provider checks sit inside the try so that their exceptions are covered
    // too; with both providers missing, the syntax provider is named.
    MetadataContainer().BeginUpdate();
    try {
        if (!SyntaxProvider())
            throw Exception(LoadResString(u"Syntax provider is not specified"_s));
        if (!MetadataProvider())
            throw Exception(LoadResString(u"Metadata provider is not specified"_s));
        TQueryBuilderBase::RefreshMetadata();
    } catch (...) {
        MetadataContainer().EndUpdate();
        throw;
    }
    MetadataContainer().EndUpdate();
}

void TZelQueryBuilder::RestoreColumnWidths()
{
    // The expression column counts as restored only with a saved width of at least 1 and the floor
    // flag at "1". A width saved without the flag is still widened once by ResizeColumns.
    FExpressionWidthRestored = NumberSetting(QString::fromLatin1(kColumnKeys[kExpressionColumn].Key)) >= 1
        && Setting(u"QueryBuilder.ExpressionColumnFloored"_s) == u"1"_s;
    for (int i = 0; i < ColumnCount; ++i) {
        const int saved = NumberSetting(QString::fromLatin1(kColumnKeys[i].Key));
        if (saved > 0)
            SetSelectListColumnWidth(i, saved);
    }
}

void TZelQueryBuilder::ResizeColumns()
{
    if (!Grid())
        return;
    const QFontMetrics metrics(Grid()->horizontalHeader()->font());
    for (int i = 0; i < ColumnCount; ++i) {
        const int text = metrics.horizontalAdvance(ColumnHeader(i) + QString::fromLatin1(kColumnKeys[i].Suffix));
        // Widens but never narrows: with a header measuring 48 pixels, a width of 30 becomes 48
        // and a width of 120 stays.
        SetSelectListColumnWidth(i, std::max(SelectListColumnWidth(i), text));
    }
    // This larger minimum, sized for a qualified column name, is applied once. The stored flag
    // lets a narrower width saved later survive the next start, down to the header's minimum.
    if (!FExpressionWidthRestored) {
        SetSelectListColumnWidth(kExpressionColumn, std::max(SelectListColumnWidth(kExpressionColumn),
                                                             metrics.horizontalAdvance(u"[table_name].[column_name]ZZ"_s)));
        WriteSetting(u"QueryBuilder.ExpressionColumnFloored"_s, u"1"_s);
        FExpressionWidthRestored = true;
    }
    ApplyColumnWidths();
}

void TZelQueryBuilder::SaveColumnWidths()
{
    // A builder below 200 pixels either way saves nothing, so widths from a window without its
    // real size cannot replace good ones. The count must exceed ColumnCount because column 0
    // precedes the saved columns.
    if (width() < 200 || height() < 200 || !Grid() || Grid()->columnCount() <= ColumnCount)
        return;
    // The widths are joined into one text such as "40,220,90," to find a change in a single
    // comparison. The remembered text starts empty, so a builder's first save writes.
    QString text;
    for (int i = 1; i <= ColumnCount; ++i)
        text += QString::number(Grid()->columnWidth(i)) + u',';
    if (text == FLastSavedColumnWidths)
        return;
    FLastSavedColumnWidths = text;
    // Key i belongs to grid column i + 1.
    for (int i = 0; i < ColumnCount; ++i)
        WriteSetting(QString::fromLatin1(kColumnKeys[i].Key), QString::number(Grid()->columnWidth(i + 1)));
}

void TZelQueryBuilder::RestoreSplitterPositions()
{
    const int tree = NumberSetting(u"QueryBuilder.MetadataTreeWidth"_s);
    if (tree > 0) {
        SetTreeWidth(tree);
        FLastSavedTreeWidth = tree;
    }
    const int pane = NumberSetting(u"QueryBuilder.ColumnsPaneHeight"_s);
    // Set before EnforceColumnsPaneBounds reads it: 0 makes a saved height count as the user's, -1
    // asks for the default share of the page.
    FForcedPaneHeight = pane > 0 ? 0 : -1;
    if (pane > 0) {
        SetDefaultPaneHeight(pane);
        SetColumnsPaneHeight(pane);
        FLastSavedColumnsPaneHeight = pane;
        EnforceColumnsPaneBounds();
    }
}

// Leaves FForcedPaneHeight alone, unlike RestoreSplitterPositions, so a height forced earlier can
// still be told from one the user chose.
void TZelQueryBuilder::RestoreColumnsPaneHeight()
{
    const int pane = NumberSetting(u"QueryBuilder.ColumnsPaneHeight"_s);
    if (pane <= 0)
        return;
    SetColumnsPaneHeight(pane);
    FLastSavedColumnsPaneHeight = pane;
    SetDefaultPaneHeight(pane);
    EnforceColumnsPaneBounds();
}

void TZelQueryBuilder::SaveSplitterPositions()
{
    if (width() < 200 || height() < 200)
        return;
    const int tree = TreeWidth();
    if (tree > 0 && tree != FLastSavedTreeWidth) {
        WriteSetting(u"QueryBuilder.MetadataTreeWidth"_s, QString::number(tree));
        FLastSavedTreeWidth = tree;
    }
    const int pane = ColumnsPaneHeight();
    // A height other than the last one saved, restored or forced is taken as the user's. Forced
    // heights are not written, because EnforceColumnsPaneBounds records them as last saved; the
    // user's larger height therefore stays in the settings.
    if (pane > 0 && pane != FLastSavedColumnsPaneHeight) {
        WriteSetting(u"QueryBuilder.ColumnsPaneHeight"_s, QString::number(pane));
        FLastSavedColumnsPaneHeight = pane;
        FForcedPaneHeight = 0;
    }
}

void TZelQueryBuilder::EnforceColumnsPaneBounds()
{
    // The flag ends a nested call, should setting the pane's height lead back here through a
    // resize.
    if (FEnforcingPaneBounds || !ActivePage())
        return;
    FEnforcingPaneBounds = true;
    const int page = ActivePage()->height();
    if (page > 199) {
        // Keeps 100 pixels of the page free of the pane. On a page of 400 the bound is 300: a
        // saved 350 becomes 300, and with nothing saved the pane takes 150.
        const int max = page - 100;
        const int saved = NumberSetting(u"QueryBuilder.ColumnsPaneHeight"_s);
        // a saved height above the bound is clamped to it; none takes 3/8 of the page
        const int target = saved >= 1 ? std::min(saved, max) : std::min(page * 3 / 8, max);
        const int current = ColumnsPaneHeight();
        // -1: the first height, nobody chose it; 0: the user's; above: one forced here
        const bool settled = current <= max
            && (FForcedPaneHeight == 0 || (FForcedPaneHeight > 0 && current != FForcedPaneHeight));
        // Say a saved 350 was forced to 300 and the page grows from 400 to 600. The current 300
        // equals the forced height, so it is not settled and the pane returns to 350. Had the user
        // dragged it to 280, it would stay.
        if (!settled && current != target) {
            SetColumnsPaneHeight(target);
            FForcedPaneHeight = target;
            FLastSavedColumnsPaneHeight = target;
        }
    }
    FEnforcingPaneBounds = false;
}

void TZelQueryBuilder::resizeEvent(QResizeEvent* Event)
{
    // The base handles the event first, so that the bounds are checked after its own resizing.
    TQueryBuilderBase::resizeEvent(Event);
    EnforceColumnsPaneBounds();
}

bool TZelQueryBuilder::event(QEvent* Event)
{
    if (Event->type() == QEvent::ApplicationPaletteChange || Event->type() == QEvent::StyleChange)
        UpdateColors();
    return TQueryBuilderBase::event(Event);
}

void TZelQueryBuilder::UpdateColors()
{
    TColors c;
    if (const ISkinPainterRef skin = RootSkinPainter()) {
        c.Border = ColorToQColor(skin->DefaultGridLineColor());
        c.Background = ColorToQColor(skin->DefaultControlColor());
        c.Table = ColorToQColor(skin->DefaultContentColor());
        c.SubQueryTab = ColorToQColor(skin->DefaultHeaderColor());
        c.Grid = ColorToQColor(skin->DefaultContentColor());
        // An invalid QColor, meaning no separate colour for alternate rows; the branch without a
        // skin does the same.
        c.AlternateRow = QColor();
        c.GridText = ColorToQColor(skin->DefaultContentTextColor());
        c.GridLine = ColorToQColor(skin->DefaultGridLineColor());
        c.Link = ColorToQColor(skin->DefaultContentTextColor());
    } else {
        c.Border = c.GridLine = QColor(192, 192, 192);
        c.Background = c.SubQueryTab = c.Grid = ColorToQColor(ColorToRGB(clBtnFace));
        c.Table = ColorToQColor(ColorToRGB(clWindow));
        c.AlternateRow = QColor();
        c.GridText = c.Link = ColorToQColor(ColorToRGB(SystemColor(COLOR_WINDOWTEXT)));
    }
    SetColors(c);
    update();
}
