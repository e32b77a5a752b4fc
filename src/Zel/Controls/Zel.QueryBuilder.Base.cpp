/*
 * Shows and edits a query as a diagram of boxes and links, a grid of rows and a structure tree,
 * with the model in FQuery as the one source. User actions change that model through EditQuery or
 * EditPart, and the model's Changed signal runs QueryChanged, which rebuilds tabs, scene, grid and
 * structure. FActivePath and FActivePart pick the nested query and the union part that diagram and
 * grid show. Grid edits are queued, because the rebuild deletes the items they come from. Columns
 * and foreign keys come from the metadata provider and are cached.
 */
#include "Zel.QueryBuilder.Base.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QMimeData>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

// BuildMenuAt calls this after its own entries are in the menu, so a listener sees the finished
// menu before ShowMenu opens it.
TCodeRedirect<void(TQueryBuilderBase*, QWidget*, QWidget*, QMenu*)> PopupMenuValidateHook(&ValidatePopupMenu);

// Passes the menu to the listeners of the builder's signal. They may change it freely: a menu left
// without actions is deleted by ShowMenu instead of being opened.
void ValidatePopupMenu(TQueryBuilderBase* Builder, QWidget* Pane, QWidget* Control, QMenu* Menu)
{
    emit Builder->PopupMenuValidate(Pane, Control, Menu);
}

namespace {

// Grid column numbers. Column 0 is the narrow row marker, so header i of ColumnHeader belongs to
// grid column i + 1: header 0, "Output", is gcOutput = 1. A new column needs its place both here
// and in the headers table.
enum TGridColumn { gcRow, gcOutput, gcExpression, gcAggregate, gcAlias, gcSortType, gcSortOrder, gcGrouping,
                   gcGroupBy, gcCriteriaFor, gcCriteria };

// Painting, BoxWidth and the hit test in SourceAt share these two sizes; a change in just one of
// those places would put the check boxes where clicks miss them.
constexpr int kBoxPadding = 4;
constexpr int kCheckSize = 11;
// Holds "view" or "table" on object nodes. Group and database nodes leave it empty, and that is
// how dragging and double-clicking tell them apart. Qt::UserRole beside it holds the object's
// database.
constexpr int kTreeKindRole = Qt::UserRole + 1;

// The text is also the way back: GridItemChanged compares a cell with these strings to find the
// sort type, so the combo box, the grid and that comparison must all take them from here.
QString SortTypeText(TQBSortType t)
{
    return t == qstAscending ? LoadResString(u"Ascending"_s) : t == qstDescending ? LoadResString(u"Descending"_s) : QString();
}

// Read back by GridItemChanged in the same way, where a text other than the one for group values
// counts as plain values.
QString CriteriaForText(TQBCriteriaFor f)
{
    return f == qcfGroupValues ? LoadResString(u"Group values"_s) : LoadResString(u"Values"_s);
}

// Database "aux", name "orders" and alias "o" give "aux.orders (o)". BoxWidth measures this same
// string, so the box fits its title.
QString BoxTitle(const TQBSource& s)
{
    if (s.IsSubQuery())
        return s.Alias;
    QString title = s.Database.isEmpty() ? s.Name : s.Database + u'.' + s.Name;
    if (!s.Alias.isEmpty())
        title += u" ("_s + s.Alias + u')';
    return title;
}

// The combo boxes of the grid's choice columns.
class TChoiceDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The leading empty entry lets the user clear an aggregate or a sort type. The criteria column
    // has none, since it holds one of two values. Other columns keep the standard editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStringList items;
        switch (index.column()) {
        case gcAggregate: items << QString() << QueryAggregates(); break;
        case gcSortType: items << QString() << SortTypeText(qstAscending) << SortTypeText(qstDescending); break;
        case gcCriteriaFor: items << CriteriaForText(qcfValues) << CriteriaForText(qcfGroupValues); break;
        default: return QStyledItemDelegate::createEditor(parent, option, index);
        }
        auto* combo = new QComboBox(parent);
        combo->addItems(items);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The combo box works by text, not by index. It cannot be typed into, so a cell text that
        // is not in its list leaves the first entry selected.
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

// One box: drawn from its source in the active part.
class TQBBoxItem : public QGraphicsItem
{
public:
    // Keeps the source's id instead of a pointer, because edits to the model can move or remove
    // sources. paint() looks the id up again and draws nothing when it is gone.
    TQBBoxItem(TQueryBuilderBase* Builder, int Source) : FBuilder(Builder), FSource(Source) {}
    int Source() const { return FSource; }
    QRectF boundingRect() const override
    {
        // The item is placed with setPos at the source's position, so its own rectangle starts at
        // 0,0 and takes just the size from BoxRect.
        const QRectF r = FBuilder->BoxRect(FSource);
        return QRectF(QPointF(0, 0), r.size());
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const TQBSource* s = FBuilder->ActivePartModel().FindSource(FSource);
        if (!s)
            return;
        const auto& c = FBuilder->Colors();
        const QRectF r = boundingRect().adjusted(0.5, 0.5, -0.5, -0.5);
        const int rh = FBuilder->RowHeightPublic();
        // straight lines on half pixels are sharp without antialiasing, which costs most of a box's paint
        const bool smooth = p->testRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setFont(FBuilder->TableFont());
        p->setPen(c.Border);
        p->setBrush(s->IsSubQuery() ? c.SubQueryTab : c.Table);
        p->drawRect(r);
        QRectF title(r.left(), r.top(), r.width(), rh);
        // The inset keeps the title's fill off the border line drawn just before.
        p->fillRect(title.adjusted(0.5, 0.5, -0.5, 0), c.SubQueryTab);
        p->setPen(c.GridText);
        QFont bold = FBuilder->TableFont();
        bold.setBold(true);
        p->setFont(bold);
        p->drawText(title.adjusted(kBoxPadding, 0, -kBoxPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, BoxTitle(*s));
        p->setFont(FBuilder->TableFont());
        // Row i of this list lies i + 1 row heights below the top, as the title takes the first.
        // With a row height of 20 the "*" row starts at 20 and the first real column at 40.
        // SourceAt and ColumnRect count in the same way.
        QStringList rows {u"*"_s};
        rows << s->Columns;
        for (int i = 0; i < rows.size(); ++i) {
            const qreal top = r.top() + rh * (i + 1);
            const QRectF box(r.left() + kBoxPadding, top + (rh - kCheckSize) / 2.0, kCheckSize, kCheckSize);
            p->setPen(c.Border);
            p->setBrush(c.Table);
            p->drawRect(box);
            if (FBuilder->IsColumnChecked(FSource, rows[i])) {
                // The tick has slanted strokes, so the caller's antialiasing setting returns for
                // these two lines and goes off again for the next row's square.
                p->setRenderHint(QPainter::Antialiasing, smooth);
                p->setPen(QPen(c.GridText, 1.5));
                p->drawLine(QPointF(box.left() + 2, box.center().y()), QPointF(box.center().x() - 1, box.bottom() - 2));
                p->drawLine(QPointF(box.center().x() - 1, box.bottom() - 2), QPointF(box.right() - 2, box.top() + 2));
                p->setRenderHint(QPainter::Antialiasing, false);
            }
            p->setPen(c.GridText);
            // The width left for the text is the box less the check square and three paddings:
            // before the square, after it and at the right edge. BoxWidth adds the same amount to
            // the widest text.
            p->drawText(QRectF(box.right() + kBoxPadding, top, r.width() - kCheckSize - 3 * kBoxPadding, rh),
                        Qt::AlignVCenter | Qt::AlignLeft, i == 0 ? FBuilder->AllColumnsCaption() : rows[i]);
        }
        p->setRenderHint(QPainter::Antialiasing, smooth);
    }

private:
    TQueryBuilderBase* FBuilder;
    // An id within the active part, not an index into its sources.
    int FSource;
};

// ---------------------------------------------------------------- the diagram pane

TQBDiagram::TQBDiagram(TQueryBuilderBase* Builder, QWidget* parent) : QWidget(parent), FBuilder(Builder)
{
    setObjectName(u"DiagramPane"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FView = new QGraphicsView(this);
    FView->setObjectName(u"Diagram"_s);
    FView->setAcceptDrops(true);
    FView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FView->setRenderHint(QPainter::Antialiasing);
    // Mouse, drag and menu events arrive at the view's viewport and not at the view itself, so the
    // filter has to sit there.
    FView->viewport()->installEventFilter(this);
    FView->viewport()->setAcceptDrops(true);
    layout->addWidget(FView);
}

// Runs the gestures of the diagram. A press picks between ticking a column, moving a box and
// drawing a link; moves just show the gesture; the release writes it to the model. FDragSource is
// the state: 0 means no gesture is running, and then moves and releases pass on to the view.
bool TQBDiagram::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != FView->viewport())
        return QWidget::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (e->button() != Qt::LeftButton)
            return false;
        const QPointF pos = FView->mapToScene(e->position().toPoint());
        QString column;
        bool onCheck = false;
        const int source = FBuilder->SourceAt(pos, &column, &onCheck);
        if (!source)
            return false;
        // Tested before the drag fields are set, so a click on a check box starts no gesture and
        // the moves after it have no effect.
        if (onCheck) {
            FBuilder->SetColumnChecked(source, column, !FBuilder->IsColumnChecked(source, column));
            return true;
        }
        FPressScene = pos;
        // The title gives an empty column name, and "*" cannot be one end of a link, so a drag
        // from either moves the box. A drag from a named column draws a link.
        if (column.isEmpty() || column == u"*"_s) {
            FMoving = true;
            FDragSource = source;
            FMoveStart = FBuilder->BoxRect(source).topLeft().toPoint();
        } else {
            FDragSource = source;
            FDragColumn = column;
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (!FDragSource)
            return false;
        const QPointF pos = FView->mapToScene(e->position().toPoint());
        if (FMoving) {
            // Moves just the drawn item; the model stays as it was until the release, so the links
            // keep their old place meanwhile. The cast is needed because the scene also holds
            // paths, dots and the rubber line.
            for (QGraphicsItem* item : FBuilder->Scene()->items())
                if (auto* box = dynamic_cast<TQBBoxItem*>(item); box && box->Source() == FDragSource)
                    box->setPos(QPointF(FMoveStart) + pos - FPressScene);
        } else {
            // Made on the first move, so a plain click leaves no line behind. Its z value of 10
            // puts it above boxes (1), links (2) and dots (3).
            if (!FRubber) {
                FRubber = FBuilder->Scene()->addLine(QLineF(FPressScene, pos), QPen(FBuilder->Colors().Link, 1, Qt::DashLine));
                FRubber->setZValue(10);
            }
            FRubber->setLine(QLineF(FPressScene, pos));
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (!FDragSource)
            return false;
        const QPointF pos = FView->mapToScene(e->position().toPoint());
        // The state is copied and reset before the builder is called, because MoveSource and
        // AddLink change the model and can rebuild the whole scene.
        const int source = FDragSource;
        const QString column = FDragColumn;
        const bool moving = FMoving;
        FDragSource = 0;
        FDragColumn.clear();
        FMoving = false;
        // Must go before the model is changed: RebuildScene clears the scene, which deletes its
        // items, and FRubber would then point to a deleted line.
        if (FRubber) {
            delete FRubber;
            FRubber = nullptr;
        }
        if (moving) {
            // The box moves by the distance from press to release. From (20,20), pressed at
            // (50,30) and released at (80,70), it lands at (50,60). An unchanged place makes no
            // edit, so a click on a title leaves the model alone.
            const QPoint to = (QPointF(FMoveStart) + pos - FPressScene).toPoint();
            if (to != FMoveStart)
                FBuilder->MoveSource(source, to);
        } else {
            QString target;
            // A link needs a named column in another box. A release on empty space, on the same
            // box, on a title or on "*" just drops the rubber line.
            const int other = FBuilder->SourceAt(pos, &target);
            if (other && other != source && !target.isEmpty() && target != u"*"_s)
                FBuilder->AddLink(source, column, other, target);
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        // a sub-query's box opens its page
        auto* e = static_cast<QMouseEvent*>(Event);
        const int source = FBuilder->SourceAt(FView->mapToScene(e->position().toPoint()));
        // Queued, so that the page is switched and the scene rebuilt after this event has been
        // handled. The QPointer covers a builder deleted in between. For a plain table
        // OpenSubQuery returns without doing anything.
        if (source)
            QMetaObject::invokeMethod(FBuilder, [builder = QPointer(FBuilder), source] {
                if (builder)
                    builder->OpenSubQuery(source);
            }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(Event);
        // The event came to the viewport, so its position is in the viewport coordinates that
        // BuildMenuAt expects.
        QMenu* menu = FBuilder->BuildMenuAt(this, FView, e->pos());
        FBuilder->ShowMenu(menu, e->globalPos());
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(Event);
        if (e->mimeData()->hasFormat(QString::fromLatin1(QueryBuilderObjectMime))) {
            e->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(Event);
        // The data is the database and the name with a line feed between them, as
        // TQBMetadataTree::mimeData writes it. An empty database still gives two parts: "\norders"
        // splits into "" and "orders". A drag without this format gives a single empty part and is
        // refused.
        const QStringList parts = QString::fromUtf8(e->mimeData()->data(QString::fromLatin1(QueryBuilderObjectMime))).split(u'\n');
        if (parts.size() != 2)
            return false;
        const QPoint at = FView->mapToScene(e->position().toPoint()).toPoint();
        try {
            FBuilder->AddObject(parts[0], parts[1], at);
        } catch (...) {
            // a drop never throws into the event loop; the object simply is not added
        }
        e->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- the tree

namespace {

class TQBMetadataTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Describes the first dragged item only. Group and database nodes have no kind, and the null
    // returned for them keeps the view from starting a drag.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override
    {
        if (items.isEmpty() || items.first()->data(0, kTreeKindRole).toString().isEmpty())
            return nullptr;
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(QueryBuilderObjectMime),
                      (items.first()->data(0, Qt::UserRole).toString() + u'\n' + items.first()->text(0)).toUtf8());
        return mime;
    }
    QStringList mimeTypes() const override { return {QString::fromLatin1(QueryBuilderObjectMime)}; }
};

} // namespace

// ---------------------------------------------------------------- the builder

TQueryBuilderBase::TQueryBuilderBase(QWidget* parent) : QWidget(parent), FQuery(new TQBQuery(this))
{
    FAllColumnsCaption = LoadResString(u"* (All Columns)"_s);
    setObjectName(u"QueryBuilder"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTreeSplitter = new QSplitter(Qt::Horizontal, this);
    FTreeSplitter->setObjectName(u"TreeSplitter"_s);
    FTreeSplitter->setChildrenCollapsible(false);
    layout->addWidget(FTreeSplitter);

    FTreePanel = new QWidget(FTreeSplitter);
    FTreePanel->setObjectName(u"TreePanel"_s);
    FTreeLayout = new QVBoxLayout(FTreePanel);
    FTreeLayout->setContentsMargins(0, 0, 0, 0);
    FMetadataTree = new TQBMetadataTree(FTreePanel);
    FMetadataTree->setObjectName(u"MetadataTree"_s);
    FMetadataTree->setHeaderHidden(true);
    FMetadataTree->setDragEnabled(true);
    FMetadataTree->setDragDropMode(QAbstractItemView::DragOnly);
    FTreeLayout->addWidget(FMetadataTree, 1);
    FStructureTree = new QTreeWidget(FTreePanel);
    FStructureTree->setObjectName(u"StructureTree"_s);
    FStructureTree->setHeaderHidden(true);
    // Lets eventFilter see the tree being shown, which is when a fill put off by RebuildStructure
    // takes place.
    FStructureTree->installEventFilter(this);
    FTreeLayout->addWidget(FStructureTree, 1);
    connect(FMetadataTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, kTreeKindRole).toString().isEmpty())
            return;
        try {
            AddObject(item->data(0, Qt::UserRole).toString(), item->text(0));
        } catch (...) {
            // nothing is added when its columns cannot be read
        }
    });

    auto* right = new QWidget(FTreeSplitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    FQueryTabs = new QTabBar(right);
    FQueryTabs->setObjectName(u"SubQueryTabs"_s);
    FQueryTabs->setVisible(false);
    FQueryTabs->setExpanding(false);
    rightLayout->addWidget(FQueryTabs);
    // Tab 0 is the main query, whose path is empty, and tab i shows FSubQueryPaths[i - 1]. An
    // index of -1 comes from a bar without tabs. The comparison with FActivePath stops a needless
    // rebuild when the tab already matches.
    connect(FQueryTabs, &QTabBar::currentChanged, this, [this](int index) {
        const TQBSubQueryPath path = index <= 0 ? TQBSubQueryPath() : FSubQueryPaths.value(index - 1);
        if (index >= 0 && path != FActivePath)
            SetActiveSubQuery(path);
    });
    FPartTabs = new QTabBar(right);
    FPartTabs->setObjectName(u"PartTabs"_s);
    FPartTabs->setVisible(false);
    FPartTabs->setExpanding(false);
    rightLayout->addWidget(FPartTabs);
    connect(FPartTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != FActivePart)
            SetActivePart(index);
    });
    FPage = new QSplitter(Qt::Vertical, right);
    FPage->setObjectName(u"Page"_s);
    FPage->setChildrenCollapsible(false);
    rightLayout->addWidget(FPage, 1);
    FDiagram = new TQBDiagram(this, FPage);
    FScene = new QGraphicsScene(this);
    FDiagram->View()->setScene(FScene);
    FGrid = new QTableWidget(0, ColumnCount + 1, FPage);
    FGrid->setObjectName(u"ColumnsGrid"_s);
    FGrid->setItemDelegate(new TChoiceDelegate(FGrid));
    FGrid->verticalHeader()->setVisible(false);
    FGrid->setContextMenuPolicy(Qt::DefaultContextMenu);
    QStringList headers {QString()};
    for (int i = 0; i < ColumnCount; ++i)
        headers << ColumnHeader(i);
    FGrid->setHorizontalHeaderLabels(headers);
    FGrid->setColumnWidth(gcRow, 16);
    // Starts the stored widths from the grid's own, so that ApplyColumnWidths has sensible values
    // even when no widths were set before it is called.
    for (int i = 0; i < ColumnCount; ++i)
        FColumnWidths[size_t(i)] = FGrid->columnWidth(i + 1);
    FGrid->installEventFilter(this);
    connect(FGrid, &QTableWidget::cellChanged, this, &TQueryBuilderBase::GridItemChanged);
    auto* limits = new QWidget(right);
    limits->setObjectName(u"LimitPanel"_s);
    auto* limitLayout = new QHBoxLayout(limits);
    limitLayout->setContentsMargins(0, 4, 0, 0);
    // Builds a caption with its edit and returns the edit. Both edits report to LimitEdited, which
    // reads the two together, so neither value can overwrite the other with an old text.
    auto addEdit = [&](const QString& caption, const QString& name) {
        auto* label = new QLabel(caption, limits);
        auto* edit = new QLineEdit(limits);
        edit->setObjectName(name);
        edit->setMaximumWidth(120);
        label->setBuddy(edit);
        limitLayout->addWidget(label);
        limitLayout->addWidget(edit);
        connect(edit, &QLineEdit::editingFinished, this, &TQueryBuilderBase::LimitEdited);
        return edit;
    };
    FLimitEdit = addEdit(LoadResString(u"Limit:"_s), u"LimitEdit"_s);
    limitLayout->addSpacing(8);
    FOffsetEdit = addEdit(LoadResString(u"Offset:"_s), u"OffsetEdit"_s);
    limitLayout->addStretch(1);
    rightLayout->addWidget(limits);
    FTreeSplitter->setStretchFactor(1, 1);
    // the tree narrow, the page the rest, until the user's widths are restored
    FTreeSplitter->setSizes({200, 800});
    FTreePanel->setMinimumWidth(120);
    FPage->setStretchFactor(0, 1);
    SetSplitterHeight(6);
    SetTreeSplitterWidth(6);
    FTableFont = font();
    // Has to follow the making of the scene and the grid, since ApplyColors works on both, and the
    // setting of FTableFont, which the scene rebuild measures with.
    SetColors({QColor(192, 192, 192), palette().button().color(), palette().base().color(), palette().button().color(),
               palette().button().color(), QColor(), palette().text().color(), QColor(192, 192, 192),
               palette().text().color()});

    // Connected last, when the widgets that the handlers touch exist. The two trees are then
    // filled once by hand.
    FContainer.OnChanged = [this] { RebuildTree(); };
    connect(FQuery, &TQBQuery::Changed, this, &TQueryBuilderBase::QueryChanged);
    RebuildTree();
    RebuildStructure();
}

// The child widgets and FQuery are destroyed by the base class, after this class's own members are
// gone. A signal sent during that time would run a handler on a half-destroyed builder, so the
// connections are cut first.
TQueryBuilderBase::~TQueryBuilderBase()
{
    FContainer.OnChanged = nullptr;
    FContainer.OnObjectAdded = nullptr;
    disconnect(FQuery, nullptr, this, nullptr);
    disconnect(FGrid, nullptr, this, nullptr);
    disconnect(FQueryTabs, nullptr, this, nullptr);
    disconnect(FPartTabs, nullptr, this, nullptr);
    disconnect(FLimitEdit, nullptr, this, nullptr);
    disconnect(FOffsetEdit, nullptr, this, nullptr);
}

// The rest of this code reads the provider from FContext. Cached columns and keys are kept here;
// RefreshMetadata or ClearMetadataTree drops them.
void TQueryBuilderBase::SetMetadataProvider(TQBBaseMetadataProvider* Value)
{
    FMetadataProviderRef = Value;
    FContext.MetadataProvider = Value;
}

// RebuildGrid takes the quote characters from this provider, so the expressions on show change
// with the next fill of the grid.
void TQueryBuilderBase::SetSyntaxProvider(TQBSyntaxProvider* Value)
{
    FSyntaxProviderRef = Value;
    FContext.SyntaxProvider = Value;
}

// Index runs from 0 to ColumnCount - 1 and is not checked. It does not count the row marker:
// header 3, "Alias", stands over grid column 4.
QString TQueryBuilderBase::ColumnHeader(int Index)
{
    static const char* const headers[ColumnCount] = {"Output", "Expression", "Aggregate", "Alias", "Sort Type",
                                                     "Sort Order", "Grouping", "Group By", "Criteria for", "Criteria"};
    return LoadResString(QString::fromLatin1(headers[Index]));
}

void TQueryBuilderBase::SetSplitterHeight(int Value)
{
    FPage->setHandleWidth(Value);
}

void TQueryBuilderBase::SetTreeSplitterWidth(int Value)
{
    FTreeSplitter->setHandleWidth(Value);
}

int TQueryBuilderBase::TreeWidth() const
{
    return FTreePanel->width();
}

// Before the first layout the splitter's sizes can be zero, so the builder's own width serves as
// the lower bound of the total. With sizes 200 and 800 in a builder 1006 wide, a Value of 300 asks
// for 300 and 706, and the splitter fits the pair to its room.
void TQueryBuilderBase::SetTreeWidth(int Value)
{
    QList<int> sizes = FTreeSplitter->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), width());
    FTreeSplitter->setSizes({Value, std::max(1, total - Value)});
}

int TQueryBuilderBase::ColumnsPaneHeight() const
{
    return FGrid->height();
}

// Value goes to the grid at the bottom and the diagram gets the rest, but at least 1. The handle
// is taken off the height because the sizes do not include it.
void TQueryBuilderBase::SetColumnsPaneHeight(int Value)
{
    const QList<int> sizes = FPage->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), FPage->height() - FPage->handleWidth());
    FPage->setSizes({std::max(1, total - Value), Value});
}

void TQueryBuilderBase::ApplyColumnWidths()
{
    for (int i = 0; i < ColumnCount; ++i)
        FGrid->setColumnWidth(i + 1, FColumnWidths[size_t(i)]);
}

// Names 0, 1 and 4 label the tables, views and system groups in RebuildTree; the list is filled up
// with empty names to reach index 4.
void TQueryBuilderBase::SetTreeNodeNames(const QStringList& Value)
{
    FNodeNames = Value;
    while (FNodeNames.size() < 5)
        FNodeNames << QString();
    RebuildTree();
}

void TQueryBuilderBase::SetStructureNodeNames(const QStringList& Value)
{
    FStructureNames = Value;
    RebuildStructure();
}

void TQueryBuilderBase::SetGridFont(const QFont& Value)
{
    FGrid->setFont(Value);
    FGrid->horizontalHeader()->setFont(Value);
}

void TQueryBuilderBase::SetTreeFont(const QFont& Value)
{
    FMetadataTree->setFont(Value);
    FStructureTree->setFont(Value);
}

// The cached text widths belong to the old font and must go before the scene is rebuilt, or the
// boxes would keep their old widths around the new text.
void TQueryBuilderBase::SetTableFont(const QFont& Value)
{
    FTableFont = Value;
    FPlainWidths.clear();
    FBoldWidths.clear();
    RebuildScene();
}

void TQueryBuilderBase::SetColors(const TColors& Value)
{
    FColors = Value;
    ApplyColors();
}

void TQueryBuilderBase::ApplyColors()
{
    FScene->setBackgroundBrush(FColors.Background);
    QPalette p = FGrid->palette();
    p.setColor(QPalette::Base, FColors.Grid);
    p.setColor(QPalette::Text, FColors.GridText);
    if (FColors.AlternateRow.isValid())
        p.setColor(QPalette::AlternateBase, FColors.AlternateRow);
    FGrid->setAlternatingRowColors(FColors.AlternateRow.isValid());
    FGrid->setPalette(p);
    // the style sheet that draws the grid lines would take the palette's place, so it carries the colours too
    QString sheet = u"QTableView { gridline-color: %1; background-color: %2; color: %3; }"_s.arg(
        FColors.GridLine.name(), FColors.Grid.name(), FColors.GridText.name());
    if (FColors.AlternateRow.isValid())
        sheet += u" QTableView { alternate-background-color: %1; }"_s.arg(FColors.AlternateRow.name());
    FGrid->setStyleSheet(sheet);
    // The link pens and dot brushes are fixed when their items are made, so new colours need new
    // items.
    RebuildScene();
}

// Does not redraw anything; the grid takes the new setting at its next fill.
void TQueryBuilderBase::SetObjectPrefixSkipping(TQBObjectPrefixSkipping Value)
{
    FPrefixSkipping = Value;
}

// ---- the query

const TQueryModel& TQueryBuilderBase::ActiveQueryModel() const
{
    // A path that no longer leads to a query falls back to the main one. The reference points into
    // FQuery's model, so it must not be used after an edit.
    const TQueryModel* query = QueryAt(FQuery->Model(), FActivePath);
    return query ? *query : FQuery->Model();
}

const TQBPart& TQueryBuilderBase::ActivePartModel() const
{
    const auto& parts = ActiveQueryModel().Parts;
    // Relies on the query having at least one part, since the upper bound is the part count less
    // one. The result is again a reference into the model.
    return parts[std::clamp(FActivePart, 0, int(parts.size()) - 1)];
}

// A number out of range goes to the nearest part: with three parts, 7 becomes 2. The views are
// rebuilt by the same method that follows an edit.
void TQueryBuilderBase::SetActivePart(int Value)
{
    FActivePart = std::clamp(Value, 0, int(ActiveQueryModel().Parts.size()) - 1);
    QueryChanged();
}

// An unknown path opens the main query. The part returns to 0 because a part number means nothing
// in another query.
void TQueryBuilderBase::SetActiveSubQuery(const TQBSubQueryPath& Value)
{
    FActivePath = QueryAt(FQuery->Model(), Value) ? Value : TQBSubQueryPath();
    FActivePart = 0;
    QueryChanged();
}

void TQueryBuilderBase::OpenSubQuery(int Source)
{
    const TQBSource* s = ActivePartModel().FindSource(Source);
    if (!s || !s->SubModel)
        return;
    TQBSubQueryPath path = FActivePath;
    // A step of the path is the part's index with the source's id. Opening source 3 from part 0 of
    // the main query gives the one step {0, 3}; a sub-query inside it adds a second step.
    path.append({std::clamp(FActivePart, 0, int(ActiveQueryModel().Parts.size()) - 1), Source});
    SetActiveSubQuery(path);
}

void TQueryBuilderBase::AddSubQuery()
{
    const TQBPart& part = ActivePartModel();
    int n = 1;
    // A source goes by its alias or, without one, by its name, so both cases block a candidate.
    // With "subquery1" in use the new box becomes "subquery2".
    auto taken = [&](const QString& alias) {
        for (const TQBSource& s : part.Sources)
            if (SameIdentifier(s.Alias, alias) || (s.Alias.isEmpty() && SameIdentifier(s.Name, alias)))
                return true;
        return false;
    };
    while (taken(u"subquery"_s + QString::number(n)))
        ++n;
    // Places the new box 40 to the right of the rightmost one, or at 20 when the part has no
    // boxes.
    int right = 20;
    for (const TQBSource& s : part.Sources)
        right = std::max(right, int(BoxRect(s.Id).right()) + 40);
    int id = 0;
    EditPart([&](TQBPart& p) {
        TQBSource source;
        // The id is taken inside the edit, from the part that is being changed, and carried out
        // through id for the call below. If the edit finds no part, id stays 0.
        source.Id = id = p.NextSourceId();
        source.Alias = u"subquery"_s + QString::number(n);
        // The empty model is needed at once, because OpenSubQuery refuses a source without one.
        source.SubModel = TQBSubModel(TQueryModel());
        source.Position = QPoint(right, 20);
        p.Sources.append(source);
    });
    OpenSubQuery(id);
}

void TQueryBuilderBase::SetLimit(const QString& Limit, const QString& Offset)
{
    EditQuery(FActivePath, [&](TQueryModel& q) {
        q.Limit = Limit.trimmed();
        q.Offset = Offset.trimmed();
    });
}

void TQueryBuilderBase::LimitEdited()
{
    // The signal also comes when a field is merely left, so the modified flags tell whether the
    // user typed something.
    if (!FLimitEdit->isModified() && !FOffsetEdit->isModified())
        return;
    const QString limit = FLimitEdit->text(), offset = FOffsetEdit->text();
    // Cleared before SetLimit, because QueryChanged leaves a field alone while its flag is set and
    // would not bring in the model's trimmed text.
    FLimitEdit->setModified(false);
    FOffsetEdit->setModified(false);
    const TQueryModel& q = ActiveQueryModel();
    if (q.Limit != limit.trimmed() || q.Offset != offset.trimmed())
        SetLimit(limit, offset);
}

// The way by which the builder's own edits reach the model. The path is looked up afresh in the
// model being edited, and a path that leads nowhere changes nothing. The columns of the enclosing
// sub-query boxes are brought up to date inside the same edit.
void TQueryBuilderBase::EditQuery(const TQBSubQueryPath& Path, const std::function<void(TQueryModel&)>& Change)
{
    FQuery->Edit([&](TQueryModel& m) {
        TQueryModel* query = QueryAt(m, Path);
        if (!query)
            return;
        Change(*query);
        RefreshSubQueryColumns(m, Path);
    });
}

void TQueryBuilderBase::EditPart(const std::function<void(TQBPart&)>& Change)
{
    // Uses the same clamp as ActivePartModel, so the part that is edited is the part on show.
    const int index = std::clamp(FActivePart, 0, int(ActiveQueryModel().Parts.size()) - 1);
    EditQuery(FActivePath, [&](TQueryModel& q) {
        if (index < q.Parts.size())
            Change(q.Parts[index]);
    });
}

void TQueryBuilderBase::RefreshSubQueryColumns(TQueryModel& Model, const TQBSubQueryPath& Path) const
{
    // innermost first: what a sub-query offers is what the one around it sees
    for (qsizetype depth = Path.size(); depth > 0; --depth) {
        // A path of two steps is handled at depth 2, the inner box, and then at depth 1, the box
        // around it. The main query has no box, so depth 0 is left out.
        TQBSource* source = SubQuerySourceAt(Model, Path.mid(0, depth));
        if (!source)
            continue;
        try {
            source->Columns = SourceColumns(*source);
        } catch (...) {
            // a sub-query that does not prepare yet keeps the columns it had
        }
    }
}

void TQueryBuilderBase::Clear()
{
    // The path and part are reset before the model is replaced, so that a rebuild set off by
    // SetModel starts from the main query. SetSQL and SetLayoutText keep the same order.
    FActivePath.clear();
    FActivePart = 0;
    FSQL.clear();
    FKeyCache.clear();
    FQuery->SetModel(TQueryModel());
}

// Gives positions to the boxes of each part and then goes down into the sub-queries. FArranger,
// when set, takes the place of the layout in rows. The columns must be known by now, since box
// sizes depend on them.
void TQueryBuilderBase::ArrangeSources(TQueryModel& Model) const
{
    for (TQBPart& part : Model.Parts) {
        if (FArranger)
            FArranger(part);
        else
            ArrangeInRows(part);
        for (TQBSource& s : part.Sources)
            if (s.SubModel)
                ArrangeSources(*s.SubModel);
    }
}

void TQueryBuilderBase::ArrangeInRows(TQBPart& Part) const
{
    int x = 20, y = 20, tallest = 0, n = 0;
    for (TQBSource& s : Part.Sources) {
        s.Position = QPoint(x, y);
        const QSize size = BoxSize(s);
        tallest = std::max(tallest, size.height());
        x += size.width() + 60;
        // Four boxes make a row, with 60 between them. Boxes 120 wide stand at x = 20, 200, 380
        // and 560. The fifth returns to 20 and, if the tallest so far was 100 high, goes down to y
        // = 20 + 100 + 40 = 160.
        if (++n % 4 == 0) {
            x = 20;
            y += tallest + 40;
            tallest = 0;
        }
    }
}

void TQueryBuilderBase::SetSQL(const QString& Value)
{
    if (Value.trimmed().isEmpty()) {
        Clear();
        return;
    }
    // The text is read into a local model first. If reading throws, the current query, its path
    // and FSQL are still untouched.
    TQueryModel model = ReadQuerySQL(Value, [this](const TQBSource& s) { return SourceColumns(s); }, FJoinsFromWhere);
    ArrangeSources(model);
    FActivePath.clear();
    FActivePart = 0;
    FSQL = Value;
    FQuery->SetModel(model);
}

QString TQueryBuilderBase::LayoutText() const
{
    return FQuery->Model().IsEmpty() ? QString() : QueryModelToXml(FQuery->Model());
}

void TQueryBuilderBase::SetLayoutText(const QString& Value)
{
    // Read before the path is reset, so a text that fails to load leaves the present page as it
    // is.
    const TQueryModel model = QueryModelFromXml(Value);
    FActivePath.clear();
    FActivePart = 0;
    FQuery->SetModel(model);
}

QStringList TQueryBuilderBase::SourceColumns(const TQBSource& Source) const
{
    TQBBaseMetadataProvider* provider = FContext.MetadataProvider;
    // This empty answer is not cached, so the columns are read properly once a provider is
    // connected.
    if (!provider || !provider->Connected())
        return {};
    // kept until the metadata is refreshed, which a schema change brings
    if (Source.IsSubQuery()) {
        const QString sql = SubQuerySQL(Source, TQBWriteOptions());
        if (sql.isEmpty())
            return {};
        // The leading mark keeps the SQL of sub-queries apart from the table keys, which share the
        // same cache. A changed sub-query gives a new SQL text and so a new entry.
        const QString key = u'\x2' + sql;
        auto it = FColumnCache.find(key);
        if (it == FColumnCache.end())
            it = FColumnCache.emplace(key, provider->ReadQueryColumns(sql)).first;
        return it->second;
    }
    // Lower case makes "Orders" and "ORDERS" share one entry, and the separator keeps database and
    // name from running together. If the provider throws, nothing is stored and the next call asks
    // again.
    const QString key = Source.Database.toLower() + u'\x1' + Source.Name.toLower();
    auto it = FColumnCache.find(key);
    if (it == FColumnCache.end())
        it = FColumnCache.emplace(key, provider->ReadColumns(Source.Database, Source.Name)).first;
    return it->second;
}

QList<TQBForeignKey> TQueryBuilderBase::ForeignKeys(const QString& Database, const QString& Name)
{
    const QString key = Database.toLower() + u'\x1' + Name.toLower();
    auto it = FKeyCache.find(key);
    if (it != FKeyCache.end())
        return it->second;
    QList<TQBForeignKey> keys;
    if (FContext.MetadataProvider && FContext.MetadataProvider->Connected())
        keys = FContext.MetadataProvider->ReadForeignKeys(Database, Name);
    // An empty list is stored too, so a table without keys is asked about once. The entry stays
    // until Clear, ClearMetadataTree or RefreshMetadata empties the cache.
    FKeyCache[key] = keys;
    return keys;
}

// Adds a table or view with links for the foreign keys between it and the tables already in the
// part. Columns and keys are read before the edit starts, so a provider that throws leaves the
// query unchanged; the drop and double-click handlers catch that exception.
void TQueryBuilderBase::AddObject(const QString& Database, const QString& Name, QPoint Position)
{
    TQBSource source;
    // The database "main" is stored as an empty name, so that the comparisons below see both
    // spellings as the same database.
    source.Database = SameIdentifier(Database, u"main"_s) ? QString() : UnquoteIdentifier(Database);
    source.Name = UnquoteIdentifier(Name);
    for (const TQBMetadataObject& o : FContainer.Objects())
        if (SameIdentifier(o.Name, Name) && SameIdentifier(o.Database, Database))
            source.IsView = o.Kind == qokView;
    source.Columns = SourceColumns(source);
    const TQBPart& part = ActivePartModel();
    int same = 0;
    for (const TQBSource& s : part.Sources)
        if (SameIdentifier(s.Name, source.Name) && SameIdentifier(s.Database, source.Database))
            ++same;
    // A table used twice needs its own alias: the second "orders" becomes "orders2" and the third
    // "orders3".
    if (same > 0)
        source.Alias = source.Name + QString::number(same + 1);
    // A negative x stands for no given place: the box then goes 40 to the right of the rightmost
    // one.
    if (Position.x() < 0) {
        int right = 20;
        for (const TQBSource& s : part.Sources)
            right = std::max(right, int(BoxRect(s.Id).right()) + 40);
        Position = QPoint(right, 20);
    }
    source.Position = Position;
    // links from the keys of the new table, and from the tables already there into it
    const QList<TQBForeignKey> ownKeys = ForeignKeys(source.Database, source.Name);
    QList<std::tuple<int, QList<TQBForeignKey>>> others;
    for (const TQBSource& s : part.Sources)
        if (!s.IsSubQuery())
            others.append({s.Id, ForeignKeys(s.Database, s.Name)});
    EditPart([&](TQBPart& p) {
        source.Id = p.NextSourceId();
        // The parent's column goes on the left and the child's on the right. With customers in the
        // part, adding orders whose customer_id refers to customers.id links customers.id to
        // orders.customer_id. The second loop covers the opposite case, where the new table is the
        // parent. Keys without a parent column are passed over.
        for (const TQBSource& s : p.Sources) {
            if (s.IsSubQuery())
                continue;
            for (const TQBForeignKey& k : ownKeys)
                if (SameIdentifier(k.ParentTable, s.Name) && !k.ParentColumn.isEmpty())
                    p.Links.append({s.Id, k.ParentColumn, source.Id, k.ChildColumn, qjkInner});
            for (const auto& [id, keys] : others)
                if (id == s.Id)
                    for (const TQBForeignKey& k : keys)
                        if (SameIdentifier(k.ParentTable, source.Name) && !k.ParentColumn.isEmpty())
                            p.Links.append({source.Id, k.ParentColumn, s.Id, k.ChildColumn, qjkInner});
        }
        // Appended after the loop, so the new table is not matched with itself and a key that
        // refers to its own table makes no link.
        p.Sources.append(source);
    });
}

void TQueryBuilderBase::AddLink(int LeftSource, const QString& LeftColumn, int RightSource, const QString& RightColumn)
{
    EditPart([&](TQBPart& p) { p.Links.append({LeftSource, LeftColumn, RightSource, RightColumn, qjkInner}); });
}

// A row ticks the column only when it outputs the bare column. One that outputs an aggregate of
// it, such as a sum, leaves the box unticked.
bool TQueryBuilderBase::IsColumnChecked(int Source, const QString& Column) const
{
    for (const TQBRow& r : ActivePartModel().Rows)
        if (r.Output && r.Source == Source && r.Aggregate.isEmpty() && SameIdentifier(r.Column, Column))
            return true;
    return false;
}

void TQueryBuilderBase::SetColumnChecked(int Source, const QString& Column, bool Checked)
{
    EditPart([&](TQBPart& p) {
        QList<TQBRow>& rows = p.Rows;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            TQBRow& r = rows[i];
            if (r.Source != Source || !r.Aggregate.isEmpty() || !SameIdentifier(r.Column, Column))
                continue;
            if (Checked) {
                // A row that was kept for its sorting, grouping or criteria is switched on again,
                // which avoids a second row for the same column.
                r.Output = true;
                return;
            }
            // When unticking, rows that are already off are passed over, so the search goes on to
            // the row that makes the box look ticked.
            if (!r.Output)
                continue;
            // A row that still sorts, groups or filters stays in the query without being output; a
            // row with none of these has no further use. After removeAt the reference r is
            // invalid, so the method must return without touching it.
            if (r.SortType == qstNone && !r.Grouping && r.Criteria.isEmpty())
                rows.removeAt(i);
            else
                r.Output = false;
            return;
        }
        // Reached when no plain row for the column was found.
        if (Checked) {
            TQBRow r;
            r.Source = Source;
            r.Column = Column;
            rows.append(r);
        }
    });
}

void TQueryBuilderBase::MoveSource(int Source, QPoint Position)
{
    EditPart([&](TQBPart& p) {
        if (TQBSource* s = p.FindSource(Source))
            s->Position = Position;
    });
}

// Links and rows refer to the source by id, so they leave together with it. Free expression rows
// carry source 0 and stay.
void TQueryBuilderBase::RemoveSource(int Source)
{
    EditPart([&](TQBPart& p) {
        p.Sources.removeIf([&](const TQBSource& s) { return s.Id == Source; });
        p.Links.removeIf([&](const TQBLink& l) { return l.LeftSource == Source || l.RightSource == Source; });
        p.Rows.removeIf([&](const TQBRow& r) { return r.Source == Source; });
    });
}

void TQueryBuilderBase::SetLinkKind(int Link, TQBJoinKind Kind)
{
    EditPart([&](TQBPart& p) {
        // The index was taken when the menu was built, so it is tested again against the links as
        // they are now.
        if (Link >= 0 && Link < p.Links.size())
            p.Links[Link].Kind = Kind;
    });
}

void TQueryBuilderBase::RemoveLink(int Link)
{
    EditPart([&](TQBPart& p) {
        if (Link >= 0 && Link < p.Links.size())
            p.Links.removeAt(Link);
    });
}

// Brings the views in line with the model. The order matters: path and part are made valid first,
// because the rebuild methods below read the active part through them.
void TQueryBuilderBase::QueryChanged()
{
    // a removed sub-query takes its page with it
    if (!QueryAt(FQuery->Model(), FActivePath)) {
        FActivePath.clear();
        FActivePart = 0;
    }
    const auto& parts = ActiveQueryModel().Parts;
    FActivePart = std::clamp(FActivePart, 0, int(parts.size()) - 1);
    RebuildTabs();
    // what the user is typing stays until it is taken
    const TQueryModel& query = ActiveQueryModel();
    // The text is set only when it differs, since setText would move the cursor.
    if (!FLimitEdit->isModified() && FLimitEdit->text() != query.Limit)
        FLimitEdit->setText(query.Limit);
    if (!FOffsetEdit->isModified() && FOffsetEdit->text() != query.Offset)
        FOffsetEdit->setText(query.Offset);
    RebuildScene();
    RebuildGrid();
    RebuildStructure();
}

void TQueryBuilderBase::RebuildTabs()
{
    const TQueryModel& root = FQuery->Model();
    // The tabs follow the order of this list, and the tab handler uses it to turn an index back
    // into a path, so list and captions have to be made together.
    FSubQueryPaths = SubQueryPaths(root);
    QStringList captions {LoadResString(u"Main query"_s)};
    int current = 0;
    for (qsizetype i = 0; i < FSubQueryPaths.size(); ++i) {
        // The caption names the way down: a sub-query "b" inside a sub-query "a" reads "a > b".
        QStringList aliases;
        for (qsizetype depth = 1; depth <= FSubQueryPaths[i].size(); ++depth)
            if (const TQBSource* s = SubQuerySourceAt(root, FSubQueryPaths[i].mid(0, depth)))
                aliases << s->Alias;
        captions << aliases.join(u" > "_s);
        if (FSubQueryPaths[i] == FActivePath)
            current = int(i) + 1;
    }
    auto fill = [](QTabBar* tabs, const QStringList& texts, int index) {
        // Without the blocker, adding tabs or setting the current one would call the tab handlers,
        // which lead back here through QueryChanged.
        const QSignalBlocker block(tabs);
        while (tabs->count() > texts.size())
            tabs->removeTab(tabs->count() - 1);
        for (int i = 0; i < texts.size(); ++i) {
            if (i < tabs->count())
                tabs->setTabText(i, texts[i]);
            else
                tabs->addTab(texts[i]);
        }
        tabs->setCurrentIndex(index);
        // A single tab offers no choice, so the bar is hidden until there is a second query or
        // part.
        tabs->setVisible(texts.size() > 1);
    };
    fill(FQueryTabs, captions, current);
    const auto& parts = ActiveQueryModel().Parts;
    QStringList partTexts;
    for (int i = 0; i < parts.size(); ++i)
        partTexts << (i == 0 ? LoadResString(FActivePath.isEmpty() ? u"Main query"_s : u"Sub-query"_s) : parts[i].Operator);
    fill(FPartTabs, partTexts, FActivePart);
}

// ---- geometry

int TQueryBuilderBase::RowHeight() const
{
    // Painting, box sizes, link ends and hit tests all build on this one height and must agree on
    // it.
    return QFontMetrics(FTableFont).height() + 4;
}

int TQueryBuilderBase::RowHeightPublic() const
{
    return RowHeight();
}

QSize TQueryBuilderBase::BoxSize(const TQBSource& Source) const
{
    // The two extra rows are the title and "*". Five columns at a row height of 20 make a box 140
    // high.
    return QSize(BoxWidth(Source), RowHeight() * int(Source.Columns.size() + 2));
}

int TQueryBuilderBase::TextWidth(const QString& Text, bool Bold) const
{
    // Shaping a text costs more than everything else a box needs; tables
    // share their column names, and every paint and hit test asks again.
    QHash<QString, int>& cache = Bold ? FBoldWidths : FPlainWidths;
    auto it = cache.constFind(Text);
    if (it != cache.constEnd())
        return *it;
    QFont font = FTableFont;
    font.setBold(Bold);
    const int width = QFontMetrics(font).horizontalAdvance(Text);
    cache.insert(Text, width);
    return width;
}

int TQueryBuilderBase::BoxWidth(const TQBSource& Source) const
{
    int width = TextWidth(BoxTitle(Source), true) + 2 * kBoxPadding;
    width = std::max(width, TextWidth(FAllColumnsCaption, false) + kCheckSize + 3 * kBoxPadding);
    for (const QString& c : Source.Columns)
        width = std::max(width, TextWidth(c, false) + kCheckSize + 3 * kBoxPadding);
    // No box is narrower than 120. For a widest column text of 150 the result is 150 + 11 + 12 + 2
    // = 175.
    return std::max(width + 2, 120);
}

QRectF TQueryBuilderBase::BoxRect(int Source) const
{
    const TQBSource* s = ActivePartModel().FindSource(Source);
    // An id that is not in the active part gives a null rectangle, which RebuildScene uses to
    // leave out a link whose end is missing.
    if (!s)
        return QRectF();
    return QRectF(s->Position, QSizeF(BoxSize(*s)));
}

QRectF TQueryBuilderBase::ColumnRect(int Source, const QString& Column) const
{
    const TQBSource* s = ActivePartModel().FindSource(Source);
    if (!s)
        return QRectF();
    const QRectF box = BoxRect(Source);
    // Row 0 is the title, row 1 is "*" and the first column is row 2. A column that the source
    // does not list falls back to the title row, so its link still has a place to end.
    int row = 1;
    if (Column != u"*"_s) {
        const qsizetype i = s->Columns.indexOf(Column);
        row = i < 0 ? 0 : int(i) + 2;
    }
    return QRectF(box.left(), box.top() + RowHeight() * row, box.width(), RowHeight());
}

int TQueryBuilderBase::SourceAt(QPointF ScenePos, QString* Column, bool* OnCheckBox) const
{
    const TQBPart& part = ActivePartModel();
    // Runs backwards because boxes share one z value and later ones are drawn on top: where two
    // overlap, the visible one is hit.
    for (qsizetype i = part.Sources.size() - 1; i >= 0; --i) {
        const TQBSource& s = part.Sources[i];
        const QRectF box = BoxRect(s.Id);
        if (!box.contains(ScenePos))
            continue;
        // At a row height of 20, a point 45 below the top is in row 2, the first real column.
        const int row = int((ScenePos.y() - box.top()) / RowHeight());
        if (Column)
            *Column = row == 0 ? QString() : row == 1 ? u"*"_s : s.Columns.value(row - 2);
        // The sensitive strip reaches from the box's left edge to 11 + 8 = 19, a little beyond the
        // drawn square on both sides. The title row has no check box.
        if (OnCheckBox)
            *OnCheckBox = row > 0 && ScenePos.x() - box.left() <= kCheckSize + 2 * kBoxPadding;
        return s.Id;
    }
    return 0;
}

namespace {

// From the right edge of the left box's row to the left edge of the right box's row, or the other way round.
QPainterPath LinkPath(const QRectF& a, const QRectF& b)
{
    // The box whose centre is further left is left from its right edge, so the line runs between
    // the boxes. The short level piece at each end points away from its box: from an edge at 140
    // to one at 200 the line passes 152 and 188.
    const bool aLeft = a.center().x() <= b.center().x();
    const QPointF p1(aLeft ? a.right() : a.left(), a.center().y());
    const QPointF p2(aLeft ? b.left() : b.right(), b.center().y());
    const qreal stub = aLeft ? 12 : -12;
    QPainterPath path(p1);
    path.lineTo(p1 + QPointF(stub, 0));
    path.lineTo(p2 - QPointF(stub, 0));
    path.lineTo(p2);
    return path;
}

} // namespace

int TQueryBuilderBase::LinkAt(QPointF ScenePos) const
{
    const TQBPart& part = ActivePartModel();
    QPainterPathStroker stroker;
    // A stroke 8 wide accepts clicks up to 4 away from the thin line. Where links cross, the one
    // with the lower index is found.
    stroker.setWidth(8);
    for (int i = 0; i < part.Links.size(); ++i) {
        const TQBLink& l = part.Links[i];
        const QPainterPath path = LinkPath(ColumnRect(l.LeftSource, l.LeftColumn), ColumnRect(l.RightSource, l.RightColumn));
        if (stroker.createStroke(path).contains(ScenePos))
            return i;
    }
    return -1;
}

void TQueryBuilderBase::RebuildScene()
{
    // Deletes the items along with their removal, so no pointer to a scene item may be kept across
    // a rebuild.
    FScene->clear();
    const TQBPart& part = ActivePartModel();
    // The scene is at least 400 by 300 and grows with the boxes, leaving 40 beyond their right and
    // lower edges. A box of 120 by 100 at (500,400) makes it reach to (660,540).
    QRectF bounds(0, 0, 400, 300);
    for (const TQBLink& l : part.Links) {
        const QRectF a = ColumnRect(l.LeftSource, l.LeftColumn), b = ColumnRect(l.RightSource, l.RightColumn);
        if (a.isNull() || b.isNull())
            continue;
        auto* line = FScene->addPath(LinkPath(a, b), QPen(FColors.Link, l.Kind == qjkInner ? 1.5 : 1.5,
                                                          l.Kind == qjkCross ? Qt::DotLine : Qt::SolidLine));
        line->setZValue(2);
        // the kept side of an outer join carries a dot
        const bool keepLeft = l.Kind == qjkLeft || l.Kind == qjkFull;
        const bool keepRight = l.Kind == qjkRight || l.Kind == qjkFull;
        const QPainterPath path = line->path();
        // The path starts at the link's left source, whichever box stands further left on screen,
        // so 0 is the left side of the join and 1 the right side. A full join gets both dots.
        for (auto [keep, point] : {std::pair(keepLeft, path.pointAtPercent(0)), std::pair(keepRight, path.pointAtPercent(1))})
            if (keep)
                FScene->addEllipse(QRectF(point - QPointF(3.5, 3.5), QSizeF(7, 7)), QPen(FColors.Link), QBrush(FColors.Link))
                    ->setZValue(3);
    }
    for (const TQBSource& s : part.Sources) {
        auto* item = new TQBBoxItem(this, s.Id);
        item->setPos(s.Position);
        item->setZValue(1);
        FScene->addItem(item);
        bounds = bounds.united(BoxRect(s.Id).adjusted(0, 0, 40, 40));
    }
    FScene->setSceneRect(bounds.united(QRectF(QPointF(0, 0), bounds.bottomRight())));
}

void TQueryBuilderBase::RebuildGrid()
{
    // While this is set, GridItemChanged returns at once, so filling the grid is not taken for
    // typing by the user.
    FFillingGrid = true;
    // one repaint and no change notices for the items the grid is filled with
    const QSignalBlocker block(FGrid);
    FGrid->setUpdatesEnabled(false);
    const TQBPart& part = ActivePartModel();
    TQBWriteOptions options;
    if (FContext.SyntaxProvider) {
        options.QuoteBegin = FContext.SyntaxProvider->GetQuoteBegin();
        options.QuoteEnd = FContext.SyntaxProvider->GetQuoteEnd();
    }
    options.ShowDefaultDatabase = FPrefixSkipping == opsSkipNone;
    // Comes before the model's signals are blocked below, because the view has to hear about added
    // and removed rows.
    FGrid->setRowCount(int(part.Rows.size()) + 1);
    // The view reads the items when it paints: a change notice per item,
    // which cost more than the items, is replaced by one repaint below.
    const QSignalBlocker blockModel(FGrid->model());
    // setItem deletes the item that was in the cell, which is why GridItemChanged must not edit
    // the model while it still uses one.
    auto set = [this](int row, int column, const QString& text, bool editable = true) {
        auto* item = new QTableWidgetItem(text);
        if (!editable)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        FGrid->setItem(row, column, item);
    };
    // Not editable, so that a double-click on a check cell opens no text editor.
    auto check = [this](int row, int column, bool checked) {
        auto* item = new QTableWidgetItem;
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        FGrid->setItem(row, column, item);
    };
    for (int i = 0; i < part.Rows.size(); ++i) {
        const TQBRow& r = part.Rows[i];
        set(i, gcRow, QString(), false);
        check(i, gcOutput, r.Output);
        set(i, gcExpression, QueryRowExpression(part, r, options));
        set(i, gcAggregate, r.Aggregate);
        set(i, gcAlias, r.Alias);
        set(i, gcSortType, SortTypeText(r.SortType));
        set(i, gcSortOrder, r.SortOrder > 0 ? QString::number(r.SortOrder) : QString());
        check(i, gcGrouping, r.Grouping);
        set(i, gcGroupBy, r.GroupOrder > 0 ? QString::number(r.GroupOrder) : QString());
        set(i, gcCriteriaFor, CriteriaForText(r.CriteriaFor));
        set(i, gcCriteria, r.Criteria);
    }
    // the empty last row takes a new expression
    const int last = int(part.Rows.size());
    // There is one grid column more than ColumnCount, hence <=. Just the expression cell can be
    // typed into; the others have no row in the model to write to yet.
    for (int c = 0; c <= ColumnCount; ++c)
        set(last, c, QString(), c == gcExpression);
    FGrid->setUpdatesEnabled(true);
    FGrid->viewport()->update();
    FFillingGrid = false;
}

void TQueryBuilderBase::AddFreeRow(const QString& Expression)
{
    EditPart([&](TQBPart& p) {
        TQBRow r;
        r.Expression = Expression;
        p.Rows.append(r);
    });
}

// Takes over a cell the user changed. The values are copied out now and the edit runs later from
// the event loop, through EditQuery and so into a rebuild of the grid.
void TQueryBuilderBase::GridItemChanged(int Row, int Column)
{
    if (FFillingGrid)
        return;
    const QTableWidgetItem* item = FGrid->item(Row, Column);
    if (!item)
        return;
    const QString text = item->text().trimmed();
    // Part and path are remembered because another page may be open by the time the queued edit
    // runs.
    const int index = FActivePart;
    const TQBSubQueryPath path = FActivePath;
    // The row after the last one of the model is the empty one: an expression typed there becomes
    // a new row, and an empty text is ignored.
    if (Row >= ActivePartModel().Rows.size()) {
        if (Column == gcExpression && !text.isEmpty())
            QMetaObject::invokeMethod(this, [this, text] { AddFreeRow(text); }, Qt::QueuedConnection);
        return;
    }
    const bool checked = item->checkState() == Qt::Checked;
    // the grid is rebuilt from the model: later, since the item is still in use here
    QMetaObject::invokeMethod(this, [this, path, index, Row, Column, text, checked] {
        EditQuery(path, [&](TQueryModel& m) {
            // The model may have changed while the edit was waiting, so part and row are tested
            // again.
            if (index >= m.Parts.size() || Row >= m.Parts[index].Rows.size())
                return;
            TQBPart& part = m.Parts[index];
            TQBRow& r = part.Rows[Row];
            switch (Column) {
            case gcOutput: r.Output = checked; break;
            case gcExpression: {
                TQBWriteOptions o;
                if (FContext.SyntaxProvider) {
                    o.QuoteBegin = FContext.SyntaxProvider->GetQuoteBegin();
                    o.QuoteEnd = FContext.SyntaxProvider->GetQuoteEnd();
                }
                o.ShowDefaultDatabase = FPrefixSkipping == opsSkipNone;
                // A cell for a plain column shows text made from its source and column. Opening
                // and closing the editor without a change must keep that tie; a different text
                // turns the row into a free expression with source 0. The options have to be those
                // of RebuildGrid, or an unchanged text would look different.
                if (text != QueryRowExpression(part, r, o)) {
                    r.Source = 0;
                    r.Column.clear();
                    r.Expression = text;
                }
                break;
            }
            case gcAggregate: r.Aggregate = text; break;
            case gcAlias: r.Alias = text; break;
            case gcSortType:
                r.SortType = text == SortTypeText(qstAscending) ? qstAscending
                    : text == SortTypeText(qstDescending)        ? qstDescending
                                                                 : qstNone;
                break;
            // An empty text, a word or a negative number becomes 0, which the grid shows as an
            // empty cell.
            case gcSortOrder: r.SortOrder = std::max(0, text.toInt()); break;
            case gcGrouping: r.Grouping = checked; break;
            case gcGroupBy: r.GroupOrder = std::max(0, text.toInt()); break;
            case gcCriteriaFor: r.CriteriaFor = text == CriteriaForText(qcfGroupValues) ? qcfGroupValues : qcfValues; break;
            case gcCriteria: r.Criteria = text; break;
            default: break;
            }
        });
    }, Qt::QueuedConnection);
}

void TQueryBuilderBase::RebuildStructure()
{
    // a hidden tree (as the program keeps it) is filled when it shows
    FStructureDirty = FStructureTree->isHidden();
    if (FStructureDirty)
        return;
    FStructureTree->clear();
    auto* unions = new QTreeWidgetItem(FStructureTree, {FStructureNames.value(0)});
    // Shows the parts of the main query, whichever sub-query is open in the diagram.
    const auto& parts = FQuery->Model().Parts;
    for (int i = 0; i < parts.size(); ++i) {
        auto* part = new QTreeWidgetItem(unions, {i == 0 ? LoadResString(u"Main query"_s) : parts[i].Operator});
        auto* fields = new QTreeWidgetItem(part, {FStructureNames.value(1)});
        for (const TQBRow& r : parts[i].Rows)
            if (r.Output)
                new QTreeWidgetItem(fields, {QueryRowExpression(parts[i], r, TQBWriteOptions())});
        auto* from = new QTreeWidgetItem(part, {FStructureNames.value(2)});
        for (const TQBSource& s : parts[i].Sources)
            new QTreeWidgetItem(from, {BoxTitle(s)});
    }
    FStructureTree->expandAll();
}

// ---- metadata

void TQueryBuilderBase::ClearMetadataTree()
{
    FContainer.Clear();
    FKeyCache.clear();
    FColumnCache.clear();
    RebuildTree();
}

void TQueryBuilderBase::RefreshMetadata()
{
    // The container's update bracket must be closed on both ways out, so the catch block ends it
    // before passing the exception on.
    FContainer.BeginUpdate();
    try {
        // The objects and both caches describe the same schema and are dropped together; otherwise
        // a changed table would keep its old columns.
        FContainer.Clear();
        FKeyCache.clear();
        FColumnCache.clear();
        if (FContext.SyntaxProvider && FContext.MetadataProvider) {
            if (FContainer.DefaultDatabaseName().isEmpty())
                FContainer.SetDefaultDatabaseName(FContext.SyntaxProvider->DefaultDatabaseName(&FContext));
            // Objects of the default database are loaded under an empty name, so the tree and the
            // stored sources need no prefix for them.
            for (const QString& db : FContext.SyntaxProvider->Databases(&FContext))
                FContext.SyntaxProvider->LoadDatabaseObjects(&FContext, &FContainer, TQBMetadataFilter(),
                                                              SameIdentifier(db, FContainer.DefaultDatabaseName()) ? QString() : db);
            FOuterJoins = false;
            if (FContext.MetadataProvider->Connected()) {
                const QStringList v = FContext.MetadataProvider->ReadValues(u"select sqlite_version()"_s).value(0).split(u'.');
                // SQLite has right and full outer joins from 3.39 on: "3.45.1" passes and "3.8.0"
                // does not, as the numbers are compared and not the texts. Without a connection
                // the answer stays false and the link menu leaves both kinds out.
                FOuterJoins = v.size() >= 2 && (v[0].toInt() > 3 || (v[0].toInt() == 3 && v[1].toInt() >= 39));
            }
        }
    } catch (...) {
        FContainer.EndUpdate();
        throw;
    }
    FContainer.EndUpdate();
}

void TQueryBuilderBase::RebuildTree()
{
    FMetadataTree->clear();
    QStringList databases;
    for (const TQBMetadataObject& o : FContainer.Objects())
        if (!databases.contains(o.Database, Qt::CaseInsensitive))
            databases << o.Database;
    for (const QString& db : std::as_const(databases)) {
        QTreeWidgetItem* parent = nullptr;
        // With a single database the groups stand at the top level; a node for the database
        // appears from the second one on.
        if (databases.size() > 1) {
            parent = new QTreeWidgetItem(FMetadataTree, {db.isEmpty() ? FContainer.DefaultDatabaseName() : db});
            parent->setExpanded(true);
        }
        auto node = [&](const QString& text) {
            auto* n = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(FMetadataTree, {text});
            return n;
        };
        // Procedures and Synonyms have nothing in SQLite: their nodes never show.
        QTreeWidgetItem* tables = node(FNodeNames.value(0));
        QTreeWidgetItem* views = node(FNodeNames.value(1));
        // When system objects are not shown this stays null, and the loop below skips the system
        // tables for that reason. Views are tested first, so a view goes under views even if it is
        // marked as a system object.
        QTreeWidgetItem* system = FShowSystemObjects ? node(FNodeNames.value(4)) : nullptr;
        for (const TQBMetadataObject& o : FContainer.Objects()) {
            if (o.Database.compare(db, Qt::CaseInsensitive) != 0)
                continue;
            QTreeWidgetItem* target = o.Kind == qokView ? views : o.System ? system : tables;
            if (!target)
                continue;
            auto* item = new QTreeWidgetItem(target, {UnquoteIdentifier(o.Name)});
            item->setData(0, Qt::UserRole, o.Database);
            item->setData(0, kTreeKindRole, o.Kind == qokView ? u"view"_s : u"table"_s);
        }
        for (QTreeWidgetItem* n : {tables, views, system})
            if (n) {
                // Done after the filling, when it is known which groups stayed empty.
                n->setHidden(n->childCount() == 0);
                n->setExpanded(true);
            }
    }
}

// ---- menus

QAction* TQueryBuilderBase::PopupMenuAddItem(QMenu* Menu, QMenu* Parent, const QString& Caption,
                                             const std::function<void()>& Handler, bool Default, bool Checked,
                                             bool Enabled, QObject* Data)
{
    QMenu* target = Parent ? Parent : Menu;
    QAction* action = target->addAction(Caption);
    // The builder is the context of the connection, so the handler is not called once the builder
    // is gone.
    if (Handler)
        connect(action, &QAction::triggered, this, [Handler] { Handler(); });
    if (Checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    action->setEnabled(Enabled);
    if (Default)
        target->setDefaultAction(action);
    if (Data)
        action->setData(QVariant::fromValue(Data));
    return action;
}

// Builds the menu for the place that was clicked: a link, a box or empty space in the diagram, or
// a row in the grid. The handlers copy the indexes and paths they need, since they run later.
// ShowMenu takes over the menu and sees to its deletion.
QMenu* TQueryBuilderBase::BuildMenuAt(QWidget* Pane, QWidget* Control, QPoint ViewportPos)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(u"QueryBuilderMenu"_s);
    if (Pane == FDiagram) {
        const QPointF pos = FDiagram->View()->mapToScene(ViewportPos);
        const int link = LinkAt(pos);
        // Links are drawn above boxes, so a link under the pointer wins over the box behind it.
        const int source = link < 0 ? SourceAt(pos) : 0;
        if (link >= 0) {
            const TQBJoinKind current = ActivePartModel().Links[link].Kind;
            QList<TQBJoinKind> kinds {qjkInner, qjkLeft};
            if (FOuterJoins)
                kinds << qjkRight << qjkFull;
            kinds << qjkCross;
            // Indexed by the value of TQBJoinKind, so the captions must keep the order of that
            // enum even though right and full joins may be missing from the menu.
            static const char* const captions[] = {"Inner Join", "Left Outer Join", "Right Outer Join",
                                                   "Full Outer Join", "Cross Join"};
            for (TQBJoinKind k : kinds)
                PopupMenuAddItem(menu, nullptr, LoadResString(QString::fromLatin1(captions[k])),
                                 [this, link, k] { SetLinkKind(link, k); }, false, k == current);
            menu->addSeparator();
            PopupMenuAddItem(menu, nullptr, LoadResString(u"Delete Link"_s), [this, link] { RemoveLink(link); });
        } else if (source) {
            if (const TQBSource* s = ActivePartModel().FindSource(source); s && s->SubModel)
                PopupMenuAddItem(menu, nullptr, LoadResString(u"Edit Sub-query"_s), [this, source] { OpenSubQuery(source); },
                                 true);
            PopupMenuAddItem(menu, nullptr, LoadResString(u"Remove"_s), [this, source] { RemoveSource(source); });
        } else {
            const bool distinct = ActivePartModel().Distinct;
            PopupMenuAddItem(menu, nullptr, LoadResString(u"Distinct"_s), [this, distinct] {
                EditPart([&](TQBPart& p) { p.Distinct = !distinct; });
            }, false, distinct);
            PopupMenuAddItem(menu, nullptr, LoadResString(u"Add Sub-query"_s), [this] { AddSubQuery(); });
            QMenu* add = menu->addMenu(LoadResString(u"Add Union Part"_s));
            // The handlers edit the query for which the menu was opened, not the one that happens
            // to be active when an entry is chosen.
            const TQBSubQueryPath path = FActivePath;
            for (const QString& op : {u"UNION"_s, u"UNION ALL"_s, u"INTERSECT"_s, u"EXCEPT"_s})
                PopupMenuAddItem(menu, add, op, [this, op, path] {
                    EditQuery(path, [&](TQueryModel& q) {
                        TQBPart p;
                        p.Operator = op;
                        q.Parts.append(p);
                    });
                    // Opens the part just added, which is the last one.
                    SetActivePart(int(ActiveQueryModel().Parts.size()) - 1);
                });
            // The first part has no entry for removal, so this menu cannot leave the query without
            // a part. Removing part 2 opens part 1.
            if (FActivePart > 0) {
                const int part = FActivePart;
                PopupMenuAddItem(menu, nullptr, LoadResString(u"Remove Union Part"_s), [this, part, path] {
                    EditQuery(path, [&](TQueryModel& q) {
                        if (part < q.Parts.size())
                            q.Parts.removeAt(part);
                    });
                    SetActivePart(part - 1);
                });
            }
        }
    } else if (Pane == FGrid) {
        const int row = FGrid->rowAt(ViewportPos.y());
        // rowAt gives -1 below the rows, and the empty last row has nothing behind it in the
        // model; neither can be deleted.
        if (row >= 0 && row < ActivePartModel().Rows.size()) {
            PopupMenuAddItem(menu, nullptr, LoadResString(u"Delete Row"_s), [this, row] {
                EditPart([&](TQBPart& p) {
                    if (row < p.Rows.size())
                        p.Rows.removeAt(row);
                });
            });
        }
    }
    PopupMenuValidateHook(this, Pane, Control, menu);
    return menu;
}

void TQueryBuilderBase::ShowMenu(QMenu* Menu, QPoint GlobalPos)
{
    // popup() returns at once, so the menu has to delete itself when it closes. An empty menu is
    // not shown and would not close, so it is deleted here.
    Menu->setAttribute(Qt::WA_DeleteOnClose);
    if (Menu->actions().isEmpty()) {
        delete Menu;
        return;
    }
    Menu->popup(GlobalPos);
}

bool TQueryBuilderBase::eventFilter(QObject* Watched, QEvent* Event)
{
    // Fills the structure tree that RebuildStructure left waiting. At the time of the show event
    // the tree no longer counts as hidden, so the call fills it instead of putting it off again.
    if (Watched == FStructureTree && Event->type() == QEvent::Show && FStructureDirty) {
        FStructureDirty = false;
        RebuildStructure();
    }
    if (Watched == FGrid && Event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(Event);
        // The event reaches the grid in the grid's own coordinates, header included, while rowAt
        // counts from the top of the viewport.
        const QPoint pos = FGrid->viewport()->mapFrom(FGrid, e->pos());
        ShowMenu(BuildMenuAt(FGrid, FGrid, pos), e->globalPos());
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}
