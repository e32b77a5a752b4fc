#pragma once
// Sizing a view the object editor built to its content: the width and the
// height a control needs, measured down its tree of aligned controls, and
// the last step of building a view, which gives the container that size
// (wide enough for all tabs at first, never narrower than the content
// without them) while a window placement the user saved still wins.
// Children are visited in the parent's child order; a scroll area counts its
// content and a page control its pages, as if aligned to the client area;
// controls without an alignment take no part. Main thread.

#include "Zel.Controls.h"

#include <QtCore/QPoint>
#include <QtCore/QtGlobal>

#include <vector>

struct QMetaObject;
class QFont;
class QString;
class QWidget;
class TObjectViewModel;
class TProperty;
struct TPropertyEditorClassInfo;
using TPropertyEditorClass = const TPropertyEditorClassInfo*;

// The offset of the first aligned child in Container: X from the left, Y
// from the top (frame or title and padding). Insets: 2X across, X + Y down.
void MeasureAlignedOffset(QWidget* Container, int& X, int& Y);
int RequiredWidth(QWidget* Control, bool WithTabs);
int RequiredHeight(QWidget* Control);
// Lays every aligned container of the tree out, children before parents,
// and gives every page host of a scroll area its content's height as
// minimum, so that a page scrolls instead of squeezing.
void RealignTree(QWidget* Root);
// A page host that stands in its tab sheet until the page first shows and
// gets its scroll area: laid out (alClient in the sheet, with its content's
// height as minimum) and measured as that scroll area's content would be,
// with the insets of a scroll area's viewport at ViewportOffset (where a
// scroll area made with the view has it while the view is measured).
// Unmarked when the host moves into its scroll area.
void MarkWaitingScrollContent(QWidget* Host, QPoint ViewportOffset);
void UnmarkWaitingScrollContent(QWidget* Host);
void AutoSizeViewContainer(QWidget* Container, TObjectViewModel* ViewModel);
// QFontMetrics(Font).horizontalAdvance(Text), shaped once for each font,
// resolution and text: a view built again (the next options dialog, a
// metrics change) measures the same captions, and shaping a caption costs
// far more than finding it.
int TextAdvance(const QFont& Font, const QString& Text);

// A control an editor not built yet will put into its panel, as the
// measures will find it: its alignment and the RequiredWidth and
// RequiredHeight it will give.
struct TUnbuiltPart
{
    TAlign Align;
    int Width;
    int Height;
};
// The parts the editor will make in Panel for Property, measured now (the
// metrics and fonts may have changed since the panel was made).
using TUnbuiltMeasure = void (*)(TProperty* Property, QWidget* Panel, std::vector<TUnbuiltPart>& Parts);
// Editor classes whose panels can be measured before they are built, with
// the class of the main control they make (what code that counts controls
// of a kind, the grids of a view, counts before it is there).
void RegisterUnbuiltMeasure(TPropertyEditorClass EditorClass, TUnbuiltMeasure Measure,
                            const QMetaObject* ControlClass);
TUnbuiltMeasure FindUnbuiltMeasure(TPropertyEditorClass EditorClass);
// Until UnmarkUnbuilt, the measures count the parts Measure gives as
// children of Panel beside its own (a label).
void MarkUnbuilt(QWidget* Panel, TProperty* Property, TPropertyEditorClass EditorClass);
void UnmarkUnbuilt(QWidget* Panel);
// The main control class of the editor still to be built in Panel, or
// nullptr.
const QMetaObject* UnbuiltControlClass(const QWidget* Panel);
