#pragma once
// The list of editor colour schemes that the settings keep and the editors
// use. The schemes are objects of registered classes that the editor side
// provides; this list only owns, copies and serializes them. It writes its
// own JSON: {"Type": "TZelSyntaxHighlighterList", "Items": [schemes]}.
// Main thread.

#include "Zel.System.Collections.h"
#include "Zel.System.JSON.Serializer.h"

#include <functional>

class TZelSyntaxHighlighterList : public TZelObjectList<QObject>, public IJSONObjectSerializer
{
    Q_OBJECT

public:
    explicit TZelSyntaxHighlighterList(QObject* parent = nullptr);

    // Copies of all schemes of Source.
    void Assign(const TZelSyntaxHighlighterList* Source);

    TJSONValue ToJSON() const override;
    // Requires "Type" to name this class, letter case ignored ("Class type
    // mismatch in JSONToObject"), clears the list and recreates every scheme
    // by class name.
    void FromJSON(const TJSONValue& Value) override;
};

// The program-wide list the editors use, made when the unit initialises.
TZelSyntaxHighlighterList* SyntaxHighlighters();

// Clears the list and adds all default schemes.
void ResetDefaultHighlighters(TZelSyntaxHighlighterList* List);
// Adds each default scheme the list lacks.
void AddMissingDefaultHighlighters(TZelSyntaxHighlighterList* List);
// The editor side installs how default schemes are made; without it the list
// is only cleared, and nothing is added.
void SetDefaultHighlighterRoutines(std::function<void(TZelSyntaxHighlighterList*)> reset,
                                   std::function<void(TZelSyntaxHighlighterList*)> addMissing);
