/*
 * Restores the defaults by assigning the fields themselves, so none of the setters with their
 * notices runs, and registers the three classes, the first together with IResetable.
 */
#include "Zel.ObjectEditor.Fixtures.h"

TEditedOptions::TEditedOptions(QObject* parent) : TNotifyPropertyChanged(parent) {}

void TEditedOptions::Reset()
{
    FTitle = QStringLiteral("Untitled");
    FTableName = TIdentString();
    FLogFile = TFileName();
    FFolder = TDirectoryName();
    FEnabled = true;
    FCount = 10;
    FMode = ZelObjectEditorFixtures::cmSystem;
    FStyles = {};
    FNotes.clear();
}

ZEL_REGISTER_CLASS(TEditedOptions, IResetable)
ZEL_REGISTER_CLASS(TDerivedOptions)
ZEL_REGISTER_CLASS(TRatedOptions)
