#include "Korvane.QueryBuilderView.h"

#include "Korvane.ERChart.h"
#include "Korvane.ERLayeredLayout.h"
#include "Zel.Binding.Events.h"
#include "Zel.Controls.h"
#include "Zel.QueryBuilder.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.SQLiteMetaProvider.h"
#include "Zel.SQLiteSyntaxProvider.h"
#include "Zel.System.Async.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Progress.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The boxes in layers as the ER diagram lays out its tables (Graphviz's
// dot, left to right): a link leads from the source earlier in FROM to the
// later one, whichever side of the equality each is written on, so a chain
// of joins reads in FROM order and the tables joined to one table stand
// together in the next layer.
void ArrangeInLayers(const TQueryBuilderBase& Builder, TQBPart& Part)
{
    if (Part.Sources.isEmpty())
        return;
    constexpr int kMargin = 20;
    TERChartModel chart;
    std::vector<TERChartBox*> boxes;
    for (const TQBSource& s : std::as_const(Part.Sources))
        boxes.push_back(chart.AddBox(QRect(QPoint(0, 0), Builder.BoxSize(s))));
    auto indexOf = [&](int id) {
        for (qsizetype i = 0; i < Part.Sources.size(); ++i)
            if (Part.Sources[i].Id == id)
                return i;
        return qsizetype(-1);
    };
    for (const TQBLink& l : std::as_const(Part.Links)) {
        const qsizetype a = indexOf(l.LeftSource), b = indexOf(l.RightSource);
        if (a >= 0 && b >= 0 && a != b)
            chart.AddConnection(boxes[size_t(std::min(a, b))], boxes[size_t(std::max(a, b))]);
    }
    try {
        ApplyDotLayout(chart);
    } catch (...) {
        // a layout that fails still leaves every box in sight
        Builder.ArrangeInRows(Part);
        return;
    }
    for (qsizetype i = 0; i < Part.Sources.size(); ++i)
        Part.Sources[i].Position = boxes[size_t(i)]->Bounds.topLeft() + QPoint(kMargin, kMargin);
}

} // namespace

ZEL_REGISTER_EVENTS(TKorvaneQueryBuilderView, ZEL_EVENT(TKorvaneQueryBuilderView, OnSQLChange),
                    ZEL_EVENT(TKorvaneQueryBuilderView, OnLayoutChange))

TKorvaneQueryBuilderView::TKorvaneQueryBuilderView(QWidget* parent)
    : TViewPanel(parent), FAsync(CreateAsync())
{
    setObjectName(u"QueryBuilderView"_s);
    FQueryBuilder = new TZelQueryBuilder(this);
    SetControlAlign(FQueryBuilder, alClient);
    FQueryBuilder->SetSplitterHeight(6);
    FQueryBuilder->SetTreeSplitterWidth(6);
    FQueryBuilder->StructureTree()->setVisible(false);
    FQueryBuilder->SetStructureNodeNames({u"UNIONS"_s, u"FIELDS"_s, u"FROM"_s});
    FQueryBuilder->SetShowSystemObjects(true);
    FQueryBuilder->SetTreeNodeNames({LoadResString(u"Tables"_s), LoadResString(u"Views"_s),
                                     LoadResString(u"Procedures"_s), LoadResString(u"Synonyms"_s),
                                     LoadResString(u"System objects"_s)});
    FQueryBuilder->SetDatabasePrefixCaption(LoadResString(u"Show \"main.\" prefix"_s));
    FQueryBuilder->SetDatabasePrefixHint(LoadResString(
        u"Name objects in the default database as main.customer rather than customer. An attached database is always named."_s));
    FQueryBuilder->SetJoinsFromWhere(true);
    FQueryBuilder->SetSourceArranger([builder = FQueryBuilder](TQBPart& Part) { ArrangeInLayers(*builder, Part); });
    FQueryBuilder->OnPopupMenuCompleted = [this](TZelQueryBuilder*, QWidget*, QWidget*, QMenu* Menu) {
        PopupMenuCompleted(Menu);
    };
    FQueryBuilder->OnShowDatabasePrefixChanged =
        TNotifyEvent::Of<&TKorvaneQueryBuilderView::ShowDatabasePrefixChanged>(this);

    FSQLiteMetadataProvider = new TZelSQLiteMetadataProvider(this);
    FSQLiteSyntaxProvider = new TZelSQLiteSyntaxProvider(this);
    FQueryBuilder->SetMetadataProvider(FSQLiteMetadataProvider);
    FQueryBuilder->SetSyntaxProvider(FSQLiteSyntaxProvider);
    FQueryBuilder->MetadataContainer().OnObjectAdded = [this](const TQBMetadataObject&) {
        ++FCurrentIndex;
        int total = 0;
        if (FCurrentMetadata)
            total = int(FCurrentMetadata->Tables()->Count() + FCurrentMetadata->Views()->Count()
                        + FCurrentMetadata->VirtualTables()->Count());
        if (const auto progress = Progress())
            progress->DoProgress(LoadResString(u"Query builder loading metadata object"_s), FCurrentIndex, total);
    };

    FSQLBuilderPlainText = new TQBPlainTextSQLBuilder(this);
    FSQLBuilderPlainText->SetSyntaxProvider(FSQLiteSyntaxProvider);
    FSQLBuilderPlainText->Options().UpperCaseKeywords = true;
    FSQLBuilderPlainText->Options().ShowDefaultDatabase = FQueryBuilder->ShowDatabasePrefix();
    FSQLBuilderPlainText->SetQuery(FQueryBuilder->Query());
    connect(FSQLBuilderPlainText, &TQBPlainTextSQLBuilder::SQLUpdated, this, &TKorvaneQueryBuilderView::BuilderSQLUpdated);

    FLayoutTimer = new QTimer(this);
    FLayoutTimer->setInterval(50);
    connect(FLayoutTimer, &QTimer::timeout, this, &TKorvaneQueryBuilderView::CaptureLayout);
    FLayoutTimer->start();

    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneQueryBuilderView::UxGuideChanged>(this));
    ApplyMargins();
}

TKorvaneQueryBuilderView::~TKorvaneQueryBuilderView()
{
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneQueryBuilderView::UxGuideChanged>(this));
    FAsync->StopAllTasks();
    FAsync.reset();
    FLayoutTimer->stop();
    disconnect(FSQLBuilderPlainText, nullptr, this, nullptr);
    FQueryBuilder->OnPopupMenuCompleted = nullptr;
    FQueryBuilder->OnShowDatabasePrefixChanged = TNotifyEvent();
    FQueryBuilder->MetadataContainer().OnObjectAdded = nullptr;
}

void TKorvaneQueryBuilderView::ShowDatabasePrefixChanged(QObject*)
{
    // the builder rebuilds its SQL with or without the prefix
    FSQLBuilderPlainText->Options().ShowDefaultDatabase = FQueryBuilder->ShowDatabasePrefix();
    ApplyLayoutLater();
}

void TKorvaneQueryBuilderView::UxGuideChanged(QObject*, const QString&)
{
    ApplyMargins();
}

void TKorvaneQueryBuilderView::ApplyMargins()
{
    const auto guide = UxGuide();
    if (!guide)
        return;
    const int h = guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = guide->GetSpacingSmallestSpaceBetweenControlsVert();
    SetControlMargins(FQueryBuilder, h, v, h, v);
}

QWidget* TKorvaneQueryBuilderView::GetFocusControl() const
{
    return FQueryBuilder->MetadataTree();
}

bool TKorvaneQueryBuilderView::DatabaseConnected() const
{
    return FCurrentMetadata && FCurrentMetadata->Database() && FCurrentMetadata->Database()->Connected();
}

void TKorvaneQueryBuilderView::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    // the last changes still go to the database they were made on (the view model hears of the new one later)
    CaptureChanges();
    FCurrentMetadata = Value;
    FLayoutRestored = false;
    ApplyLayoutLater();
}

void TKorvaneQueryBuilderView::SetLayout(const QString& Value)
{
    if (FLayout == Value)
        return;
    FLayout = Value;
    if (OnLayoutChange)
        OnLayoutChange(this);
    if (Value != FQueryBuilder->LayoutText()) {
        // The text given (a file loaded, another database's) replaces what
        // the builder shows: a change the timer has not taken yet must not
        // be captured over it.
        FCapturedChange = FQueryBuilder->Query()->ChangeCount();
        ApplyLayoutLater();
    }
}

void TKorvaneQueryBuilderView::SetSQL(const QString& Value)
{
    if (FSQL == Value)
        return;
    FSQL = Value;
    if (OnSQLChange)
        OnSQLChange(this);
}

void TKorvaneQueryBuilderView::SetQuoteChars(TQuoteChars Value)
{
    FQuoteChars = Value;
    const QString begin = Value == qcBrackets ? u"["_s : u"\""_s;
    FSQLiteSyntaxProvider->SetQuoteBegin(begin);
    FSQLiteSyntaxProvider->SetQuoteEnd(Value == qcBrackets ? u"]"_s : u"\""_s);
}

bool TKorvaneQueryBuilderView::ShowSystemTables() const
{
    return FSQLiteMetadataProvider->ShowSystemTables();
}

void TKorvaneQueryBuilderView::SetShowSystemTables(bool Value)
{
    if (Value == FSQLiteMetadataProvider->ShowSystemTables())
        return;
    FSQLiteMetadataProvider->SetShowSystemTables(Value);
    RefreshBuilderMetadata();
}

bool TKorvaneQueryBuilderView::ShowShadowTables() const
{
    return FSQLiteMetadataProvider->ShowShadowTables();
}

void TKorvaneQueryBuilderView::SetShowShadowTables(bool Value)
{
    if (Value == FSQLiteMetadataProvider->ShowShadowTables())
        return;
    FSQLiteMetadataProvider->SetShowShadowTables(Value);
    RefreshBuilderMetadata();
}

void TKorvaneQueryBuilderView::SetCapitalization(TCapitalization Value)
{
    FCapitalization = Value;
    FSQLBuilderPlainText->Options().UpperCaseKeywords = Value == cpUpperCase;
}

void TKorvaneQueryBuilderView::LoadIntoSQLBuilder(QObject*, const QString& SQL)
{
    // a database that just became current is loaded first, or its layout would replace the statement
    if (FLayoutPending)
        ApplyLayout();
    FQueryBuilder->SetSQL(ConvertBackquotedIdentifiers(SQL));
    FQueryBuilder->RestoreColumnsPaneHeight();
}

void TKorvaneQueryBuilderView::MetadataAfterRefresh(QObject* Sender)
{
    if (Sender && Sender == FCurrentMetadata && (FCurrentMetadata->Modified() || !FLayoutRestored))
        ApplyLayoutLater();
}

void TKorvaneQueryBuilderView::ApplyLayoutLater()
{
    // a change the timer has not taken yet would be lost when the layout is applied again
    CaptureChanges();
    FLayoutPending = true;
    FAsync->DoLater(TThreadMethod(this, &TKorvaneQueryBuilderView::ApplyLayoutIfShown), toIfNotQueued);
}

void TKorvaneQueryBuilderView::ApplyLayoutIfShown()
{
    // A hidden builder loads when it is shown: loading reads every table
    // and view of the schema into the metadata tree, a tenth of a second
    // for ten thousand tables, which every open would pay in one turn of
    // the event loop for a tab the user may never look at.
    if (isVisible())
        ApplyLayout();
}

void TKorvaneQueryBuilderView::showEvent(QShowEvent* Event)
{
    TViewPanel::showEvent(Event);
    if (!FLayoutPending)
        return;
    try {
        ApplyLayout();
    } catch (...) {
        // As from the queued apply: an unreadable layout leaves the builder as it was.
    }
}

void TKorvaneQueryBuilderView::ApplyLayout()
{
    if (!FLayoutPending || !DatabaseConnected())
        return;
    // an unreadable layout raises before anything is cleared
    QueryModelFromXml(FLayout);
    FQueryBuilder->setUpdatesEnabled(false);
    try {
        FQueryBuilder->Clear();
        RefreshBuilderMetadata();
        FQueryBuilder->SetLayoutText(FLayout);
        FQueryBuilder->RestoreColumnsPaneHeight();
        FLayoutPending = false;
        FLayoutRestored = true;
        FCapturedChange = FQueryBuilder->Query()->ChangeCount();
    } catch (...) {
        FQueryBuilder->setUpdatesEnabled(true);
        FQueryBuilder->update();
        throw;
    }
    FQueryBuilder->setUpdatesEnabled(true);
    FQueryBuilder->update();
}

void TKorvaneQueryBuilderView::CaptureChanges()
{
    if (FLayoutPending || !FLayoutRestored)
        return;
    // the text is rebuilt only after a change of the query, never on an idle tick
    const quint64 changes = FQueryBuilder->Query()->ChangeCount();
    if (changes == FCapturedChange)
        return;
    FCapturedChange = changes;
    ++FLayoutCaptures;
    SetLayout(FQueryBuilder->LayoutText());
}

void TKorvaneQueryBuilderView::CaptureLayout()
{
    if (FLayoutPending || !FLayoutRestored)
        return;
    CaptureChanges();
    FQueryBuilder->SaveSplitterPositions();
    FQueryBuilder->SaveColumnWidths();
}

void TKorvaneQueryBuilderView::RefreshBuilderMetadata()
{
    const auto progress = Progress();
    if (progress)
        progress->DoProgress(LoadResString(u"Refreshing query builder metadata"_s), 0, 0);
    FCurrentIndex = 0;
    if (DatabaseConnected()) {
        FSQLiteMetadataProvider->SetMetadata(FCurrentMetadata);
        FSQLiteMetadataProvider->SetConnection(FCurrentMetadata->Database());
        FSQLiteMetadataProvider->Connect();
        FQueryBuilder->RefreshMetadata();
    } else {
        FSQLiteMetadataProvider->SetMetadata(nullptr);
        FSQLiteMetadataProvider->SetConnection(nullptr);
        FQueryBuilder->ClearMetadataTree();
    }
    if (progress)
        progress->DoProgress(LoadResString(u"Finished refreshing query builder metadata"_s), 0, 0);
}

void TKorvaneQueryBuilderView::BuilderSQLUpdated()
{
    const QString text = FSQLBuilderPlainText->SQL();
    SetSQL(text);
    if (text.isEmpty())
        return;
    try {
        TSQLiteParser parser;
        parser.SetSQL(text);
        SetSQL(parser.PostProcessBuilderOutput());
    } catch (...) {
        // An expression typed into the grid that does not parse: the tab
        // shows the builder's own text, which running it reports on.
    }
}

void TKorvaneQueryBuilderView::PopupMenuCompleted(QMenu* Menu)
{
    if (!FCurrentMetadata)
        return;
    auto linked = [this, Menu](const QString& caption, QAction* action) {
        QAction* item = FQueryBuilder->PopupMenuAddItem(Menu, nullptr, action ? action->text() : caption,
                                                        [action = QPointer<QAction>(action)] {
                                                            if (action)
                                                                action->trigger();
                                                        });
        item->setEnabled(!action || action->isEnabled());
        if (action)
            item->setIcon(action->icon());
    };
    Menu->addSeparator();
    linked(LoadResString(u"Build SQL"_s), FQueryBuilderBuildSQL);
    linked(LoadResString(u"Build and Execute SQL"_s), FQueryBuilderBuildAndExecuteSQL);
    Menu->addSeparator();
    FQueryBuilder->PopupMenuAddItem(Menu, nullptr, LoadResString(u"Rearrange layout"_s), [this] {
        // a queued call: the menu that offered it is gone by then
        QMetaObject::invokeMethod(this, &TKorvaneQueryBuilderView::RearrangeLayout, Qt::QueuedConnection);
    });
}

void TKorvaneQueryBuilderView::RearrangeLayout()
{
    const QString sql = FSQLBuilderPlainText->SQL();
    const TQBSubQueryPath page = FQueryBuilder->ActiveSubQuery();
    const int part = FQueryBuilder->ActivePart();
    FQueryBuilder->SetSQL(QString());
    QApplication::processEvents();
    try {
        FQueryBuilder->SetSQL(sql);
        // the page the user was on, when the statement read back still has it
        if (!page.isEmpty())
            FQueryBuilder->SetActiveSubQuery(page);
        FQueryBuilder->SetActivePart(part);
    } catch (...) {
        // what the builder wrote it reads back; should it not, the last layout comes back
        try {
            FQueryBuilder->SetLayoutText(FLayout);
        } catch (...) {
        }
    }
    FQueryBuilder->RestoreColumnsPaneHeight();
}

QString TKorvaneQueryBuilderView::ConvertBackquotedIdentifiers(const QString& Text)
{
    if (!Text.contains(u'`'))
        return Text;
    TTokenizer tokenizer;
    tokenizer.SetText(Text);
    QString result;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        QString token = tokenizer.Tokens(i)->FValue;
        if (token.size() >= 2 && token.startsWith(u'`') && token.endsWith(u'`')) {
            QString name = token.mid(1, token.size() - 2);
            name.replace(u"``"_s, u"`"_s);
            if (name.contains(u']'))
                token = u'"' + QString(name).replace(u"\""_s, u"\"\""_s) + u'"';
            else
                token = u'[' + name + u']';
        }
        result += token + u' ';
    }
    return result;
}
