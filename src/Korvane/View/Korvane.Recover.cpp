/*
 * Adds the recover engine's own options to the rebuild dialog and starts that engine with them;
 * the log, the progress and the kept file, key and driver come from TfrmRebuild. The constructor
 * puts the option box into the base's layout, FirstShown asks the driver whether it can recover at
 * all, and RunEngine reads the toggles when a run begins. UpdateOwnControls holds the rule that
 * two options depend on the lost-and-found toggle. The two size methods report the room the option
 * box needs.
 */
#include "Korvane.Recover.h"

#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Recover.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.UxGuide.Vcl.h"

#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The state is set before the caller can connect to toggled, so the initial value does not set off
// UpdateControls.
TZelToggleSwitch* MakeToggle(QWidget* parent, const QString& caption, const QString& name, bool on)
{
    auto* toggle = new TZelToggleSwitch(parent);
    toggle->setObjectName(name);
    toggle->setText(caption);
    toggle->setChecked(on);
    toggle->setFocusPolicy(Qt::StrongFocus);
    return toggle;
}

} // namespace

TfrmRecover::TfrmRecover(QWidget* parent)
    : TfrmRebuild({LoadResString(u"Recover database"_s), u"_recovered"_s, u"Recover"_s, u"Recover"_s,
                      LoadResString(u"Stop recovery?"_s), 42},
          parent)
{
    setObjectName(u"frmRecover"_s);
    const auto ux = UxGuide();
    gbOptions = new TZelGroupBox(this);
    gbOptions->setObjectName(u"gbOptions"_s);
    gbOptions->setTitle(LoadResString(u"Options"_s));
    // Qt refuses a second layout on a widget that has one, so any layout the group box came with
    // must go before the new one is made.
    delete gbOptions->layout();
    auto* options = new QVBoxLayout(gbOptions);
    options->setSpacing(ux->GetSpacingBetweenControlsInGroupBoxVert());
    auto* lostRow = new QHBoxLayout();
    lostRow->setSpacing(ux->GetSpacingRelatedControlsHorz());
    chkLostAndFound = MakeToggle(gbOptions, LoadResString(u"Recover orphaned pages into table:"_s),
        u"chkLostAndFound"_s, false);
    edLostAndFound = new TZelEdit(gbOptions);
    edLostAndFound->setObjectName(u"edLostAndFound"_s);
    edLostAndFound->setText(u"lost_and_found"_s);
    lostRow->addWidget(chkLostAndFound);
    lostRow->addWidget(edLostAndFound, 1, Qt::AlignVCenter);
    options->addLayout(lostRow);
    chkFreelist = MakeToggle(gbOptions, LoadResString(u"Include pages that look free (recovers deleted rows too)"_s),
        u"chkFreelist"_s, false);
    options->addWidget(chkFreelist);
    chkRowIDs = MakeToggle(gbOptions, LoadResString(u"Preserve rowid values"_s), u"chkRowIDs"_s, true);
    options->addWidget(chkRowIDs);
    TopLayout()->insertWidget(1, gbOptions);
    // The name field and the free-pages toggle depend on this toggle, so each flip has to renew
    // the enabled states.
    connect(chkLostAndFound, &QAbstractButton::toggled, this, &TfrmRecover::UpdateControls);
}

QString TfrmRecover::LostAndFoundName() const
{
    // A name of blanks trims to an empty string, which the engine cannot tell from the toggle
    // being off.
    return chkLostAndFound->isChecked() ? edLostAndFound->text().trimmed() : QString();
}

void TfrmRecover::FirstShown()
{
    // A missing driver counts as one without recover support; CanStart returns this flag, which is
    // true until now.
    FSupported = KeptDriver() && KeptDriver()->sqlite3drv_supports_recover();
    AddLine(FSupported
                ? LoadResString(u"Reads the file page by page rather than through SQL, so it reaches rows a query "
                                u"cannot. The schema is rebuilt, not copied, so column order, constraints, triggers "
                                u"and views may differ. Use Repair while the schema is still readable."_s)
                : LoadResString(u"This SQLite library was built without the recover extension. Choose a library "
                                u"that has it on the \"SQLite library\" page of the options."_s));
}

void TfrmRecover::UpdateOwnControls(bool Running)
{
    gbOptions->setEnabled(!Running);
    // Both dependent controls need the toggle on and no run going: on and idle gives true, on and
    // running gives false.
    const bool lost = chkLostAndFound->isChecked() && !Running;
    edLostAndFound->setEnabled(lost);
    chkFreelist->setEnabled(lost);
}

int TfrmRecover::OwnMinimumWidth() const
{
    const auto ux = UxGuide();
    const QMargins frame = gbOptions->contentsMargins() + gbOptions->layout()->contentsMargins();
    const int letter = fontMetrics().horizontalAdvance(u'R');
    // The first row holds the toggle, a gap and at least 12 base units of edit field: 220 + 7 + 12
    // * 4 = 275 pixels, for example. The widest row wins, and the frame and one letter's width are
    // added on top.
    int widest = chkLostAndFound->NaturalWidth() + ux->GetSpacingRelatedControlsHorz() + 12 * ux->GetHorzBaseUnits();
    for (const TZelToggleSwitch* toggle : {chkFreelist, chkRowIDs})
        widest = std::max(widest, toggle->NaturalWidth());
    return widest + frame.left() + frame.right() + letter;
}

int TfrmRecover::OwnMinimumHeight() const
{
    // The extra spacing is the gap the inserted box adds to the top layout.
    return gbOptions->sizeHint().height() + TopLayout()->spacing();
}

void TfrmRecover::RunEngine(const QString& Destination, bool InPlace)
{
    TSQLiteRecover engine;
    engine.Callback = [this](const QString& text, bool& doContinue) { LogLine(text, doContinue); };
    engine.OnTotal = [this](qint64 rows) { Total(rows); };
    engine.OnProgress = [this](qint64) { Progress(); };
    engine.LostAndFound = LostAndFoundName();
    engine.FreelistCorrupt = chkFreelist->isChecked();
    engine.RecoverRowIDs = chkRowIDs->isChecked();
    // The handler is looked up when the engine fires the event, and an unset one is skipped.
    engine.BeforeRecover = [this](TSQLiteRecover*) {
        if (BeforeRebuild)
            BeforeRebuild();
    };
    engine.AfterRecover = [this](TSQLiteRecover*) {
        if (AfterRebuild)
            AfterRebuild();
    };
    // Comes last because the engine is a local that ends with this method: all callbacks and
    // options must be in place before the call.
    engine.SQLiteRecover(KeptDriver(), KeptFileName(), Destination, KeptKey(), InPlace);
}
