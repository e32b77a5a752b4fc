#pragma once
// The database file extensions the user may associate with the program, as
// the settings keep them and the option page edits them. Main thread.

#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TFileAssociation : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Extension READ Extension WRITE SetExtension)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)

public:
    explicit TFileAssociation(QObject* parent = nullptr);

    // True when created.
    bool Selected() const { return FSelected; }
    void SetSelected(bool value);
    // With its leading dot: ".db".
    const QString& Extension() const { return FExtension; }
    void SetExtension(const QString& value);

private:
    bool FSelected = true;
    QString FExtension;
};

class TFileAssociationList : public TZelObjectList<TFileAssociation>
{
    Q_OBJECT

public:
    explicit TFileAssociationList(QObject* parent = nullptr);

    // By Extension ignoring letter case; for equal extensions a selected
    // item comes first.
    void Sort();
    // Same count, and after sorting both (in place) every pair has the same
    // extension (letter case ignored) and the same Selected.
    bool SameAs(TFileAssociationList* Source);

    // Rebuilds the items: every extension the program's file type maps now
    // (selected) and every default database extension of the settings,
    // sorted, each once.
    void Refresh();
    // Maps the newly selected extensions to the program, drops the newly
    // unselected ones, removes the file type when none is selected, then
    // refreshes. Unchanged extensions are not written. A file that cannot be
    // written raises; extensions handled before it stay as written.
    void Apply();

    // The extensions the system associated with the program at the last refresh.
    QStringList FFileExtensions;
};
