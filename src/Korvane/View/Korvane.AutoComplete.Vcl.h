#pragma once
// Code templates in the editors: Ctrl+J expands the word before the caret
// with the shared TAutoComplete. Main thread.

class QsciScintilla;

// Attaches an editor once; a destroyed editor leaves by itself.
void AddAutoCompleteEditor(QsciScintilla* Editor);
void RemoveAutoCompleteEditor(QsciScintilla* Editor);
// The expansion at the caret; false (and nothing changed) for a read-only
// editor or a word no template fits.
bool ExecuteAutoComplete(QsciScintilla* Editor);
