/*
 * Carries an object from the tab to a designer's editor and supports applying the result.
 * SetCurrentObject puts the last change script on the object and passes it to SetSource, the
 * edited copy arrives through SetTarget, and each of the two informs the editor through a virtual
 * hook. An apply gets its schema model from ApplyTargetMetadata; the other helpers cover the
 * update bracket, the savepoint clean-up, recording the script and explaining a failure.
 */
#include "Korvane.BaseDesignViewModel.h"

#include "Korvane.LastChangeScript.h"
#include "Zel.Binding.Events.h"
#include "Zel.Binding.Properties.h"
#include "Zel.SQLite3.Editor.Base.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneBaseDesignViewModel, ZEL_EVENT(TKorvaneBaseDesignViewModel, OnResetTab))

void RollBackSavepointQuietly(TDLSQLiteDatabase* Database, const QString& Savepoint)
{
    // ROLLBACK TO undoes the work but leaves the savepoint open in SQLite, so the release has to
    // follow it.
    try {
        Database->Execute(BuildRollbackToSQL(Savepoint) + u';');
        Database->Execute(BuildReleaseSQL(Savepoint) + u';');
    } catch (...) {
        // nothing was open (the failure came before the savepoint) or the
        // connection is gone: there is nothing left to undo
    }
}

// BeginUpdate stands outside the try, so a bracket that failed to open is not closed. After a
// successful body EndUpdate runs unguarded and its own error reaches the caller.
void InSchemaUpdate(TDLSQLiteMetadata* Metadata, const std::function<void()>& Body)
{
    Metadata->BeginUpdate();
    try {
        Body();
    } catch (...) {
        try {
            Metadata->EndUpdate();
        } catch (...) {
            // the body's own error is the one to report
        }
        throw;
    }
    Metadata->EndUpdate();
}

TKorvaneBaseDesignViewModel::TKorvaneBaseDesignViewModel(std::unique_ptr<TSQLiteBaseEditor> Editor, QObject* parent)
    : TViewModel(parent), FEditor(std::move(Editor))
{
    SetTitle(LoadResString(u"Design"_s));
    // Ties the editor's Modified to this one; the destructor removes the bindings of both objects
    // while the editor still exists.
    PropertyBinding().Add(FEditor.get(), u"Modified"_s, this, u"Modified"_s);
}

TKorvaneBaseDesignViewModel::~TKorvaneBaseDesignViewModel()
{
    PropertyBinding().RemoveBindingsForObject(this);
    PropertyBinding().RemoveBindingsForObject(FEditor.get());
}

void TKorvaneBaseDesignViewModel::BeforeLoad(QObject*) {}

void TKorvaneBaseDesignViewModel::SetCurrentObject(QObject* Value)
{
    if (FCurrentObject == Value)
        return;
    FCurrentObject = Value;
    // Called for null and for objects of another class too, with FCurrentObject already set.
    BeforeLoad(Value);
    // The class check permits the static_cast below, so SourceClass has to name a descendant of
    // TCloneableItem. The script is set on the object before SetSource, so the editor hook finds
    // it in place.
    if (Value && Value->metaObject()->inherits(SourceClass())) {
        if (auto* model = qobject_cast<TDLSQLiteMetadata*>(static_cast<TCloneableItem*>(Value)->Owner()))
            Value->setProperty("LastChangeScript", FindLastChangeScript(model->AliasName(), ObjectNameOf(Value)));
        SetSource(Value);
    } else
        SetSource(nullptr);
    NotifyPropertyChanged(u"CurrentObject"_s);
}

void TKorvaneBaseDesignViewModel::SetSource(QObject* Value)
{
    if (FSource == Value)
        return;
    FSource = Value;
    EditorSourceChanged();
    NotifyPropertyChanged(u"Source"_s);
}

void TKorvaneBaseDesignViewModel::SetTarget(QObject* Value)
{
    if (FTarget == Value)
        return;
    FTarget = Value;
    EditorTargetChanged();
    NotifyPropertyChanged(u"Target"_s);
}

void TKorvaneBaseDesignViewModel::SetVisible(bool Value)
{
    if (FVisible != Value) {
        FVisible = Value;
        NotifyPropertyChanged(u"Visible"_s);
    }
    // Runs even when the value did not change, so a second hide still clears Modified.
    if (!Value)
        SetModified(false);
}

void TKorvaneBaseDesignViewModel::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    FCurrentMetadata = Value;
    NotifyPropertyChanged(u"CurrentMetadata"_s);
}

// True is stored as false while hidden; false passes in either state.
void TKorvaneBaseDesignViewModel::SetModified(bool Value)
{
    SetPropertyValue(FModified, Value && FVisible, u"Modified"_s);
}

void TKorvaneBaseDesignViewModel::ResetTab()
{
    if (OnResetTab)
        OnResetTab(this);
}

void TKorvaneBaseDesignViewModel::RefreshChangeScript()
{
    FEditor->Refresh();
}

QString TKorvaneBaseDesignViewModel::DesignedObjectName() const
{
    if (FSource)
        return ObjectNameOf(FSource);
    if (FTarget)
        return ObjectNameOf(FTarget);
    return {};
}

TDLSQLiteMetadata* TKorvaneBaseDesignViewModel::MetadataOf(QObject* Target) const
{
    auto* item = qobject_cast<TCloneableItem*>(Target);
    if (auto* model = item ? qobject_cast<TDLSQLiteMetadata*>(item->Owner()) : nullptr)
        return model;
    return FCurrentMetadata;
}

void TKorvaneBaseDesignViewModel::RecordLastChangeScript(TDLSQLiteMetadata* Metadata, const QString& ObjectName,
                                                         const QString& Text)
{
    if (FSource)
        FSource->setProperty("LastChangeScript", Text);
    StoreLastChangeScript(Metadata->AliasName(), ObjectName, Text);
}

TDLSQLiteMetadata* TKorvaneBaseDesignViewModel::ApplyTargetMetadata(QObject* Target, const char* UnitName) const
{
    // A null Target fails here as well, whereas an empty ChangeScript just means nothing to do and
    // gives nullptr.
    if (!Target || !Target->metaObject()->inherits(SourceClass()))
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), UnitName);
    if (Target->property("ChangeScript").toString().isEmpty())
        return nullptr;
    TDLSQLiteMetadata* metadata = MetadataOf(Target);
    return metadata && metadata->Database() ? metadata : nullptr;
}

void TKorvaneBaseDesignViewModel::RaiseApplyFailure(const std::exception_ptr& Error, const QString& Message,
                                                    const QString& NewName) const
{
    // Letter case does not count: "Orders" to "orders" is no rename, "Orders" to "Sales" is one.
    const bool renamed = DesignedObjectName().compare(NewName, Qt::CaseInsensitive) != 0;
    const QString explanation = RenameFailureMessage(Message, renamed);
    if (!explanation.isEmpty())
        throw ECustomException(explanation);
    // Keeps the original exception's type; Error must hold an exception, since rethrowing an empty
    // pointer is undefined.
    std::rethrow_exception(Error);
}
