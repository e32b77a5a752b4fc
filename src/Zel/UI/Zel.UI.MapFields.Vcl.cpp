/*
 * Runs the field mapping dialog and turns its rows into two parallel name lists. DataMapFields
 * builds the form, hands it the datasets and the prompt, and shows it modally; the first show
 * event then lays it out, fills an in-memory dataset with one row per writable destination field
 * and maps those automatically. The grid edits that dataset directly. CollectResult reads the rows
 * back into the form's lists, which DataMapFields copies out only after OK.
 */
#include "Zel.UI.MapFields.Vcl.h"

#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Labels.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.UI.MapFields.Vcl";

void SetMargins(QBoxLayout* row, int left, int top, int right, int bottom)
{
    row->setContentsMargins(left, top, right, bottom);
}

} // namespace

// ---------------------------------------------------------------- the grid

void TZelMappingsGrid::SetupColumn(int Column, TField*, TGridColumnEditor& Editor)
{
    // Starts from a blank editor, so nothing set up for the column before carries over.
    Editor = {};
    if (Column == 0) {
        Editor.Kind = TGridColumnEditor::ekComboBox;
        Editor.FixedList = true;
        Editor.DropDownRows = 20;
        // split keeps empty parts, so a text that begins with a line break yields the empty entry
        // that stands for no source.
        Editor.Items = FPickListText.split(u'\n');
    } else {
        Editor.ReadOnly = true;
    }
}

// ---------------------------------------------------------------- the form

TfrmFieldMapping::TfrmFieldMapping(QWidget* parent) : TViewForm(parent) {}

// The members that own the rows are destroyed right after this body, but the grid, a child widget,
// only later in the QWidget destructor. The grid pointer is null if InitializeComponents did not
// run.
TfrmFieldMapping::~TfrmFieldMapping()
{
    // The grid lets go of the rows before they go.
    if (dbgFieldMappings)
        dbgFieldMappings->SetDataSource(nullptr);
}

// The constructor creates no widgets, so this has to run once before the form is shown or its
// label is used. The order in which items enter the layouts matters, because ApplyLayout finds
// them again by index.
void TfrmFieldMapping::InitializeComponents()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    FMainPanel = new QWidget(this);
    FMainPanel->setObjectName(u"FMainPanel"_s);
    FMainPanel->setAutoFillBackground(true);
    form->addWidget(FMainPanel);
    auto* main = new QVBoxLayout(FMainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    FDescriptionLabel = new TZelLabel(LoadResString(u"Please select the field mapping for the Paste operation:"_s),
                                      FMainPanel);
    FDescriptionLabel->setObjectName(u"FDescriptionLabel"_s);
    FDescriptionLabel->setWordWrap(true);
    // Item 0 of the main layout for ApplyLayout; the grid's row below is item 1.
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(FDescriptionLabel);
    main->addLayout(labelRow);

    dbgFieldMappings = new TZelMappingsGrid(FMainPanel);
    dbgFieldMappings->setObjectName(u"dbgFieldMappings"_s);
    dbgFieldMappings->StretchColumn = 1;
    // No source reads as an empty cell, not "(null)".
    dbgFieldMappings->SetShowNullValues(false);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(dbgFieldMappings);
    // The stretch gives the grid all the extra height when the dialog grows.
    main->addLayout(gridRow, 1);

    FBottomPanel = new QWidget(FMainPanel);
    FBottomPanel->setObjectName(u"FBottomPanel"_s);
    auto* bottom = new QHBoxLayout(FBottomPanel);
    bottom->setSpacing(0);
    const auto button = [this](const QString& caption, const QString& name) {
        auto* b = new TZelButton(LoadResString(caption), FBottomPanel);
        b->setObjectName(name);
        b->SetAutoWidth(true);
        return b;
    };
    FAutoButton = button(u"Auto"_s, u"FAutoButton"_s);
    FClearButton = button(u"Clear All"_s, u"FClearButton"_s);
    FOKButton = button(u"OK"_s, u"FOKButton"_s);
    FCancelButton = button(u"Cancel"_s, u"FCancelButton"_s);
    bottom->addWidget(FAutoButton);
    bottom->addWidget(FClearButton);
    bottom->addStretch(1);
    bottom->addWidget(FOKButton);
    bottom->addWidget(FCancelButton);
    main->addWidget(FBottomPanel);
    setTabOrder(dbgFieldMappings, FAutoButton);
    setTabOrder(FAutoButton, FClearButton);
    setTabOrder(FClearButton, FOKButton);
    setTabOrder(FOKButton, FCancelButton);

    FOKButton->setDefault(true);
    FOKButton->SetModalResult(mrOk);
    FCancelButton->SetCancel(true);
    // Cancel needs no click handler: DataMapFields drops the form's lists for any result other
    // than mrOk.
    FCancelButton->SetModalResult(mrCancel);
    connect(FOKButton, &QPushButton::clicked, this, &TfrmFieldMapping::btnOKClick);
    connect(FAutoButton, &QPushButton::clicked, this, &TfrmFieldMapping::btnAutoClick);
    connect(FClearButton, &QPushButton::clicked, this, &TfrmFieldMapping::btnClearClick);

    FFieldMappings = std::make_unique<TDLMemDataSet>();
    FFieldMappings->setObjectName(u"FFieldMappings"_s);
    // The source field is added first because SetupColumn makes column 0 the drop-down.
    TField* source = FFieldMappings->AddField(std::make_unique<TWideStringField>(), u"SourceField"_s, 200);
    source->SetDisplayLabel(LoadResString(u"Source Field"_s));
    TField* dest = FFieldMappings->AddField(std::make_unique<TWideStringField>(), u"DestinationField"_s, 200);
    dest->SetDisplayLabel(LoadResString(u"Destination Field"_s));
    // Declared after FFieldMappings in the class, so it is destroyed before the dataset it points
    // to.
    dsFieldMappings = std::make_unique<TDataSource>();
    dsFieldMappings->SetDataSet(FFieldMappings.get());
    dbgFieldMappings->SetDataSource(dsFieldMappings.get());

    // Set before the form is shown, so that ApplyLayout measures the label and buttons in this
    // font.
    setFont(UxGuide()->GetMainFont());
}

void TfrmFieldMapping::showEvent(QShowEvent* event)
{
    // Show events can come more than once, and a second FormShow would append the rows and insert
    // the button gaps again. The flag is set before the call so that a nested show event does not
    // start it over.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    TViewForm::showEvent(event);
}

// Sizes the dialog from the UX guide's spacings. It may run only once per form, since it inserts
// spacing items into the button row.
void TfrmFieldMapping::ApplyLayout()
{
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();
    const int unrelated = ux->GetSpacingUnrelatedControlsVert(), between = ux->GetSpacingBetweenButtonsHorz();
    const int buttonHeight = ux->GetCommandButtonHeight();
    auto* main = static_cast<QVBoxLayout*>(FMainPanel->layout());
    SetMargins(static_cast<QBoxLayout*>(main->itemAt(0)->layout()), mh, mv, mh, 0);
    SetMargins(static_cast<QBoxLayout*>(main->itemAt(1)->layout()), mh, ux->GetSpacingTextLabelVert(), mh, 0);
    auto* bottom = static_cast<QHBoxLayout*>(FBottomPanel->layout());
    SetMargins(bottom, mh, unrelated, mh, mv);
    // The row holds Auto, Clear All, stretch, OK, Cancel at 0 to 4. This gap moves Cancel to index
    // 5, which is why the next one goes in at 5, between OK and Cancel.
    bottom->insertSpacing(1, between);
    bottom->insertSpacing(5, between);
    // The button height plus the layout's top and bottom margins: with a 25 pixel button and
    // margins of 11 each, 47.
    FBottomPanel->setFixedHeight(mv + buttonHeight + unrelated);
    int buttons = 0;
    for (TZelButton* b : {FAutoButton, FClearButton, FOKButton, FCancelButton}) {
        b->setFixedHeight(buttonHeight);
        buttons += b->GetOptimalWidth();
    }
    const int frame = frameGeometry().width() - width();
    // Three gaps: the two inserted above and a least distance between the left and right button
    // pairs, where the stretch sits.
    const int minWidth = buttons + 3 * between + 2 * mh + std::max(0, frame);
    // Eight button heights are what is left for the grid, 200 pixels for 25 pixel buttons.
    const int minHeight = FBottomPanel->height() + ux->GetSpacingTextLabelVert() + mv
        + FDescriptionLabel->sizeHint().height() + 8 * buttonHeight;
    setMinimumSize(minWidth, minHeight);
    // Only enlarges: a form already bigger than the minimum keeps its size.
    resize(std::max(width(), minWidth), std::max(height(), minHeight));
}

// Prepares the dialog at its first show. The pick list has to be ready before the columns are
// rebuilt, and the rows have to exist before the automatic mapping runs over them.
void TfrmFieldMapping::FormShow()
{
    setWindowTitle(LoadResString(u"Field Mapping"_s));
    if (!FSourceDataSet || !FDestDataSet)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    ApplyLayout();

    QStringList pick{QString()};
    for (int i = 0; i < FSourceDataSet->Fields().Count(); ++i)
        pick.append(FSourceDataSet->Fields()[i]->FieldName());
    // Compares unquoted names, so quotes do not affect the order. The empty entry sorts ahead of
    // the others, and names that compare equal keep their field order.
    std::stable_sort(pick.begin(), pick.end(), [](const QString& a, const QString& b) {
        return UnquoteIdentifier(a).compare(UnquoteIdentifier(b), Qt::CaseInsensitive) < 0;
    });
    dbgFieldMappings->FPickListText = pick.join(u'\n');

    FFieldMappings->Open();
    for (int i = 0; i < FDestDataSet->Fields().Count(); ++i) {
        TField* field = FDestDataSet->Fields()[i];
        // Hidden, read-only and non-data fields get no row and so cannot appear in the result.
        if (!field->Visible() || field->FieldKind() != fkData || field->ReadOnly())
            continue;
        FFieldMappings->Append();
        FFieldMappings->FieldByName(u"DestinationField"_s)->SetAsString(field->FieldName());
        FFieldMappings->Post();
    }
    // The columns are built again, now with the pick list.
    dbgFieldMappings->RefreshColumns();
    // Gives the user a first proposal and fills the result lists along with it.
    btnAutoClick();
    // The automatic mapping returns to the row that was current, here the last one appended, so
    // the cursor is moved to the top afterwards.
    FFieldMappings->First();
}

// Runs Visit with each row current in turn. Visit may edit and post the row, but must not move the
// cursor, add or delete rows, or change DestinationField, which serves to find the starting row
// again.
void TfrmFieldMapping::ForEachMapping(const std::function<void()>& Visit)
{
    // Moving to the first row posts a choice just made in the grid.
    FFieldMappings->CheckBrowseMode();
    const QString current = FFieldMappings->FieldByName(u"DestinationField"_s)->AsString();
    // Keeps the grid from following the cursor through the loop; it lasts until the function
    // returns, so it covers the Locate too.
    const TControlsDisabled quiet(FFieldMappings.get());
    FFieldMappings->First();
    while (!FFieldMappings->Eof()) {
        Visit();
        FFieldMappings->Next();
    }
    FFieldMappings->Locate(u"DestinationField"_s, current, {});
}

void TfrmFieldMapping::MapAll(bool Auto)
{
    // Before FormShow has opened the dataset there are no rows to map.
    if (!FFieldMappings->Active())
        return;
    ForEachMapping([&] {
        const QString dest = FFieldMappings->FieldByName(u"DestinationField"_s)->AsString();
        FFieldMappings->Edit();
        // Overwrites choices made by hand as well. With source fields Id and Name, Auto maps
        // destinations Id and Name to themselves and empties Note; Clear All empties all three.
        // The text stored is the destination's spelling of the name.
        FFieldMappings->FieldByName(u"SourceField"_s)
            ->SetAsString(Auto && FSourceDataSet->FindField(dest) ? dest : QString());
        FFieldMappings->Post();
    });
    // Brings the lists in line with the rows just written.
    CollectResult();
}

void TfrmFieldMapping::CollectResult()
{
    // Cleared before the check, so an unopened form answers with empty lists.
    FSourceFields.clear();
    FDestFields.clear();
    if (!FFieldMappings->Active())
        return;
    ForEachMapping([&] {
        const QString source = FFieldMappings->FieldByName(u"SourceField"_s)->AsString();
        // Both lists grow together, which keeps their indexes paired. Rows Id from Id, Note from
        // nothing and Name from Title give sources Id, Title and destinations Id, Name. One source
        // may feed several destinations.
        if (!source.isEmpty()) {
            FSourceFields.append(source);
            FDestFields.append(FFieldMappings->FieldByName(u"DestinationField"_s)->AsString());
        }
    });
}

void TfrmFieldMapping::btnOKClick()
{
    // Choices made in the grid since the last Auto or Clear All are not in the lists until now.
    CollectResult();
}

void TfrmFieldMapping::btnAutoClick()
{
    MapAll(true);
}

void TfrmFieldMapping::btnClearClick()
{
    MapAll(false);
}

// ---------------------------------------------------------------- the service

bool TMapFieldsVcl::DataMapFields(TDataSet* SourceDataSet, TDataSet* DestDataSet, QStringList& SourceFields,
                                  QStringList& DestFields, const QString& Prompt)
{
    // Checked here before a form is built, so that the caller's lists are emptied before the
    // exception leaves.
    if (!SourceDataSet || !DestDataSet) {
        SourceFields.clear();
        DestFields.clear();
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    }
    const auto form = std::make_unique<TfrmFieldMapping>();
    // Has to come before the prompt is set, because the label does not exist until then.
    form->InitializeComponents();
    form->FSourceDataSet = SourceDataSet;
    form->FDestDataSet = DestDataSet;
    form->DescriptionLabel()->setText(Prompt);
    if (form->ShowModal() == mrOk) {
        SourceFields = form->FSourceFields;
        DestFields = form->FDestFields;
        return true;
    }
    SourceFields.clear();
    DestFields.clear();
    return false;
}

namespace {

class TMapFieldsVclFactory : public TServiceFactory
{
public:
    // Makes a new service object per call; DataMapFields in turn makes a new form each time.
    static IInterfacePtr CreateService() { return std::make_shared<TMapFieldsVcl>(); }
    static TClass ClassType() { return &TMapFieldsVcl::staticMetaObject; }
};

} // namespace

ZEL_REGISTER_CLASS(TMapFieldsVcl, IMapFields)
ZEL_REGISTER_SERVICE_FACTORY(TMapFieldsVclFactory)
