#pragma once
// The completion pop-up over the SQL editors. QScintilla's own list shows
// one plain text per entry, so the two columns (the kind label, the name in
// bold) need a list of our own: it opens on Ctrl+Space, or by itself
// TimerInterval ms after a "." when AutoInvoke is on, shows the entries of
// the shared TCompletionProposal whose insert text begins with the word
// being typed (letter case ignored, refiltered at each key), and inserts the
// chosen one on Tab, Enter or an end character "()[]. ". The pop-up widget
// is made on first use and destroyed before the application object. Main
// thread.

#include <QtCore/QStringList>
#include <QtWidgets/QFrame>

#include <memory>

class QScrollBar;
class QsciScintilla;
class TZelProposalScrollBar;

class TCompletionPopup : public QFrame
{
    Q_OBJECT

public:
    TCompletionPopup();
    ~TCompletionPopup() override;

    // The entries the proposal built, filtered by Word.
    void SetEntries(const QStringList& Display, const QStringList& Insert);
    void Filter(const QString& Word);
    int Count() const { return int(FShown.size()); }
    int Selected() const { return FSelected; }
    void SetSelected(int Index);
    QString SelectedInsert() const;
    // Label and name of a shown entry.
    QString Label(int Index) const;
    QString Name(int Index) const;
    int VisibleLines() const;
    QScrollBar* ScrollBar() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

signals:
    void Chosen();

private:
    int RowHeight() const;
    void Relayout();
    void EnsureVisible();

    QStringList FDisplay;
    QStringList FInsert;
    QList<int> FShown;
    int FSelected = 0;
    int FTop = 0;
    std::unique_ptr<TZelProposalScrollBar> FBar;
};

// Attaches an editor once (Ctrl+Space, the "." trigger, the keys of the
// open list); a destroyed editor leaves by itself.
void AddCompletionEditor(QsciScintilla* Editor);
void RemoveCompletionEditor(QsciScintilla* Editor);
// Builds the list for the editor's caret and opens the pop-up when it holds
// an entry; answers whether it opened.
bool ExecuteCompletion(QsciScintilla* Editor);
// The shared pop-up, nullptr before first use.
TCompletionPopup* CompletionPopup();
void CloseCompletionPopup();
