#pragma once
// The visual SELECT builder: the metadata tree of the database's objects on
// the left (with the hidden query-structure tree), and on the right the
// page of the active part of a compound query (a tab per part above it):
// the diagram, where every source is a box whose column rows carry check
// boxes and links are lines between two columns, over the columns grid of
// the select list ("Output", "Expression", "Aggregate", "Alias", "Sort
// Type", "Sort Order", "Grouping", "Group By", "Criteria for", "Criteria"),
// and under them the LIMIT and OFFSET of the query. A sub-query of FROM
// has a page of its own, opened from its box or from the tabs above the
// page; what is edited there is written into the statement around it.
// Dropping or double-clicking a tree object adds a source (with links from
// its foreign keys), dragging a column onto another links them, a link's
// menu sets its kind or deletes it. Every edit goes through the query
// document (Query), whose change count moves on each change. Before any of
// its menus shows, the builder runs PopupMenuValidateHook. Main thread.

#include "Zel.SQLite3.QueryMetadata.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <map>

class QGraphicsScene;
class QGraphicsView;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TQueryBuilderBase;
class TQBDiagram;

enum TQBObjectPrefixSkipping { opsSkipNone, opsSkipAll };

// The validation step before a menu of the builder shows: Pane is the pane
// that owns the menu, Control the control clicked.
void ValidatePopupMenu(TQueryBuilderBase* Builder, QWidget* Pane, QWidget* Control, QMenu* Menu);
extern TCodeRedirect<void(TQueryBuilderBase*, QWidget*, QWidget*, QMenu*)> PopupMenuValidateHook;

class TQueryBuilderBase : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 10;

    explicit TQueryBuilderBase(QWidget* parent = nullptr);
    ~TQueryBuilderBase() override;

    TQBQuery* Query() const { return FQuery; }
    TQBMetadataContainer& MetadataContainer() { return FContainer; }
    TQBSQLContext* SQLContext() { return &FContext; }
    TQBBaseMetadataProvider* MetadataProvider() const { return FContext.MetadataProvider; }
    void SetMetadataProvider(TQBBaseMetadataProvider* Value);
    TQBSyntaxProvider* SyntaxProvider() const { return FContext.SyntaxProvider; }
    void SetSyntaxProvider(TQBSyntaxProvider* Value);

    // The statement: reading it replaces the query (boxes placed anew); a
    // statement the builder cannot hold raises and changes nothing. Empty clears.
    QString SQL() const { return FSQL; }
    void SetSQL(const QString& Value);
    // The query and the box positions as XML; an unreadable text raises and changes nothing.
    QString LayoutText() const;
    void SetLayoutText(const QString& Value);
    void Clear();
    // Column equalities of WHERE become links when SQL is read.
    bool JoinsFromWhere() const { return FJoinsFromWhere; }
    void SetJoinsFromWhere(bool Value) { FJoinsFromWhere = Value; }
    TQBObjectPrefixSkipping ObjectPrefixSkipping() const { return FPrefixSkipping; }
    void SetObjectPrefixSkipping(TQBObjectPrefixSkipping Value);

    // The metadata container filled anew from the providers' databases.
    virtual void RefreshMetadata();
    void ClearMetadataTree();
    // A table or view of the container as a new source of the active part.
    void AddObject(const QString& Database, const QString& Name, QPoint Position = QPoint(-1, -1));
    void AddLink(int LeftSource, const QString& LeftColumn, int RightSource, const QString& RightColumn);
    // The column's output row: checked adds or shows it, unchecked removes it
    // (or hides it when it carries sort, grouping or criteria).
    void SetColumnChecked(int Source, const QString& Column, bool Checked);
    bool IsColumnChecked(int Source, const QString& Column) const;
    // RIGHT and FULL joins (SQLite 3.39 on).
    bool SupportsOuterJoins() const { return FOuterJoins; }

    // The query whose page shows: the main query (an empty path) or a sub-query.
    const TQBSubQueryPath& ActiveSubQuery() const { return FActivePath; }
    // Shows that query's first part; a path that leads nowhere shows the main query.
    void SetActiveSubQuery(const TQBSubQueryPath& Value);
    // The page of a sub-query source of the active part (one kept as text has none).
    void OpenSubQuery(int Source);
    const TQueryModel& ActiveQueryModel() const;
    // A part of the active query.
    int ActivePart() const { return FActivePart; }
    void SetActivePart(int Value);
    const TQBPart& ActivePartModel() const;
    // A new, empty sub-query in the active part ("subquery1", ...), its page shown.
    void AddSubQuery();
    // The LIMIT and OFFSET of the active query (expression texts).
    void SetLimit(const QString& Limit, const QString& Offset);

    // Places the boxes of one part; unset, they go in rows of four in FROM order.
    using TSourceArranger = std::function<void(TQBPart& Part)>;
    void SetSourceArranger(const TSourceArranger& Value) { FArranger = Value; }
    // The boxes of every part of Model and of its sub-queries placed anew.
    void ArrangeSources(TQueryModel& Model) const;
    // Rows of four in FROM order.
    void ArrangeInRows(TQBPart& Part) const;
    QSize BoxSize(const TQBSource& Source) const;

    // Panes.
    QTreeWidget* MetadataTree() const { return FMetadataTree; }
    QTreeWidget* StructureTree() const { return FStructureTree; }
    QWidget* TreePanel() const { return FTreePanel; }
    QTableWidget* Grid() const { return FGrid; }
    TQBDiagram* Diagram() const { return FDiagram; }
    QGraphicsScene* Scene() const { return FScene; }
    QTabBar* PartTabs() const { return FPartTabs; }
    // The main query and every sub-query; shown while there is a sub-query.
    QTabBar* SubQueryTabs() const { return FQueryTabs; }
    QLineEdit* LimitEdit() const { return FLimitEdit; }
    QLineEdit* OffsetEdit() const { return FOffsetEdit; }
    // The page of the active part: diagram over grid.
    QSplitter* ActivePage() const { return FPage; }
    QSplitter* TreeSplitter() const { return FTreeSplitter; }
    void SetSplitterHeight(int Value);
    void SetTreeSplitterWidth(int Value);
    int TreeWidth() const;
    void SetTreeWidth(int Value);
    int ColumnsPaneHeight() const;
    void SetColumnsPaneHeight(int Value);
    int DefaultPaneHeight() const { return FDefaultPaneHeight; }
    void SetDefaultPaneHeight(int Value) { FDefaultPaneHeight = Value; }

    // The select-list options: the widths of the grid's columns 1 to 10.
    int SelectListColumnWidth(int Index) const { return FColumnWidths[size_t(Index)]; }
    void SetSelectListColumnWidth(int Index, int Value) { FColumnWidths[size_t(Index)] = Value; }
    // Grid columns 1 to 10 from the options.
    void ApplyColumnWidths();
    static QString ColumnHeader(int Index);

    // Node texts of the metadata tree: "Tables", "Views", "Procedures",
    // "Synonyms", and the node of system objects.
    QStringList TreeNodeNames() const { return FNodeNames; }
    void SetTreeNodeNames(const QStringList& Value);
    QStringList StructureNodeNames() const { return FStructureNames; }
    void SetStructureNodeNames(const QStringList& Value);
    bool ShowSystemObjects() const { return FShowSystemObjects; }
    void SetShowSystemObjects(bool Value) { FShowSystemObjects = Value; }

    void SetGridFont(const QFont& Value);
    void SetTreeFont(const QFont& Value);
    void SetTableFont(const QFont& Value);
    QFont TableFont() const { return FTableFont; }

    struct TColors
    {
        QColor Border, Background, Table, SubQueryTab, Grid, AlternateRow, GridText, GridLine, Link;
    };
    const TColors& Colors() const { return FColors; }
    void SetColors(const TColors& Value);

    // The builder's menu item adder (under Parent when given).
    QAction* PopupMenuAddItem(QMenu* Menu, QMenu* Parent, const QString& Caption, const std::function<void()>& Handler,
                              bool Default = false, bool Checked = false, bool Enabled = true,
                              QObject* Data = nullptr);
    // Builds the menu for that place (a link, a box, the grid or the empty
    // diagram), validates it and returns it; the caller shows or frees it.
    QMenu* BuildMenuAt(QWidget* Pane, QWidget* Control, QPoint ViewportPos);
    void ShowMenu(QMenu* Menu, QPoint GlobalPos);

    // The box under a scene point; 0 for none. Column gets the row's column ("*" for the star row).
    int SourceAt(QPointF ScenePos, QString* Column = nullptr, bool* OnCheckBox = nullptr) const;
    int LinkAt(QPointF ScenePos) const;
    QRectF BoxRect(int Source) const;
    QRectF ColumnRect(int Source, const QString& Column) const;
    void MoveSource(int Source, QPoint Position);
    void RemoveSource(int Source);
    void SetLinkKind(int Link, TQBJoinKind Kind);
    void RemoveLink(int Link);
    // The height of one row of a box.
    int RowHeightPublic() const;
    // The text of a box's first row.
    const QString& AllColumnsCaption() const { return FAllColumnsCaption; }

Q_SIGNALS:
    void PopupMenuValidate(QWidget* Pane, QWidget* Control, QMenu* Menu);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    friend class TQBDiagram;
    void QueryChanged();
    void RebuildScene();
    void RebuildGrid();
    void RebuildTree();
    void RebuildStructure();
    void GridItemChanged(int Row, int Column);
    void AddFreeRow(const QString& Expression);
    // Change on the query at Path, then the columns of the sub-queries around it read anew.
    void EditQuery(const TQBSubQueryPath& Path, const std::function<void(TQueryModel&)>& Change);
    // Change on the active part of the active query.
    void EditPart(const std::function<void(TQBPart&)>& Change);
    void RefreshSubQueryColumns(TQueryModel& Model, const TQBSubQueryPath& Path) const;
    void RebuildTabs();
    void LimitEdited();
    QStringList SourceColumns(const TQBSource& Source) const;
    QList<TQBForeignKey> ForeignKeys(const QString& Database, const QString& Name);
    void ApplyColors();
    int BoxWidth(const TQBSource& Source) const;
    int TextWidth(const QString& Text, bool Bold) const;
    int RowHeight() const;

    TQBQuery* FQuery;
    TQBMetadataContainer FContainer;
    TQBSQLContext FContext;
    QPointer<TQBBaseMetadataProvider> FMetadataProviderRef;
    QPointer<TQBSyntaxProvider> FSyntaxProviderRef;
    QString FSQL;
    bool FJoinsFromWhere = false;
    TQBObjectPrefixSkipping FPrefixSkipping = opsSkipAll;
    bool FOuterJoins = false;
    TQBSubQueryPath FActivePath;
    int FActivePart = 0;
    QList<TQBSubQueryPath> FSubQueryPaths;   // the tabs after the main query's
    TSourceArranger FArranger;
    QSplitter* FTreeSplitter;
    QWidget* FTreePanel;
    QVBoxLayout* FTreeLayout;
    QTreeWidget* FMetadataTree;
    QTreeWidget* FStructureTree;
    QTabBar* FQueryTabs;
    QTabBar* FPartTabs;
    QLineEdit* FLimitEdit;
    QLineEdit* FOffsetEdit;
    QSplitter* FPage;
    TQBDiagram* FDiagram;
    QGraphicsScene* FScene;
    QTableWidget* FGrid;
    std::array<int, ColumnCount> FColumnWidths {};
    int FDefaultPaneHeight = 0;
    QStringList FNodeNames {QStringLiteral("Tables"), QStringLiteral("Views"), QStringLiteral("Procedures"), QStringLiteral("Synonyms"), QStringLiteral("System objects")};
    QStringList FStructureNames {QStringLiteral("UNIONS"), QStringLiteral("FIELDS"), QStringLiteral("FROM")};
    bool FShowSystemObjects = true;
    QFont FTableFont;
    TColors FColors;
    bool FFillingGrid = false;
    bool FStructureDirty = false;
    QString FAllColumnsCaption;
    std::map<QString, QList<TQBForeignKey>> FKeyCache;
    mutable std::map<QString, QStringList> FColumnCache;
    // Text widths in the table font (plain and bold), until the font changes.
    mutable QHash<QString, int> FPlainWidths, FBoldWidths;
};

// The diagram pane: boxes and lines drawn from the active part, the mouse
// work of checking, moving, linking and dropping.
class TQBDiagram : public QWidget
{
    Q_OBJECT

public:
    TQBDiagram(TQueryBuilderBase* Builder, QWidget* parent);
    QGraphicsView* View() const { return FView; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TQueryBuilderBase* FBuilder;
    QGraphicsView* FView;
    int FDragSource = 0;
    QString FDragColumn;
    bool FMoving = false;
    QPointF FPressScene;
    QPoint FMoveStart;
    class QGraphicsLineItem* FRubber = nullptr;
};

// The mime type of a metadata object dragged from the tree ("database\nname").
inline const char* QueryBuilderObjectMime = "application/x-korvane-query-builder-object";
