#pragma once
// The common base of the change-script editors: each compares the stored
// description of a schema object (the source) with the edited copy (the
// destination) and writes the SQL that makes the database match the copy.
// The base carries what all of them do alike: the deferred recomputation
// (one run per burst of requests), the observation of the destination's
// GeneratedSQL, and the destruction subscriptions of source and
// destination. Main thread.

#include "Zel.System.NotifyProperty.h"

#include <QtCore/QStringList>

#include <memory>

class IAsync;

class TSQLiteBaseEditor : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)

public:
    explicit TSQLiteBaseEditor(QObject* parent = nullptr);
    ~TSQLiteBaseEditor() override;

    // Whether the destination needs a script; each editor sets it after
    // every recomputation.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { SetPropertyValue(FModified, value, QStringLiteral("Modified")); }

    // Appends the statements of the change script, one entry each.
    virtual void GetSQL(QStringList& SQL) = 0;
    // Asks for a deferred recomputation of the script.
    virtual void Refresh() = 0;

protected:
    // One later run of UpdateScript on the main thread; a request while one
    // is pending is dropped.
    void RequestUpdate();
    virtual void UpdateScript() = 0;
    // Moves the GeneratedSQL observation from Old (left alone when it is no
    // valid object of ClassName any more) to New; either may be nil.
    void ObserveDestination(TNotifyPropertyChanged* Old, TNotifyPropertyChanged* New, const QString& ClassName,
                            const QString& Context);
    // Ends the observation of a destination that is being destroyed.
    void ForgetDestination(TNotifyPropertyChanged* Dest);
    // ObjectDestroyed is called when Obj goes.
    void Watch(QObject* Obj);
    void Unwatch(QObject* Obj);
    virtual void ObjectDestroyed(QObject* Obj) = 0;
    // First in every descendant's destructor: no update and no destruction
    // handler may reach a half-destroyed editor.
    void StopUpdates();

private:
    void DestPropertyChanged(QObject* Sender, const QString& PropertyName);

    bool FModified = false;
    std::shared_ptr<IAsync> FAsync;
};

// The savepoint every change script stands inside.
inline const QString kApplyDesignSavepoint = QStringLiteral("korvane_apply_design_transaction");
// The prefix of the designers' temporary tables (a free number follows).
inline const QString kDesignTempTablePrefix = QStringLiteral("_korvane_temp_table_");
// A statement as a script entry: the text, ";" and CR LF.
QString ScriptStatement(const QString& Statement);
