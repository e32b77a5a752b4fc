/*
 * Runs a modal wizard that examines chosen SQLite tables, lets the user pick a STRICT type per
 * column, and rebuilds the tables that can convert. The service hands metadata and table names to
 * its form, and the scope list made from them feeds the examination, which fills the list of plans
 * that the mapping, summary and conversion pages all read. Work starts on arriving at a page,
 * inside the wizard's page handler, and a busy flag refuses page changes and closing until it
 * ends. Mapping rows hold only indexes into the plans, so the tree has to be refilled whenever the
 * plans are rebuilt.
 */
#include "Korvane.StrictWizard.h"

#include "Korvane.ProgressEstimate.h"
#include "Korvane.TableDesignViewModel.h"
#include "Korvane.WizardStyle.h"
#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.ProgressBar.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.TreeList.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.FormPlacement.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using TStrict = TSQLiteStrictType;

constexpr int kPlanRole = Qt::UserRole;          // the plan's index
constexpr int kColumnRole = Qt::UserRole + 1;    // the column's index, -1 on a table row
// ConvertTables names this savepoint when it undoes a failed script, so it has to be the one the
// conversion script opens.
const char* const kSavepoint = "korvane_apply_design_transaction";

// Callers fill in %1 and %2 after this lookup, so the text looked up is the same whatever the
// table name or count.
QString Res(const char16_t* text)
{
    return LoadResString(QString::fromUtf16(text));
}

// The types a column can become, in the list's order; stNone is no choice.
const QList<TStrict>& BecomesTypes()
{
    // BecomesNames follows this order, and ApplyBecomes uses a name's position there as the index
    // here.
    static const QList<TStrict> types {TStrict::stInt, TStrict::stReal, TStrict::stText, TStrict::stBlob,
                                        TStrict::stAny};
    return types;
}

QStringList BecomesNames()
{
    QStringList names;
    for (TStrict type : BecomesTypes())
        names.append(StrictTypeName(type));
    return names;
}

// Needs a non-null pointer, because rethrowing a null one is undefined; the callers pass
// std::current_exception() from inside a catch block. Anything not derived from std::exception
// gives an empty text.
QString ExceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

// The "Becomes" column edits through a list restricted to the five types;
// every other cell has no editor.
class TBecomesDelegate : public QStyledItemDelegate
{
public:
    TBecomesDelegate(QObject* parent, std::function<void(const QModelIndex&, const QString&)> changed)
        : QStyledItemDelegate(parent), FChanged(std::move(changed))
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Table rows are top level and have no valid parent, so only the "Becomes" cell of a
        // column row gets past this test.
        if (index.column() != TStrictWizardForm::mcBecomes || !index.parent().isValid())
            return nullptr;
        auto* combo = new QComboBox(parent);
        combo->setObjectName(u"BecomesEditor"_s);
        combo->addItems(BecomesNames());
        // The editor can outlive its row when the tree is refilled; a persistent index then turns
        // invalid and the change is dropped instead of reaching another row.
        const QPersistentModelIndex at(index);
        // Connected after the items are added, since filling an empty combo box selects its first
        // entry and would otherwise count as a choice. From here on a choice is applied at once,
        // so the counts change while the editor is still open.
        QObject::connect(combo, &QComboBox::currentTextChanged, combo, [this, at](const QString& text) {
            if (at.isValid() && FChanged)
                FChanged(at, text);
        });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        // Loading the cell's present text is not a choice by the user; without the blocker it
        // would run the change callback.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(combo->findText(index.data().toString()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Writing the cell raises itemChanged, which applies the same type a second time; that
        // repeat only shows the same outcome again.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    std::function<void(const QModelIndex&, const QString&)> FChanged;
};

// The page's controls stacked top down; the last added may take the rest.
QVBoxLayout* PageLayout(QWidget* page)
{
    // The cast is unchecked and holds because NewPage gives each page a QVBoxLayout.
    return static_cast<QVBoxLayout*>(page->layout());
}

TZelLabel* IntroLabel(QWidget* page, const QString& text)
{
    auto* label = new TZelLabel(text, page);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    PageLayout(page)->addWidget(label);
    PageLayout(page)->addSpacing(UxGuide()->GetSpacingRelatedControlsVert());
    return label;
}

// The stretch of 1 lets the memo take the height the page's other controls leave. With wrapping
// off, long SQL and log lines stay whole and are reached by the horizontal scroll bar.
TZelMemo* LogMemo(QWidget* page, const QString& name, bool wrap)
{
    auto* memo = new TZelMemo(page);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    memo->SetWordWrap(wrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PageLayout(page)->addWidget(memo, 1);
    return memo;
}

void StyleTree(TZelTreeList* tree)
{
    // Rows stay in the order they were added, which is the order the tables are examined and
    // listed in.
    tree->setSortingEnabled(false);
    tree->header()->setSectionsMovable(false);
    tree->header()->setStretchLastSection(true);
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
}

} // namespace

// ---------------------------------------------------------------- the form

TStrictWizardForm::TStrictWizardForm(QWidget* parent) : TViewForm(parent)
{
    const auto ux = UxGuide();
    FWizard = CreateWizardWindow(this, Res(u"Convert to STRICT"), 115, 32);

    // The pages come before the handlers below, so no handler can run against controls that do not
    // exist yet.
    BuildPages();

    FWizard->OnPageChanging = [this](int page, bool forward) { return PageChanging(page, forward); };
    FWizard->OnPageChanged = [this](int page) { PageChanged(page); };
    FWizard->OnButtonClick = [this](TWizardButton which) { ButtonClick(which); };
    OnCloseQuery = decltype(OnCloseQuery)::Of<&TStrictWizardForm::CloseQuery>(this);

    FWizard->SetActivePage(pgWelcome);
    ApplyMinimumClientSize(this, QSize(100 * ux->GetHorzBaseUnits(), 26 * ux->GetVertBaseUnits()));
    FPlacement = std::make_unique<TFormPlacement>(this, u"StrictWizard"_s);
    FPlacement->Restore();
}

// Defaulted here, where TFormPlacement and TProgressEstimate are complete types and can be
// destroyed.
TStrictWizardForm::~TStrictWizardForm() = default;

void TStrictWizardForm::showEvent(QShowEvent* event)
{
    FPlacement->Restore();
    TViewForm::showEvent(event);
}

// Creates a page, records it under its TPage value and appends it to the wizard. The page handlers
// compare the wizard's page index with those values, so pages must be created in the order of the
// enumeration. The bottom margin is 0 because BuildPages ends each page with its own spacing.
TWizardPage* TStrictWizardForm::NewPage(TPage Which, const QString& Title)
{
    const auto ux = UxGuide();
    auto* page = new TWizardPage;
    page->SetTitle(Title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), ux->GetSpacingRelatedControlsVert(),
                               ux->GetSpacingDialogBoxMarginHorz(), 0);
    layout->setSpacing(0);
    FPages[Which] = page;
    FWizard->AddPage(page);
    return page;
}

void TStrictWizardForm::BuildPages()
{
    const auto ux = UxGuide();

    TWizardPage* welcome = NewPage(pgWelcome, Res(u"Convert tables to STRICT"));
    welcome->SetDescription(u" "_s);
    FWelcomeText = IntroLabel(
        welcome,
        Res(u"A STRICT table enforces the types its columns are declared with: a value that does not fit is "
            u"refused, not converted.")
            + u"\n\n"_s
            + Res(u"The wizard examines the selected tables first and reports, column by column, what each could "
                  u"become and what that would do to the rows already there. Only then does it offer to convert, "
                  u"showing you the SQL before it runs.")
            + u"\n\n"_s + Res(u"Nothing is changed until the final step."));
    FWelcomeText->setObjectName(u"WelcomeText"_s);
    PageLayout(welcome)->addStretch(1);
    FWelcomeNext = new TZelLabel(Res(u"Click Next to continue."), welcome);
    PageLayout(welcome)->addWidget(FWelcomeNext);
    PageLayout(welcome)->addSpacing(ux->GetSpacingRelatedControlsVert());

    TWizardPage* scope = NewPage(pgScope, Res(u"Tables to convert"));
    FScopeIntro = IntroLabel(scope, Res(u"A STRICT table refuses values that do not match its columns' declared "
                                        u"types. These tables will be examined; nothing is changed until the last "
                                        u"step."));
    FScopeTree = new TZelTreeList(scope);
    FScopeTree->setObjectName(u"ScopeTree"_s);
    StyleTree(FScopeTree);
    FScopeTree->setColumnCount(2);
    FScopeTree->setHeaderLabels({Res(u"Table"), Res(u"Status")});
    FScopeTree->setColumnWidth(0, ScaleByDpi(220));
    FScopeTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scope rows have no children, so the expander space StyleTree asked for is given up again.
    FScopeTree->setRootIsDecorated(false);
    PageLayout(scope)->addWidget(FScopeTree, 1);

    TWizardPage* analysing = NewPage(pgAnalysing, Res(u"Examining the data"));
    FAnalysingLabel = IntroLabel(analysing, Res(u"Reading every value to work out what a conversion would do."));
    FAnalysingProgress = new TZelProgressBar(analysing);
    FAnalysingProgress->setObjectName(u"AnalysingProgress"_s);
    FAnalysingProgress->SetPercentText(true);
    PageLayout(analysing)->addWidget(FAnalysingProgress);
    PageLayout(analysing)->addSpacing(ux->GetSpacingRelatedControlsVert());
    FAnalysingTimeLabel = new TZelLabel(analysing);
    FAnalysingTimeLabel->setObjectName(u"AnalysingTimeLabel"_s);
    // Keeps a line of height while the label is empty, so the log below does not jump when the
    // first time text appears.
    FAnalysingTimeLabel->setMinimumHeight(ux->GetTextLabelHeight());
    PageLayout(analysing)->addWidget(FAnalysingTimeLabel);
    PageLayout(analysing)->addSpacing(ux->GetSpacingRelatedControlsVert());
    FAnalysingLog = LogMemo(analysing, u"AnalysingLog"_s, false);

    TWizardPage* mapping = NewPage(pgMapping, Res(u"What each column would become"));
    FMappingIntro = IntroLabel(
        mapping, Res(u"Each column is offered the STRICT type its declaration implies - CHAR becomes TEXT, FLOAT "
                     u"becomes REAL - where every value already suits it. Otherwise it is offered ANY, which keeps "
                     u"every value and enforces nothing. Change a type to tighten it; the counts show what that "
                     u"would cost."));
    FMappingTree = new TZelTreeList(mapping);
    FMappingTree->setObjectName(u"MappingTree"_s);
    StyleTree(FMappingTree);
    FMappingTree->setColumnCount(7);
    FMappingTree->setHeaderLabels({Res(u"Column"), Res(u"Now"), Res(u"Becomes"), Res(u"Refused"), Res(u"Converted"),
                                   Res(u"Damaged"), Res(u"Note")});
    // The columns are fitted on each resize, and once directly below for the starting width.
    FMappingTree->OnResize = TNotifyEvent::Of<&TStrictWizardForm::FitMappingColumns>(this);
    FitMappingColumns(nullptr);
    FMappingTree->setSelectionBehavior(QAbstractItemView::SelectItems);
    FMappingTree->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // First way into ApplyBecomes: the open list reports each choice as it is made, before the
    // editor closes.
    FMappingTree->setItemDelegate(new TBecomesDelegate(FMappingTree, [this](const QModelIndex& index,
                                                                            const QString& text) {
        ApplyBecomes(FMappingTree->itemFromIndex(index), text);
    }));
    // Second way into ApplyBecomes: text committed to the cell. The flag keeps out the texts the
    // form writes itself, which would otherwise be taken for choices and call back into the code
    // writing them.
    connect(FMappingTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == mcBecomes && !FFillingMapping)
            ApplyBecomes(item, item->text(mcBecomes));
    });
    PageLayout(mapping)->addWidget(FMappingTree, 1);

    TWizardPage* ready = NewPage(pgReady, Res(u"Ready to convert"));
    FReadyWarning = IntroLabel(ready, Res(u"Each table is rebuilt. This cannot be undone -- back up the database first."));
    FReadyWarning->setObjectName(u"ReadyWarning"_s);
    FReadySummary = LogMemo(ready, u"ReadySummary"_s, false);

    TWizardPage* converting = NewPage(pgConverting, Res(u"Converting"));
    FConvertingLog = LogMemo(converting, u"ConvertingLog"_s, false);

    TWizardPage* finish = NewPage(pgFinish, Res(u"Finished"));
    FFinishLog = LogMemo(finish, u"FinishLog"_s, false);
    finish->setFinalPage(true);

    // Stands in for the bottom margin NewPage left at 0. It goes last so that it ends up below the
    // controls, and it needs every entry of FPages to be set by now.
    for (TWizardPage* page : FPages)
        PageLayout(page)->addSpacing(ux->GetSpacingRelatedControlsVert());
}

void TStrictWizardForm::FitMappingColumns(QObject*)
{
    // The columns keep their proportions and fill the width: the note, the
    // last and widest, must not end behind a scroll bar.
    static constexpr int kWidths[] = {200, 115, 125, 85, 100, 90, 335};
    int sum = 0;
    for (int w : kWidths)
        sum += w;
    // The widths add up to 1050. With a viewport of 840 the first column gets 840 * 200 / 1050 =
    // 160 pixels. The lower bound, half the scaled sum or 525 at a scale of 1, stops the columns
    // from shrinking to nothing in a narrow window.
    const int available = std::max(FMappingTree->viewport()->width(), ScaleByDpi(sum) / 2);
    // Only six widths are set: the seventh column is the stretched last section and takes what is
    // left, 268 of 840, including what the integer divisions dropped.
    for (int i = 0; i < 6; ++i)
        FMappingTree->setColumnWidth(i, available * kWidths[i] / sum);
}

// Lists the tables to examine. The status column is more than a display: ExamineTables skips any
// row whose status is not empty. A name the metadata does not know keeps an empty status, so it is
// still examined and any error is logged there.
void TStrictWizardForm::FillScope()
{
    FScopeTree->clear();
    for (const QString& name : std::as_const(FTables)) {
        auto* item = new QTreeWidgetItem(FScopeTree);
        item->setText(0, name);
        const TSQLiteTableInfo* table = FindSQLiteTable(FMetadata, name);
        if (table && table->IsShadow())
            item->setText(1, Res(u"Shadow table of a virtual table - cannot be converted."));
    }
}

// Returning false keeps the wizard on its present page. The busy test comes first because the log
// lines process events, so a click can arrive here in the middle of a step.
bool TStrictWizardForm::PageChanging(int NewPage, bool Forward)
{
    if (FBusy)
        return false;
    // The conversion ran on arriving there: going back would run it again.
    if (!Forward && NewPage == pgConverting)
        return false;
    const int current = FWizard->ActivePageIndex();
    if (Forward && current == pgScope && NewPage == pgAnalysing && FScopeTree->topLevelItemCount() == 0) {
        MessageDlg(Res(u"Select at least one table."), mtInformation, {mbOK});
        return false;
    }
    // none_of is also true for an empty list, so having no plans at all is refused with the same
    // message as having only plans that cannot convert.
    if (Forward && current == pgMapping && NewPage == pgReady
        && std::none_of(FPlans.begin(), FPlans.end(), [](const auto& plan) { return plan->CanConvert(); })) {
        MessageDlg(Res(u"None of the selected tables can be converted. See the reasons above."), mtInformation,
                   {mbOK});
        return false;
    }
    return true;
}

// Starts the work of the page just reached. The direction is not looked at: returning to the
// examination page reads the data again and replaces the plans, and with them any types picked by
// hand. FillMapping has to follow ExamineTables, since its rows index the new plans.
void TStrictWizardForm::PageChanged(int Page)
{
    switch (Page) {
    case pgAnalysing:
        ExamineTables();
        FillMapping();
        break;
    case pgReady:
        BuildSummary();
        break;
    case pgConverting:
        ConvertTables();
        break;
    case pgFinish:
        FWizard->Button(wbBack)->setEnabled(false);
        break;
    default:
        break;
    }
}

void TStrictWizardForm::ButtonClick(int Which)
{
    if (Which == wbCancel && FBusy) {
        MessageDlg(Res(u"The conversion cannot be stopped part way. Wait for it to finish."), mtInformation, {mbOK});
        return;
    }
    // The modal result is set before close(), which still passes through CloseQuery. Cancelling on
    // a later page does not undo a conversion; whether one took place is kept separately in
    // FConverted.
    if (Which == wbCancel || Which == wbFinish) {
        SetModalResult(Which == wbFinish ? mrOk : mrCancel);
        close();
    }
}

void TStrictWizardForm::CloseQuery(QObject*, bool& CanClose)
{
    // The close box and Escape while a step runs inside a handler: the
    // form cannot go from under it.
    if (FBusy) {
        CanClose = false;
        MessageDlg(Res(u"The conversion cannot be stopped part way. Wait for it to finish."), mtInformation, {mbOK});
    }
}

// Handling events after each line lets the log repaint while the main thread is working. It also
// lets clicks and close requests through, so callers running a long step must have FBusy set.
void TStrictWizardForm::AddLogLine(TZelMemo* Log, const QString& Line)
{
    Log->appendPlainText(Line);
    QCoreApplication::processEvents();
}

// Needs FEstimate, which ExamineTables creates before its loop. The total is raised to at least 1
// so the estimate never gets a total of zero. Without a remaining time the label shows the elapsed
// time alone.
void TStrictWizardForm::ShowProgress(int Done, int Total)
{
    FAnalysingProgress->setValue(Done);
    FEstimate->SetKnownProgress(Done, std::max(Total, 1));
    QString text = FEstimate->ElapsedText();
    const QString remaining = FEstimate->RemainingText();
    if (!remaining.isEmpty())
        text += u"  --  "_s + remaining;
    FAnalysingTimeLabel->setText(text);
}

bool TStrictWizardForm::ForeignKeysBlockConversion(const TStrictTablePlan& Plan) const
{
    TDLSQLiteDatabase* db = FMetadata ? FMetadata->Database() : nullptr;
    if (!db || !db->Connected() || !db->InTransaction())
        return false;
    const QString keys = db->QueryFirstValue(u"pragma foreign_keys"_s).trimmed();
    if (keys != u"1"_s && keys.compare(u"on"_s, Qt::CaseInsensitive) != 0)
        return false;
    QStringList referencing;
    FMetadata->GetReferences(Plan.TableName(), QString(), referencing);
    return std::any_of(referencing.begin(), referencing.end(),
                       [db](const QString& table) { return !IsTableEmpty(db, table); });
}

void TStrictWizardForm::ExamineTables()
{
    FBusy = true;
    FWizard->Button(wbNext)->setEnabled(false);
    FWizard->Button(wbBack)->setEnabled(false);
    // The destructor clears the busy flag and enables the buttons however the function is left, so
    // an exception cannot leave the wizard locked.
    struct TDone
    {
        TStrictWizardForm* Form;
        ~TDone()
        {
            Form->FBusy = false;
            Form->FWizard->Button(wbNext)->setEnabled(true);
            Form->FWizard->Button(wbBack)->setEnabled(true);
        }
    } done {this};

    // From here until FillMapping runs, the old mapping rows hold indexes that no longer fit;
    // TableOf checks the range for that reason.
    FPlans.clear();
    FAnalysingLog->clear();
    FAnalysingTimeLabel->clear();
    const int total = FScopeTree->topLevelItemCount();
    FAnalysingProgress->setMaximum(std::max(total, 1));
    FAnalysingProgress->setValue(0);
    FEstimate = std::make_unique<TProgressEstimate>(0);
    TDLSQLiteDatabase* db = FMetadata ? FMetadata->Database() : nullptr;
    for (int i = 0; i < total; ++i) {
        const QTreeWidgetItem* row = FScopeTree->topLevelItem(i);
        const QString name = row->text(0);
        // The status FillScope wrote is the reason for skipping. Such a table is logged and
        // counted as progress but gets no plan, so it has no row on the mapping page.
        if (!row->text(1).isEmpty()) {
            AddLogLine(FAnalysingLog, u"%1: %2"_s.arg(name, row->text(1)));
            ShowProgress(i + 1, total);
            continue;
        }
        AddLogLine(FAnalysingLog, Res(u"Examining %1...").arg(name));
        std::unique_ptr<TStrictTablePlan> plan;
        // The error is caught per table: one that cannot be read is logged and left without a
        // plan, and the loop goes on to the next.
        try {
            if (!db)
                throw Exception(Res(u"No database"));
            plan = ExamineStrictTable(*db, QString(), name);
        } catch (...) {
            AddLogLine(FAnalysingLog,
                       Res(u"  %1 could not be examined: %2").arg(name, ExceptionText(std::current_exception())));
            continue;
        }
        // Asked after the plan is made because it depends on the connection's state, not on the
        // column types. CanConvert is called again below, as the stopper can change its answer.
        if (plan->CanConvert() && ForeignKeysBlockConversion(*plan))
            plan->SetStopper(Res(u"Other tables reference this one, and foreign keys cannot be turned off while a "
                                 u"transaction is open. Commit or roll it back, then convert."));
        if (plan->CanConvert())
            AddLogLine(FAnalysingLog,
                       Res(u"  %1 row(s), and every column has a type that fits.").arg(plan->Rows()));
        else
            AddLogLine(FAnalysingLog, u"  "_s + plan->Reason());
        // Plans that cannot convert are kept too, so the mapping page can show their reason and a
        // change of type can still make some of them convertible.
        FPlans.push_back(std::move(plan));
        ShowProgress(i + 1, total);
    }
    AddLogLine(FAnalysingLog, QString());
    AddLogLine(FAnalysingLog, Res(u"Done."));
    FEstimate->Finish();
    FAnalysingTimeLabel->setText(Res(u"Total time: %1").arg(FEstimate->ElapsedText()));
}

// Finds the plan by the index stored in column 0. Returns nullptr for no item or an index out of
// range; the pointer is good only until FPlans is cleared.
TStrictTablePlan* TStrictWizardForm::TableOf(const QTreeWidgetItem* Item) const
{
    if (!Item)
        return nullptr;
    const int index = Item->data(0, kPlanRole).toInt();
    return index >= 0 && index < int(FPlans.size()) ? FPlans[std::size_t(index)].get() : nullptr;
}

// A table row stores -1 as its column index and so gives nullptr, which lets callers pass any row
// of the tree.
TStrictColumnPlan* TStrictWizardForm::ColumnOf(const QTreeWidgetItem* Item) const
{
    TStrictTablePlan* plan = TableOf(Item);
    const int column = Item ? Item->data(0, kColumnRole).toInt() : -1;
    if (!plan || column < 0 || column >= int(plan->Columns().size()))
        return nullptr;
    return plan->Columns()[std::size_t(column)].get();
}

// Rebuilds the tree from FPlans, one top-level row per plan with a child per column. The flag
// stays set throughout so that the texts written here are not taken for type choices.
void TStrictWizardForm::FillMapping()
{
    FFillingMapping = true;
    FMappingTree->setUpdatesEnabled(false);
    FMappingTree->clear();
    for (int p = 0; p < int(FPlans.size()); ++p) {
        const TStrictTablePlan& plan = *FPlans[std::size_t(p)];
        auto* tableRow = new QTreeWidgetItem(FMappingTree);
        tableRow->setData(0, kPlanRole, p);
        tableRow->setData(0, kColumnRole, -1);
        tableRow->setText(mcColumn, plan.TableName());
        tableRow->setText(mcNow, Res(u"%1 row(s)").arg(plan.Rows()));
        tableRow->setText(mcNote, plan.CanConvert() ? QString() : plan.Reason());
        tableRow->setToolTip(mcNote, tableRow->text(mcNote));
        tableRow->setFlags(tableRow->flags() & ~Qt::ItemIsEditable);
        for (int c = 0; c < int(plan.Columns().size()); ++c) {
            const TStrictColumnPlan& column = *plan.Columns()[std::size_t(c)];
            auto* row = new QTreeWidgetItem(tableRow);
            row->setData(0, kPlanRole, p);
            row->setData(0, kColumnRole, c);
            row->setText(mcColumn, column.ColumnName());
            row->setText(mcNow, column.DeclaredType().isEmpty() ? Res(u"(none)") : column.DeclaredType());
            // A table stopped whatever its types offers no choice.
            if (plan.Stopper().isEmpty())
                row->setFlags(row->flags() | Qt::ItemIsEditable);
            else
                row->setFlags(row->flags() & ~Qt::ItemIsEditable);
            ShowColumnOutcome(row);
        }
        // A table with a stopper has nothing to choose, so it starts collapsed with its reason in
        // the note.
        tableRow->setExpanded(plan.Stopper().isEmpty());
    }
    FMappingTree->setUpdatesEnabled(true);
    FFillingMapping = false;
}

void TStrictWizardForm::ShowColumnOutcome(QTreeWidgetItem* Item)
{
    const TStrictColumnPlan* column = ColumnOf(Item);
    if (!column)
        return;
    // The old value is saved and put back rather than cleared: when FillMapping calls this for
    // each row, clearing the flag would end its protection after the first one.
    const bool filling = FFillingMapping;
    FFillingMapping = true;
    const TStrictOutcome outcome = column->Outcome();
    Item->setText(mcBecomes, StrictTypeName(column->Proposed()));
    Item->setText(mcRefused, QString::number(outcome.Refused));
    Item->setText(mcConverted, QString::number(outcome.Converted));
    Item->setText(mcDamaged, QString::number(outcome.Damaged));
    QString note;
    // Only the gravest effect is named. With 0 refused, 2 damaged and 5 converted the note speaks
    // of integers too large for REAL, and the 5 shows only in its own column.
    if (outcome.Refused >= 1)
        note = Res(u"Rows refused - cannot convert");
    else if (outcome.Damaged > 0)
        note = Res(u"Integers too large for REAL");
    else if (outcome.Converted > 0)
        note = Res(u"Kept, but stored as another type");
    Item->setText(mcNote, note);
    FFillingMapping = filling;
}

// A new type in one column can change whether the whole table converts, so ApplyBecomes refreshes
// the parent row after the column's own row.
void TStrictWizardForm::ShowTableNote(QTreeWidgetItem* TableItem)
{
    const TStrictTablePlan* plan = TableOf(TableItem);
    if (!plan)
        return;
    const bool filling = FFillingMapping;
    FFillingMapping = true;
    TableItem->setText(mcNote, plan->CanConvert() ? QString() : plan->Reason());
    TableItem->setToolTip(mcNote, TableItem->text(mcNote));
    FFillingMapping = filling;
}

// Both the open editor and a committed cell end here, so it must bear being called twice with the
// same text. Table rows, empty text, stopped tables and names outside the five types leave the
// plan unchanged.
void TStrictWizardForm::ApplyBecomes(QTreeWidgetItem* Item, const QString& Text)
{
    TStrictColumnPlan* column = ColumnOf(Item);
    if (!column || Text.isEmpty() || !TableOf(Item)->Stopper().isEmpty())
        return;
    const QStringList names = BecomesNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(Text, Qt::CaseInsensitive) != 0)
            continue;
        column->SetProposed(BecomesTypes()[i]);
        ShowColumnOutcome(Item);
        ShowTableNote(Item->parent());
        return;
    }
}

// Prepares the SQL for reading, each script under a comment line with its table's name.
// ConvertTables does not run this text but builds each script again from the same plans, so both
// must go through BuildStrictConversionScript to agree.
void TStrictWizardForm::BuildSummary()
{
    FScript.clear();
    FReadySummary->clear();
    int leftAlone = 0;
    for (const auto& plan : FPlans) {
        if (!plan->CanConvert()) {
            ++leftAlone;
            continue;
        }
        QStringList script;
        if (!BuildStrictConversionScript(FMetadata, *plan, script))
            continue;
        FScript.append(u"-- "_s + plan->TableName());
        FScript.append(script);
        FScript.append(QString());
    }
    QStringList lines;
    if (leftAlone > 0)
        lines.append(Res(u"-- %1 table(s) will be left alone; see the previous page for why.").arg(leftAlone));
    lines.append(FScript);
    FReadySummary->setPlainText(lines.join(u'\n'));
}

// Converts the plans one after another, each script on its own: if the second of three fails, the
// first stays converted and the third is still tried, giving 2 converted and 1 failed. Cancel is
// disabled as well, since a rebuild cannot be stopped half way.
void TStrictWizardForm::ConvertTables()
{
    FBusy = true;
    FWizard->Button(wbNext)->setEnabled(false);
    FWizard->Button(wbBack)->setEnabled(false);
    FWizard->Button(wbCancel)->setEnabled(false);
    FConvertingLog->clear();
    TDLSQLiteDatabase* db = FMetadata ? FMetadata->Database() : nullptr;
    // For cleanup only. These statements may fail, for instance when the savepoint was never
    // opened, and such an error must neither hide the first one nor stop the remaining cleanup.
    const auto quietly = [db](const QString& sql) {
        try {
            if (db)
                db->Execute(sql);
        } catch (...) {
        }
    };
    // A failed rebuild can leave either pragma as the script set it; both go
    // back to what they were before the first table.
    QString foreignKeys = u"off"_s, legacyAlterTable = u"off"_s;
    // If reading fails, a setting not yet read keeps its starting value of off, and that is what
    // gets written back at the end.
    try {
        if (db) {
            foreignKeys = db->QueryFirstValue(u"pragma foreign_keys"_s).trimmed() == u"1"_s ? u"on"_s : u"off"_s;
            legacyAlterTable =
                db->QueryFirstValue(u"pragma legacy_alter_table"_s).trimmed() == u"1"_s ? u"on"_s : u"off"_s;
        }
    } catch (...) {
        HandleApplicationException();
    }
    int converted = 0, failed = 0;
    try {
        for (const auto& plan : FPlans) {
            if (!plan->CanConvert())
                continue;
            AddLogLine(FConvertingLog, Res(u"Converting %1...").arg(plan->TableName()));
            QStringList script;
            if (!db || !BuildStrictConversionScript(FMetadata, *plan, script)) {
                AddLogLine(FConvertingLog, Res(u"  no script could be generated; left alone."));
                ++failed;
                continue;
            }
            try {
                db->Execute(script.join(u'\n'));
                AddLogLine(FConvertingLog, Res(u"  done."));
                ++converted;
                // Set at the first success and not cleared by later failures, so the caller learns
                // of a change even when only some tables were converted.
                FConverted = true;
            } catch (...) {
                // The message is taken before the cleanup statements run, so the log shows the
                // error that stopped the script.
                const QString message = ExceptionText(std::current_exception());
                // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after
                // it closes it, so the next table does not start inside the old one.
                quietly(u"ROLLBACK TO %1;"_s.arg(QLatin1StringView(kSavepoint)));
                quietly(u"RELEASE %1;"_s.arg(QLatin1StringView(kSavepoint)));
                AddLogLine(FConvertingLog, Res(u"  failed, and the table was left as it was: ") + message);
                ++failed;
            }
        }
    } catch (...) {
        HandleApplicationException();
    }
    quietly(u"PRAGMA writable_schema = off;"_s);
    quietly(u"PRAGMA legacy_alter_table = %1;"_s.arg(legacyAlterTable));
    quietly(u"PRAGMA foreign_keys = %1;"_s.arg(foreignKeys));
    FBusy = false;
    // Back is not enabled again here: the tables have been rebuilt, and the plans describe them as
    // they were before.
    FWizard->Button(wbNext)->setEnabled(true);
    FWizard->Button(wbCancel)->setEnabled(true);

    QStringList report;
    report.append(Res(u"%1 table(s) converted.").arg(converted));
    if (failed > 0)
        report.append(Res(u"%1 table(s) failed and were left as they were.").arg(failed));
    report.append(QString());
    // The whole conversion log is repeated under the totals, so the reasons for any failures can
    // be read on the last page.
    report.append(FConvertingLog->toPlainText());
    FFinishLog->setPlainText(report.join(u'\n'));
}

// ---------------------------------------------------------------- the service

TStrictWizard::TStrictWizard(QObject* parent) : QObject(parent), FForm(std::make_unique<TStrictWizardForm>()) {}

TStrictWizard::~TStrictWizard() = default;

TDLSQLiteMetadata* TStrictWizard::GetMetadata()
{
    return FForm->Metadata();
}

void TStrictWizard::SetMetadata(TDLSQLiteMetadata* Value)
{
    FForm->SetMetadata(Value);
}

QStringList TStrictWizard::GetTables()
{
    return FForm->Tables();
}

void TStrictWizard::SetTables(const QStringList& Value)
{
    FForm->SetTables(Value);
}

// The metadata and the tables must be set before this call, because FillScope reads both.
// ShowModal returns when the form closes, and only then is the form's result copied, whether it
// was finished or cancelled.
void TStrictWizard::Execute()
{
    FForm->FillScope();
    FForm->ShowModal();
    FConverted = FForm->Converted();
}

namespace {

class TStrictWizardFactory : public TServiceFactory
{
public:
    // Each call makes a new wizard with a form of its own, so plans and results are not shared
    // between uses; both are freed with the last reference.
    static IInterfacePtr CreateService() { return std::make_shared<TStrictWizard>(); }
    static TClass ClassType() { return &TStrictWizard::staticMetaObject; }
};

} // namespace

ZEL_REGISTER_CLASS(TStrictWizard, IStrictWizard)
ZEL_REGISTER_SERVICE_FACTORY(TStrictWizardFactory)
