#pragma once
// The one-value input prompt, edited through the object editor: a caption,
// a prompt and a text that starts at DefaultValue, on a single line or, with
// Multiline, in a code editor with or without its line-number gutter. OK is
// enabled only while the text differs from the incoming Value, unless
// AcceptSameValue; on OK Value is the edited text, otherwise it stays as it
// was. Main thread.

#include "Zel.ObjectEditor.Base.h"
#include "Zel.ObjectEditor.ViewModel.h"
#include "Zel.System.NotifyProperty.h"

#include <QtCore/QString>

// The edited value.
class TInputQuery : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE SetValue)

public:
    Q_INVOKABLE explicit TInputQuery(QObject* parent = nullptr) : TNotifyPropertyChanged(parent) {}
    const QString& Value() const { return FValue; }
    // A different text (exact comparison) is stored and notified.
    void SetValue(const QString& Value);

private:
    QString FValue;
};

// What one prompt shows, and the text its editing buffer opens with.
class TInputQueryContext : public TObjectEditorContext
{
public:
    TInputQueryContext(QString DefaultValue, QString Caption, QString Prompt, bool ShowGutter, bool Multiline);

    const QString& DefaultValue() const { return FDefaultValue; }
    const QString& Caption() const { return FCaption; }
    const QString& Prompt() const { return FPrompt; }
    bool ShowGutter() const { return FShowGutter; }
    bool Multiline() const { return FMultiline; }

    // Only for TInputQuery: one text row labelled with the prompt.
    std::unique_ptr<TObjectViewModel> CreateViewModel(TClass SourceClass) override;
    // Every new buffer opens with DefaultValue, not the incoming value.
    void SetDefault(QObject* Source) override;

private:
    QString FDefaultValue;
    QString FCaption;
    QString FPrompt;
    bool FShowGutter;
    bool FMultiline;
};

class TInputQueryViewModel : public TObjectViewModel
{
    Q_OBJECT

public:
    Q_INVOKABLE TInputQueryViewModel() = default;
    static TClass SourceClassType() { return &TInputQuery::staticMetaObject; }
};

bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value, const QString& DefaultValue,
                bool AcceptSameValue, bool ShowGutter, bool Multiline);
// InputQuery with Value and DefaultValue both Default, an unchanged text
// not accepted; the edited text, or Default when cancelled.
QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default, bool ShowGutter,
                 bool Multiline);
