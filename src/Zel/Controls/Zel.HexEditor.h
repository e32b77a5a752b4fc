#pragma once
// The hexadecimal editor of BLOB values: an address column, the bytes as
// digit pairs and as text, 16 bytes a line. Its own scroll bars are off; an
// outside scroll bar drives TopRow. A typed digit overwrites the digit under
// the caret (and appends at the end), Insert toggles inserting, Delete and
// Backspace remove, Tab changes between the digit and text areas, Shift and
// the mouse select, Ctrl+C, Ctrl+V and Ctrl+Z copy, paste (bytes under a
// private format and as hexadecimal text) and undo. A read-only editor
// refuses every change. Main thread; owned by its parent.

#include "Zel.UI.ColorTools.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtWidgets/QAbstractScrollArea>

// The colour slots; SetDefaultThemeColors fills them from the root skin.
struct THexEditorColors
{
    TColor AddressText = clBlack;
    TColor AddressBkGnd = clSilver;
    TColor BkGnd = clWhite;
    TColor DigitTextOdd = RGBColor(0, 0, 0x80);
    TColor DigitTextEven = RGBColor(0x40, 0x40, 0xA0);
    TColor DigitBkGnd = clWhite;
    TColor HorzLines = clSilver;
    TColor LinesHighLight = clSilver;
    TColor VertLines = clSilver;
    TColor InactiveCaretBkGnd = clWhite;
    TColor InactiveCaretSelBkGnd = clBlack;
    TColor InactiveCaretSelText = clWhite;
    TColor InactiveCaretText = clBlack;
    TColor SelBkGnd = RGBColor(0xC0, 0xC0, 0xC0);
    TColor SelBkGndFocused = RGBColor(0x33, 0x99, 0xFF);
    TColor SelText = clBlack;
    TColor SelTextFocused = clWhite;
    TColor Separators = RGBColor(0x80, 0x80, 0x80);
    TColor TextText = clBlack;
    TColor TextBkgnd = clWhite;
};

enum class THexArea { Digits, Text };

class TZelHexEditor : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int BytesPerLine = 16;
    // The clipboard format of copied bytes.
    static const char* const BytesMimeType;

    explicit TZelHexEditor(QWidget* parent = nullptr);

    QByteArray AsBytes() const { return FData; }
    void SetAsBytes(const QByteArray& value);
    qsizetype DataSize() const { return FData.size(); }
    // Lines of the data, the line that takes an appended byte included.
    int RowCount() const;
    int TopRow() const { return FTopRow; }
    void SetTopRow(int value);
    int VisibleRowCount() const;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool InsertMode() const { return FInsertMode; }
    void SetInsertMode(bool value) { FInsertMode = value; }
    THexArea Area() const { return FArea; }

    // The caret is the selection's end: a byte index and the digit in it.
    qsizetype CaretIndex() const { return FCaret; }
    int CaretDigit() const { return FDigit; }
    qsizetype SelStart() const { return std::min(FAnchor, FCaret); }
    qsizetype SelLength() const { return std::abs(FCaret - FAnchor); }
    void Select(qsizetype anchor, qsizetype caret);

    bool CanCopy() const { return SelLength() > 0; }
    bool CanPaste() const;
    bool CanUndo() const { return !FReadOnly && !FUndo.isEmpty(); }
    void Copy();
    void Paste();
    void Undo();
    void Clear();

    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;

    // Every area of one line, in pixels.
    int ContentWidth() const;
    int LineHeight() const;
    const THexEditorColors& Colors() const { return FColors; }
    void SetColors(const THexEditorColors& value);
    // Colours from the root skin painter; without a skin nothing changes.
    void SetDefaultThemeColors();

signals:
    void Changed();
    void TopRowChanged(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct TUndoStep
    {
        qsizetype Pos;
        QByteArray Removed;
        QByteArray Inserted;
        qsizetype Caret;
    };

    void Replace(qsizetype pos, qsizetype count, const QByteArray& bytes);
    void DeleteSelection();
    void MoveCaret(qsizetype index, int digit, bool extend);
    void EnsureCaretVisible();
    void TypeDigit(int nibble);
    void TypeChar(char c);
    bool HitTest(const QPoint& pos, qsizetype& index, int& digit, THexArea& area) const;
    int CharWidth() const;

    QByteArray FData;
    QList<TUndoStep> FUndo;
    THexEditorColors FColors;
    qsizetype FCaret = 0;
    qsizetype FAnchor = 0;
    int FDigit = 0;
    int FTopRow = 0;
    THexArea FArea = THexArea::Digits;
    bool FReadOnly = false;
    bool FInsertMode = false;
};
