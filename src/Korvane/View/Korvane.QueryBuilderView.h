#pragma once
// The SQL builder tab's view: one builder control with its two providers
// and its plain-text writer, pointed at the current database. The writer's
// text, after the parser's post-processing, becomes SQL (OnSQLChange); the
// builder's layout text is applied later on the UI thread once the database
// is connected and the builder is shown (a statement sent to it applies it
// at once), and captured every 50 ms after a change (OnLayoutChange).
// The builder's menus end with the main window's "Build SQL" and "Build and
// Execute SQL" and with "Rearrange layout" while a database is current.
// Main thread; owned by its tab.

#include "Korvane.BaseSettings.Intf.h"
#include "Zel.System.Classes.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QPointer>

#include <memory>

class IAsync;
class QAction;
class QMenu;
class QTimer;
class TDLSQLiteMetadata;
class TQBPlainTextSQLBuilder;
class TZelQueryBuilder;
class TZelSQLiteMetadataProvider;
class TZelSQLiteSyntaxProvider;

class TKorvaneQueryBuilderView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TQuoteChars QuoteChars READ QuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TCapitalization Capitalization READ Capitalization WRITE SetCapitalization)

public:
    explicit TKorvaneQueryBuilderView(QWidget* parent = nullptr);
    ~TKorvaneQueryBuilderView() override;

    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& Value);
    const QString& Layout() const { return FLayout; }
    void SetLayout(const QString& Value);
    TQuoteChars QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(TQuoteChars Value);
    bool ShowSystemTables() const;
    void SetShowSystemTables(bool Value);
    bool ShowShadowTables() const;
    void SetShowShadowTables(bool Value);
    TCapitalization Capitalization() const { return FCapitalization; }
    void SetCapitalization(TCapitalization Value);
    QAction* QueryBuilderBuildSQL() const { return FQueryBuilderBuildSQL; }
    void SetQueryBuilderBuildSQL(QAction* Value) { FQueryBuilderBuildSQL = Value; }
    QAction* QueryBuilderBuildAndExecuteSQL() const { return FQueryBuilderBuildAndExecuteSQL; }
    void SetQueryBuilderBuildAndExecuteSQL(QAction* Value) { FQueryBuilderBuildAndExecuteSQL = Value; }

    TZelQueryBuilder* QueryBuilder() const { return FQueryBuilder; }
    TZelSQLiteMetadataProvider* MetadataProvider() const { return FSQLiteMetadataProvider; }
    TZelSQLiteSyntaxProvider* SyntaxProvider() const { return FSQLiteSyntaxProvider; }
    bool LayoutPending() const { return FLayoutPending; }
    bool LayoutRestored() const { return FLayoutRestored; }
    // How many times CaptureLayout wrote the builder's layout text.
    int LayoutCaptures() const { return FLayoutCaptures; }

    Q_INVOKABLE void LoadIntoSQLBuilder(QObject* Sender, const QString& SQL);
    Q_INVOKABLE void MetadataAfterRefresh(QObject* Sender);
    // The 50 ms tick: the builder's layout text when it changed since the last tick.
    void CaptureLayout();
    void ApplyLayout();
    void RefreshBuilderMetadata();
    void RearrangeLayout();
    QWidget* GetFocusControl() const override;

    // Back-quoted names in brackets (double quotes for a name holding "]"),
    // every token followed by one blank; a text without back-quotes unchanged.
    static QString ConvertBackquotedIdentifiers(const QString& Text);

    TNotifyEvent OnSQLChange;
    TNotifyEvent OnLayoutChange;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ApplyLayoutLater();
    // The queued apply: a hidden builder waits for its showEvent.
    void ApplyLayoutIfShown();
    // The builder's layout text into Layout when the query changed since the last capture.
    void CaptureChanges();
    void BuilderSQLUpdated();
    void PopupMenuCompleted(QMenu* Menu);
    void ApplyMargins();
    void UxGuideChanged(QObject* Sender, const QString& Name);
    void ShowDatabasePrefixChanged(QObject* Sender);
    bool DatabaseConnected() const;

    TZelQueryBuilder* FQueryBuilder;
    TZelSQLiteMetadataProvider* FSQLiteMetadataProvider;
    TZelSQLiteSyntaxProvider* FSQLiteSyntaxProvider;
    TQBPlainTextSQLBuilder* FSQLBuilderPlainText;
    TQuoteChars FQuoteChars = qcBrackets;
    QTimer* FLayoutTimer;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QString FSQL;
    TCapitalization FCapitalization = cpUpperCase;
    int FCurrentIndex = 0;
    QString FLayout;
    QPointer<QAction> FQueryBuilderBuildAndExecuteSQL;
    QPointer<QAction> FQueryBuilderBuildSQL;
    std::shared_ptr<IAsync> FAsync;
    bool FLayoutPending = false;
    bool FLayoutRestored = false;
    quint64 FCapturedChange = ~quint64(0);
    int FLayoutCaptures = 0;
};
