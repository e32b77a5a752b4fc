#pragma once
// SQL code templates: a short word expanded, with Ctrl+J in an editor, into
// a statement skeleton with the caret where the name goes. TAutoComplete
// holds the template text and answers the expansion of a word; the editor
// side (Korvane.AutoComplete.Vcl) reads the word, replaces it and places
// the caret. One shared instance. Main thread.
//
// Template text: a heading "[crt | CREATE TABLE]" (the shortcut up to the
// first blank, an optional "|", the description), then the body lines up to
// the next heading, joined by CR LF; the first "|" of a body marks the caret.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

struct TCodeTemplate
{
    QString Shortcut;
    QString Description;
    QString Body;   // lines joined by CR LF, the final line break kept
};

// What replaces the word: its text (lines joined by CR LF) and where the
// caret goes in it, in UTF-16 units from its start.
struct TTemplateExpansion
{
    QString Text;
    int CaretOffset = 0;
};

QList<TCodeTemplate> ParseCodeTemplates(const QString& Text);

class TAutoComplete : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    // Holds the built-in templates until Text is first written.
    explicit TAutoComplete(QObject* parent = nullptr);

    bool Enabled() const { return FEnabled; }
    // Off empties the template list at once; on restores Text.
    void SetEnabled(bool value);
    const QString& Text() const { return FText; }
    void SetText(const QString& value);

    // The templates in force (none while disabled).
    const QList<TCodeTemplate>& Templates() const { return FTemplates; }
    // The template for a word: from the last to the first, letter case
    // ignored, an equal shortcut at once, else the only one it begins.
    const TCodeTemplate* FindTemplate(const QString& Word) const;
    // The body for the word starting at Column (1-based): later lines
    // indented to that column, the first "|" taken out as the caret, the
    // final line break dropped. Nothing when no template fits.
    std::optional<TTemplateExpansion> Expand(const QString& Word, int Column) const;

private:
    void Refresh();

    bool FEnabled = true;
    QString FText;
    QList<TCodeTemplate> FTemplates;
};

// The shared instance, made when the unit initialises.
TAutoComplete* AutoComplete();
