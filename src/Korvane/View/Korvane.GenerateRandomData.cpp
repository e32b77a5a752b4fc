#include "Korvane.GenerateRandomData.h"

#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.RecordInsert.h"
#include "Zel.System.Timers.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include <cstdint>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kSavepoint = u"korvane_generate_random_data"_s;

// The least time between two repaints of the progress while a run lasts:
// 25 frames a second show every move a user can follow, where a repaint at
// each step (100 rows) costs as much as the inserts between two steps.
constexpr std::int64_t kRepaintMs = 40;

// Today's date as days since 30 December 1899 (the clock asks the time
// zone file each time, so a run reads it once).
double Today()
{
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// Holds a widget's updates while it lives; letting go repaints it later.
struct THoldUpdates
{
    QWidget* Widget;
    explicit THoldUpdates(QWidget* widget) : Widget(widget) { Widget->setUpdatesEnabled(false); }
    ~THoldUpdates() { Widget->setUpdatesEnabled(true); }
    THoldUpdates(const THoldUpdates&) = delete;
    THoldUpdates& operator=(const THoldUpdates&) = delete;
};

} // namespace

TfrmGenerateRandomData::TfrmGenerateRandomData(QWidget* parent) : TViewForm(parent)
{
    setObjectName(u"frmGenerateRandomData"_s);
    setWindowTitle(u"Generate Random Data"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();

    FNumberLabel = new TZelLabel(this);
    FNumberLabel->setText(u"Number of records to generate"_s + u":"_s);
    FNumberLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FRecordCountEdit = new QLineEdit(u"100"_s, this);
    FRecordCountEdit->setObjectName(u"RecordCountEdit"_s);
    FRecordCountEdit->setFixedHeight(ux->GetTextBoxHeight());
    FMiddlePanel = new QWidget(this);
    FProgressBar = new TZelProgressBar(FMiddlePanel);
    FProgressBar->SetPercentText(true);
    FProgressLabel = new TZelLabel(FMiddlePanel);
    FProgressLabel->setObjectName(u"ProgressLabel"_s);
    FStartButton = new TZelButton(u"Start"_s, this);
    FStartButton->setObjectName(u"StartButton"_s);
    FStartButton->SetAutoWidth(true);
    FStartButton->setFixedHeight(ux->GetCommandButtonHeight());
    FCloseButton = new TZelButton(u"Close"_s, this);
    FCloseButton->setObjectName(u"CloseButton"_s);
    FCloseButton->SetAutoWidth(true);
    FCloseButton->SetCancel(true);
    FCloseButton->SetModalResult(mrCancel);
    FCloseButton->setFixedHeight(ux->GetCommandButtonHeight());
    setTabOrder(FStartButton, FCloseButton);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(mh, mv, mh, mv);
    main->setSpacing(ux->GetSpacingUnrelatedControlsVert());
    auto* top = new QHBoxLayout;
    top->setSpacing(ux->GetSpacingTextLabelHorz());
    top->addWidget(FNumberLabel);
    top->addWidget(FRecordCountEdit, 1);
    main->addLayout(top);
    auto* middle = new QVBoxLayout(FMiddlePanel);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(ux->GetSpacingBetweenControlsInGroupBoxVert());
    middle->addWidget(FProgressBar);
    middle->addWidget(FProgressLabel);
    main->addWidget(FMiddlePanel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FStartButton);
    bottom->addStretch(1);
    bottom->addWidget(FCloseButton);
    main->addLayout(bottom);
    main->setSizeConstraint(QLayout::SetMinimumSize);

    connect(FRecordCountEdit, &QLineEdit::textChanged, this, [this] { FStartButton->setEnabled(EditedCount() > 0); });
    connect(FStartButton, &QPushButton::clicked, this, &TfrmGenerateRandomData::StartClicked);
}

int TfrmGenerateRandomData::EditedCount() const
{
    bool ok = false;
    const int value = FRecordCountEdit->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

void TfrmGenerateRandomData::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    FGenerating = false;
    FDataModified = false;
    FRecordCountEdit->setText(QString::number(FRandomRecordCount));
    FStartButton->setEnabled(FRandomRecordCount > 0);
    adjustSize();
    const int least = 4 * FStartButton->width();
    if (width() < least)
        setMinimumWidth(least);
}

void TfrmGenerateRandomData::hideEvent(QHideEvent* event)
{
    // However the dialog closes (Close, Escape, the close box).
    FRandomRecordCount = EditedCount();
    TViewForm::hideEvent(event);
}

void TfrmGenerateRandomData::StartClicked()
{
    if (FGenerating) {
        FGenerating = false;   // the run stops at its next progress step
        return;
    }
    FRandomRecordCount = EditedCount();
    Generate(FTableName, FDatabase, EditedCount());
}

QString TfrmGenerateRandomData::Letters(int count)
{
    std::uniform_int_distribution<int> letter(0, 25);
    QString s(count, Qt::Uninitialized);
    for (QChar& c : s)
        c = QChar(u'a' + letter(FRandom));
    return s;
}

void TfrmGenerateRandomData::SetRandomValue(TField* Field)
{
    auto random = [this](int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); };
    switch (Field->DataType()) {
    case ftString: case ftWideString:
        Field->SetAsString(Letters(Field->Size() > 0 ? Field->Size() : 50));
        break;
    case ftMemo: case ftWideMemo:
        Field->SetAsString(Letters(100));
        break;
    case ftBlob: case ftGraphic:
        Field->SetAsString(Letters(10000));
        break;
    case ftBoolean:
        Field->SetAsBoolean(random(2) == 1);
        break;
    case ftFloat: case ftCurrency:
        Field->SetAsFloat(double(random(1000000)) / 100.0);
        break;
    case ftLargeint:
        Field->SetAsLargeInt(random(1000000));
        break;
    case ftDate:
        Field->SetAsDateTime(FToday - random(30000));
        break;
    case ftTime:
        Field->SetAsDateTime(double(random(86400)) / 86400.0);
        break;
    case ftDateTime:
        Field->SetAsDateTime(FToday - random(30000) + double(random(86400)) / 86400.0);
        break;
    case ftGuid:
        Field->SetAsString(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
        break;
    default:
        break;
    }
}

void TfrmGenerateRandomData::ShowProgress(int done, int count, bool repaint)
{
    // Bar and label take every step; while a run holds their panel's
    // updates (a bar repaints itself whenever its value moves), only a step
    // asked to repaint reaches the screen, bar and label in one repaint of
    // their panel: one flush of the window.
    if (FProgressBar->Max() != count || FProgressBar->Min() != 0) {
        FProgressBar->SetMin(0);
        FProgressBar->SetMax(count);
    }
    FProgressBar->SetPosition(done);
    FProgressLabel->setText(u"Generating... %1/%2"_s.arg(done).arg(count));
    if (!repaint)
        return;
    const bool held = !FMiddlePanel->updatesEnabled();
    FMiddlePanel->setUpdatesEnabled(true);
    FMiddlePanel->repaint();
    if (held)
        FMiddlePanel->setUpdatesEnabled(false);
}

void TfrmGenerateRandomData::Generate(const QString& TableName, TDLSQLiteDatabase* Database, int Count)
{
    FGenerating = true;
    THiresTimer watch;
    watch.Start();
    FStartButton->SetCaption(u"Cancel"_s);
    FCloseButton->setEnabled(false);
    FRandom.seed(Seed ? *Seed : unsigned(QDateTime::currentMSecsSinceEpoch()));
    FToday = Today();
    FInserted = 0;
    std::exception_ptr failure;
    {
        TWaitCursor wait;
        TDLQuery query;
        TDLMemDataSet data;
        bool inSavepoint = false;
        bool holding = false;
        try {
            query.SetDatabase(Database);
            query.SetSQLText(u"select * from "_s + QuoteQualifiedName(TableName) + u" limit 0, 0"_s);
            query.Open();
            // The engine refuses every insert into a generated column.
            QSet<QString> generated;
            for (const TFieldInfoRec& rec : query.FieldInfoRecs())
                if (rec.Generated)
                    generated.insert(rec.FinalName.toLower());
            std::vector<TField*> queryFields;
            for (int i = 0; i < query.Fields().Count(); ++i)
                queryFields.push_back(query.Fields()[i]);
            data.AssignFields(queryFields);
            data.Open();
            std::vector<TField*> fields;
            for (int i = 0; i < data.Fields().Count(); ++i)
                if (!generated.contains(data.Fields()[i]->FieldName().toLower()))
                    fields.push_back(data.Fields()[i]);
            // The values are made in the one record the run keeps open, each
            // row over the last, and bound from its fields straight into one
            // kept insert (made at the first row: its columns are the fields
            // that row gave a value).
            data.Append();
            std::unique_ptr<TSQLiteRecordInsert> insert;
            // Listeners hear of the rows once, when the run ends, not after each insert.
            Database->DisableChangeNotifications();
            holding = true;
            Database->Execute(u"savepoint "_s + kSavepoint);
            inSavepoint = true;
            int failures = 0;
            int shown = 0;
            std::int64_t repainted = -kRepaintMs;
            const THoldUpdates holdUpdates{FMiddlePanel};
            while (FInserted < Count && failures <= 3 * Count && !(failures >= 100 && FInserted == 0)) {
                try {
                    for (TField* field : fields)
                        SetRandomValue(field);
                    if (!insert) {
                        std::vector<TField*> columns;
                        for (TField* field : fields)
                            if (IsInsertableField(field) && !field->IsNull())
                                columns.push_back(field);
                        insert = std::make_unique<TSQLiteRecordInsert>(*Database, TableName, std::move(columns));
                    }
                    insert->Insert();
                    FDataModified = true;
                    ++FInserted;
                } catch (const Exception&) {
                    // The engine ended the transaction itself: the run cannot go on.
                    if (!Database->InTransaction())
                        throw;
                    ++failures;
                    continue;
                }
                if (FInserted % 100 == 0 || FInserted == Count) {
                    const std::int64_t now = watch.Elapsed();
                    const bool repaint = FInserted == Count || now - repainted >= kRepaintMs;
                    if (repaint)
                        repainted = now;
                    ShowProgress(FInserted, Count, repaint);
                    shown = FInserted;
                    QApplication::processEvents();
                    if (!FGenerating)
                        break;
                    // What ran meanwhile may have opened a cursor; it lets go before the next write.
                    Database->ReleaseForWrite();
                }
            }
            if (shown != FInserted && FInserted > 0)
                ShowProgress(FInserted, Count, true);
        } catch (...) {
            failure = std::current_exception();
        }
        if (inSavepoint && Database->InTransaction()) {
            try {
                Database->Execute(u"release savepoint "_s + kSavepoint);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (holding) {
            try {
                Database->EnableChangeNotifications();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }
    FStartButton->SetCaption(u"Start"_s);
    FCloseButton->setEnabled(true);
    FGenerating = false;
    if (FInserted > 0)
        FProgressLabel->setText(FProgressLabel->text() + u"  Time: "_s + FormatMilliseconds(watch.Elapsed()));
    else
        FProgressLabel->setText(u"Unable to generate random data."_s);
    if (failure)
        std::rethrow_exception(failure);
}
