#pragma once
// The common base of the change-script editors: each compares the stored
// description of a schema object (the source) with the edited copy (the
// destination) and writes the SQL that makes the database match the copy.
// Main thread.

#include "Zel.System.NotifyProperty.h"

#include <QtCore/QStringList>

class TSQLiteBaseEditor : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)

public:
    explicit TSQLiteBaseEditor(QObject* parent = nullptr);

    // Whether the destination needs a script; each editor sets it after
    // every recomputation.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { SetPropertyValue(FModified, value, QStringLiteral("Modified")); }

    // Appends the statements of the change script, one entry each.
    virtual void GetSQL(QStringList& SQL) = 0;
    // Asks for a deferred recomputation of the script.
    virtual void Refresh() = 0;

private:
    bool FModified = false;
};

// The savepoint every change script stands inside.
inline const QString kApplyDesignSavepoint = QStringLiteral("korvane_apply_design_transaction");
// The prefix of the designers' temporary tables (a free number follows).
inline const QString kDesignTempTablePrefix = QStringLiteral("_korvane_temp_table_");
// A statement as a script entry: the text, ";" and CR LF.
QString ScriptStatement(const QString& Statement);
