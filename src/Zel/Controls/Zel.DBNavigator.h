#pragma once
// The data navigator: sixteen buttons in a row over a data source, in the
// order 0 first, 1 prior page, 2 prior, 3 next, 4 next page, 5 last,
// 6 insert, 7 append, 8 delete, 9 edit, 10 post, 11 cancel, 12 refresh,
// 13 save bookmark, 14 go to bookmark, 15 filter. Each has its visibility
// and hint; the visible ones share the width. OnButtonClick (a named event)
// comes first with Continue set: the button's own action runs only when the
// handler leaves it true. Delete asks "Delete record?" before deleting.
// Main thread; owned by its parent.

#include "Zel.Data.DB.h"
#include "Zel.Binding.Events.h"

#include <QtWidgets/QWidget>

#include <array>
#include <functional>

class QToolButton;

enum TNavigatorButton {
    nbFirst, nbPriorPage, nbPrior, nbNext, nbNextPage, nbLast, nbInsert, nbAppend, nbDelete, nbEdit,
    nbPost, nbCancel, nbRefresh, nbSaveBookmark, nbGotoBookmark, nbFilter
};
constexpr int NavigatorButtonTotal = 16;

// (Sender, ADefaultIndex, Continue)
using TNavigatorButtonClickEvent = TEvent<QObject*, int, bool&>;

// The question before a delete; the default asks with a Yes/No message box.
void SetNavigatorDeleteQuestion(std::function<bool(const QString& Text)> Question);

class TZelDBNavigator : public QWidget
{
    Q_OBJECT

public:
    explicit TZelDBNavigator(QWidget* parent = nullptr);
    ~TZelDBNavigator() override;

    TDataSource* DataSource() const { return FLink.DataSource(); }
    void SetDataSource(TDataSource* Value);
    // Callers size the navigator as this many button widths.
    static int ButtonCount() { return 14; }
    // The buttons not hidden by SetButtonVisible.
    int VisibleButtonCount() const;
    QToolButton* Button(int Index) const { return FButtons.at(size_t(Index)); }
    bool ButtonVisible(int Index) const;
    void SetButtonVisible(int Index, bool Value);
    QString ButtonHint(int Index) const;
    void SetButtonHint(int Index, const QString& Value);
    // Rows moved by the page buttons.
    int PageSize() const { return FPageSize; }
    void SetPageSize(int Value) { FPageSize = Value; }
    // Runs a button's click as a user's would (event first, then the action).
    void ClickButton(int Index);
    // The button's own action.
    void DoAction(int Index);
    void UpdateButtons();
    QSize sizeHint() const override;

    TNavigatorButtonClickEvent OnButtonClick;

private:
    class TNavigatorLink : public TDataLink
    {
    public:
        explicit TNavigatorLink(TZelDBNavigator* owner) : FOwner(owner) {}

    protected:
        void DataEvent(TDataEvent, const TDataEventInfo&) override { FOwner->UpdateButtons(); }
        void ActiveChanged() override { FOwner->UpdateButtons(); }

    private:
        TZelDBNavigator* FOwner;
    };

    std::array<QToolButton*, NavigatorButtonTotal> FButtons {};
    TNavigatorLink FLink {this};
    TBookmark FBookmark;
    int FPageSize = 10;
};

ZEL_EVENT_TYPE(TNavigatorButtonClickEvent)
