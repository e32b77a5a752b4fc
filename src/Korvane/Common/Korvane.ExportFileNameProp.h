#pragma once
// What every export option page shares: its file-name row (a save dialog
// with the page's title, extension, filter and remembered folder, asking
// before it overwrites), its read-only "Source" row, and the editing
// context that refuses an empty file name. Main thread.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.ViewModel.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TPickListProperty;

class TExportFileNameContext : public TObjectEditorContext
{
public:
    // The base's checks, then "A file name is required" when the edited
    // object's published text FileName is empty.
    void Validate(QObject* Source, QStringList& Errors) override;
    int GetValidatorRows() override { return 0; }
};

// A new context with AcceptSameValue on.
IObjectEditorContextPtr CreateExportFileNameContext();

void AddExportFileNameProperty(TObjectViewModel* Page, const QString& DialogTitle, const QString& DefaultExt,
                               const QString& Filter, const QString& InitialDir);
void AddExportSourceProperty(TObjectViewModel* Page);
// An enumeration of the page's class as a radio group: the n-th text
// stands for the n-th member.
TPickListProperty* AddExportChoiceProperty(TObjectViewModel* Page, const QMetaObject* OptionClass, const QString& Name, const QString& Label,
                                           const QStringList& Choices);
// The common head of each page: no Apply button, the title, the file-name
// row with the remembered folder under FolderKey, the source row.
void InitExportOptionsPage(TObjectViewModel* Page, const QString& Title, const QString& DialogTitle,
                           const QString& DefaultExt, const QString& Filter, const QString& FolderKey);
