#pragma once
// The file open and save dialog service on QFileDialog (the widget dialog,
// so it behaves alike on every desktop and can be driven in tests). The
// QFileDialog is made at the first use of a property, as a save or an open
// dialog by IsSaveDialog at that moment, on the application's main form.
// A save dialog with ofOverwritePrompt asks its own question through
// MessageDlg ("Overwrite existing file?"), so the QFileDialog's own prompt
// is off then. Every request makes a new object. Main thread.

#include "Zel.UI.OpenDialog.Intf.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QFileDialog;

class TOpenDialogVcl : public QObject, public IOpenDialog
{
    Q_OBJECT

public:
    explicit TOpenDialogVcl(QObject* parent = nullptr);
    ~TOpenDialogVcl() override;

    QString GetDefaultExt() override;
    QString GetFileName() override;
    QString GetFilter() override;
    QString GetInitialDir() override;
    TOpenOptions GetOptions() override;
    QString GetTitle() override;
    void SetDefaultExt(const QString& Value) override;
    void SetFileName(const QString& Value) override;
    void SetFilter(const QString& Value) override;
    void SetInitialDir(const QString& Value) override;
    void SetOptions(TOpenOptions Value) override;
    void SetTitle(const QString& Value) override;
    bool GetIsSaveDialog() override { return FIsSaveDialog; }
    void SetIsSaveDialog(bool Value) override;
    TOpenOptionsEx GetOptionsEx() override { return FOptionsEx; }
    void SetOptionsEx(TOpenOptionsEx Value) override { FOptionsEx = Value; }
    bool Execute() override;

    // The QFileDialog, made now when it does not exist yet.
    QFileDialog* Dialog();

private:
    void ApplyOptions();

    bool FIsSaveDialog = false;
    QPointer<QFileDialog> FOpenDialog;
    QString FDefaultExt;
    QString FFileName;
    QString FFilter;
    QString FInitialDir;
    TOpenOptions FOptions;
    QString FTitle;
    TOpenOptionsEx FOptionsEx = 0;
};

class TOpenDialogVclFactory
{
public:
    static std::shared_ptr<IInterface> CreateService();
    static const QMetaObject* ClassType() { return &TOpenDialogVcl::staticMetaObject; }
};

// A filter of description and pattern pairs between vertical bars as Qt
// name filters ("SQL files (*.sql *.txt)"): blanks for ";", "*.*" as "*",
// and every letter of a pattern matching either case ("*.PNG" finds
// "photo.png"). A description without its pattern is dropped.
QStringList FilterToNameFilters(const QString& Filter);
