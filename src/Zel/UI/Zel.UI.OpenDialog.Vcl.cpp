/*
 * Puts the dialog service's properties onto one QFileDialog that Dialog() makes at the first need.
 * A setter such as SetFilter keeps the caller's text in a field and hands a converted form to the
 * widget, while the getters answer from the fields. Options reach the widget through ApplyOptions,
 * which Execute also uses to silence the widget's overwrite prompt for the run and to restore it
 * afterwards. IsSaveDialog has to be written first, because it sets the accept mode when the
 * widget is made.
 */
#include "Zel.UI.OpenDialog.Vcl.h"

#include "Zel.Controls.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

using namespace Qt::StringLiterals;

namespace {

// Each letter becomes a set of its two cases, so "*.sql" gives "*.[sS][qQ][lL]"; characters
// without case are copied. "*.*" would demand a dot in the name, so it becomes "*".
QString CaseFreePattern(const QString& pattern)
{
    if (pattern == u"*.*"_s)
        return u"*"_s;
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += u'[' + c.toLower() + c.toUpper() + u']';
        else
            out += c;
    }
    return out;
}

} // namespace

QStringList FilterToNameFilters(const QString& Filter)
{
    QStringList filters;
    const QStringList parts = Filter.split(u'|');
    // "SQL files|*.sql;*.txt|Rest" has three parts: 0 and 1 make a pair, and i = 2 fails the bound
    // because it has no partner. An empty filter splits into one part and gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts))
            if (const QString t = p.trimmed(); !t.isEmpty())
                patterns << CaseFreePattern(t);
        if (patterns.isEmpty())
            continue;
        filters << parts[i].trimmed() + u" ("_s + patterns.join(u' ') + u')';
    }
    return filters;
}

TOpenDialogVcl::TOpenDialogVcl(QObject* parent) : QObject(parent) {}

TOpenDialogVcl::~TOpenDialogVcl()
{
    // When the main form, as its parent, has already deleted the dialog, the QPointer is null and
    // this does nothing.
    delete FOpenDialog.data();
}

QFileDialog* TOpenDialogVcl::Dialog()
{
    if (!FOpenDialog) {
        FOpenDialog = new QFileDialog(ApplicationMainForm());
        FOpenDialog->setOption(QFileDialog::DontUseNativeDialog);
        // the list shows the caller's descriptions, not the either-case patterns
        FOpenDialog->setOption(QFileDialog::HideNameFilterDetails);
        FOpenDialog->setAcceptMode(FIsSaveDialog ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    }
    return FOpenDialog;
}

QString TOpenDialogVcl::GetDefaultExt()
{
    // Called for its effect: even reading a property makes the dialog, so a later SetIsSaveDialog
    // raises.
    Dialog();
    return FDefaultExt;
}

QString TOpenDialogVcl::GetFileName()
{
    Dialog();
    return FFileName;
}

QString TOpenDialogVcl::GetFilter()
{
    Dialog();
    return FFilter;
}

QString TOpenDialogVcl::GetInitialDir()
{
    Dialog();
    return FInitialDir;
}

TOpenOptions TOpenDialogVcl::GetOptions()
{
    Dialog();
    return FOptions;
}

QString TOpenDialogVcl::GetTitle()
{
    Dialog();
    return FTitle;
}

void TOpenDialogVcl::SetDefaultExt(const QString& Value)
{
    FDefaultExt = Value;
    // ".sql" reaches the widget as "sql", while GetDefaultExt still answers ".sql".
    Dialog()->setDefaultSuffix(Value.startsWith(u'.') ? Value.mid(1) : Value);
}

void TOpenDialogVcl::SetFileName(const QString& Value)
{
    FFileName = Value;
    Dialog()->selectFile(Value);
}

void TOpenDialogVcl::SetFilter(const QString& Value)
{
    FFilter = Value;
    Dialog()->setNameFilters(FilterToNameFilters(Value));
}

void TOpenDialogVcl::SetInitialDir(const QString& Value)
{
    FInitialDir = Value;
    // An empty folder is stored but leaves the widget's directory as it was.
    if (!Value.isEmpty())
        Dialog()->setDirectory(Value);
}

void TOpenDialogVcl::SetOptions(TOpenOptions Value)
{
    FOptions = Value;
    Dialog();
    ApplyOptions();
}

void TOpenDialogVcl::SetTitle(const QString& Value)
{
    FTitle = Value;
    Dialog()->setWindowTitle(Value);
}

void TOpenDialogVcl::SetIsSaveDialog(bool Value)
{
    if (FOpenDialog)
        throw EAssertionFailed(u"IsSaveDialog written after the dialog was made"_s, "Zel.UI.OpenDialog.Vcl");
    FIsSaveDialog = Value;
}

void TOpenDialogVcl::ApplyOptions()
{
    QFileDialog* d = Dialog();
    d->setOption(QFileDialog::DontConfirmOverwrite, !FOptions.testFlag(ofOverwritePrompt));
    d->setOption(QFileDialog::ReadOnly, FOptions.testFlag(ofReadOnly) && !FIsSaveDialog);
    // A save dialog must accept a name that does not exist yet, so the file options count only for
    // opening. There multi-select is tested first, as ExistingFiles demands existing files too.
    if (FIsSaveDialog)
        d->setFileMode(QFileDialog::AnyFile);
    else if (FOptions.testFlag(ofAllowMultiSelect))
        d->setFileMode(QFileDialog::ExistingFiles);
    else if (FOptions.testFlag(ofFileMustExist))
        d->setFileMode(QFileDialog::ExistingFile);
    else
        d->setFileMode(QFileDialog::AnyFile);
}

bool TOpenDialogVcl::Execute()
{
    QFileDialog* d = Dialog();
    // Worked out before the flag is cleared below, since the loop still needs the caller's wish.
    const bool ownPrompt = FIsSaveDialog && FOptions.testFlag(ofOverwritePrompt);
    const TOpenOptions saved = FOptions;
    if (ownPrompt)
        FOptions.setFlag(ofOverwritePrompt, false);
    // the option is put back however the dialog ends, also when it raises
    struct TRestore
    {
        TOpenDialogVcl* Self;
        TOpenOptions Options;
        ~TRestore()
        {
            Self->FOptions = Options;
            Self->ApplyOptions();
        }
    } restore {this, saved};
    ApplyOptions();
    for (;;) {
        const bool chosen = d->exec() == QDialog::Accepted && !d->selectedFiles().isEmpty();
        if (!chosen)
            return false;
        // Only the first file is kept, also with multi-select.
        FFileName = d->selectedFiles().constFirst();
        if (!ownPrompt || !QFileInfo::exists(FFileName))
            return true;
        // Any answer but Yes goes round the loop and shows the file dialog again.
        if (MessageDlg(LoadResString(u"Overwrite existing file?"_s), mtWarning, {mbYes, mbNo}, 0) == mrYes)
            return true;
    }
}

std::shared_ptr<IInterface> TOpenDialogVclFactory::CreateService()
{
    // No parent is given, so the shared pointer is the only owner.
    return std::make_shared<TOpenDialogVcl>();
}

ZEL_REGISTER_CLASS(TOpenDialogVcl, IOpenDialog)
ZEL_REGISTER_SERVICE_FACTORY(TOpenDialogVclFactory)
