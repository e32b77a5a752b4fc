/*
 * Drives the hex editor with key events, the clipboard and direct calls, and compares its bytes,
 * caret, selection and scroll position afterwards. Key sends one key press straight to the widget
 * and Type builds on it for runs of characters, so most tests need no visible window. The
 * clipboard and the root skin painter are shared by the whole process, so the tests set them to a
 * known state before relying on them.
 */
#include "Zel.HexEditor.h"

#include "Zel.Controls.Fixtures.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Takes ints so that values above 0x7F can be written plainly; a braced list of char would reject
// 0xFF as narrowing where char is signed.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// sendEvent delivers directly and returns after the editor has handled the key, so its state can
// be checked on the next line without running the event loop.
void Key(TZelHexEditor& editor, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&editor, &press);
}

// Typed characters, as the keyboard sends them.
void Type(TZelHexEditor& editor, const char* keys)
{
    for (const char* c = keys; *c; ++c) {
        const QChar ch = QChar::fromLatin1(*c);
        // Qt numbers letter keys by their capitals and the other ASCII keys by their character
        // code, so 'a' gives Key_A and '0' gives Key_0. The case survives only in the text passed
        // along, which is what the text area types.
        const int key = ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - u'A') : ch.unicode();
        Key(editor, key, Qt::NoModifier, QString(ch));
    }
}

// Gives each queried colour a distinct value, so a slot filled from the wrong source shows up in
// the comparison.
struct TSkinPainter : TFakeSkinPainter
{
    TColor DefaultHeaderTextColor() const override { return RGBColor(1, 2, 3); }
    TColor DefaultControlTextColor() const override { return RGBColor(40, 40, 40); }
    TColor DefaultSelectionColor() const override { return RGBColor(10, 20, 200); }
    TColor DefaultSelectionTextColor() const override { return RGBColor(250, 250, 0); }
    TColor DefaultSeparatorColor() const override { return RGBColor(7, 8, 9); }
};

} // namespace

TEST(HexEditor, TypedDigitsOverwriteAndAppendInsertTogglesInserting)
{
    TZelHexEditor editor;
    editor.SetAsBytes(Bytes({0x11, 0x22}));
    Type(editor, "ab");
    EXPECT_EQ(editor.AsBytes(), Bytes({0xAB, 0x22}));
    // Two digits complete a byte, and the caret moves on to the next one.
    EXPECT_EQ(editor.CaretIndex(), 1);
    Key(editor, Qt::Key_End, Qt::ControlModifier);
    Type(editor, "c");
    // Past the end a single digit already adds a whole byte: c goes into the high half and the low
    // half is 0. The caret waits on digit 1, so the following d turns C0 into CD instead of adding
    // another byte.
    EXPECT_EQ(editor.AsBytes(), Bytes({0xAB, 0x22, 0xC0}));
    EXPECT_EQ(editor.CaretDigit(), 1);
    Type(editor, "d");
    EXPECT_EQ(editor.AsBytes(), Bytes({0xAB, 0x22, 0xCD}));

    Key(editor, Qt::Key_Home);
    Key(editor, Qt::Key_Insert);
    Type(editor, "01");
    // When inserting, both digits still go into one new byte: 01 is put in front and the other
    // three move up.
    EXPECT_EQ(editor.AsBytes(), Bytes({0x01, 0xAB, 0x22, 0xCD}));
    Type(editor, "g");   // no digit
    EXPECT_EQ(editor.DataSize(), 4);
}

TEST(HexEditor, DeleteBackspaceSelectionAndUndo)
{
    TZelHexEditor editor;
    editor.SetAsBytes(Bytes({1, 2, 3, 4, 5}));
    Key(editor, Qt::Key_Delete);
    EXPECT_EQ(editor.AsBytes(), Bytes({2, 3, 4, 5}));
    // Right moves by one digit, so it takes two presses to get from byte 0 to byte 1. Backspace
    // then removes the byte before the caret, the 2.
    Key(editor, Qt::Key_Right);
    Key(editor, Qt::Key_Right);   // past the second digit of the first byte
    Key(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.AsBytes(), Bytes({3, 4, 5}));
    // With Shift the same key extends the selection by whole bytes: two presses select two bytes.
    Key(editor, Qt::Key_Right, Qt::ShiftModifier);
    Key(editor, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(editor.SelStart(), 0);
    EXPECT_EQ(editor.SelLength(), 2);
    Key(editor, Qt::Key_Delete);
    EXPECT_EQ(editor.AsBytes(), Bytes({5}));

    // Three deletions were made, so three undos lead back to the start. Loading the bytes is no
    // step of its own, which is why nothing is left to undo.
    Key(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.AsBytes(), Bytes({3, 4, 5}));
    Key(editor, Qt::Key_Z, Qt::ControlModifier);
    Key(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.AsBytes(), Bytes({1, 2, 3, 4, 5}));
    EXPECT_FALSE(editor.CanUndo());
}

TEST(HexEditor, TabTypesIntoTheTextArea)
{
    TZelHexEditor editor;
    Key(editor, Qt::Key_Tab);
    EXPECT_EQ(editor.Area(), THexArea::Text);
    // In the text area each character is one byte, so three keys give three bytes even in an
    // editor that was empty.
    Type(editor, "Hi!");
    EXPECT_EQ(editor.AsBytes(), QByteArray("Hi!"));
    Key(editor, Qt::Key_Tab);
    EXPECT_EQ(editor.Area(), THexArea::Digits);
}

TEST(HexEditor, ReadOnlyRefusesEveryChange)
{
    TZelHexEditor editor;
    editor.SetAsBytes(Bytes({1, 2, 3}));
    editor.SetReadOnly(true);
    // Valid hex text is on the clipboard, so CanPaste can be false only because the editor is
    // read-only.
    QGuiApplication::clipboard()->setText(u"FF"_s);
    Type(editor, "ab");
    Key(editor, Qt::Key_Delete);
    Key(editor, Qt::Key_Backspace);
    Key(editor, Qt::Key_V, Qt::ControlModifier);
    editor.Clear();
    EXPECT_FALSE(editor.CanPaste());
    EXPECT_EQ(editor.AsBytes(), Bytes({1, 2, 3}));
    editor.Select(0, 2);
    EXPECT_TRUE(editor.CanCopy());   // copying stays allowed
}

TEST(HexEditor, CopiesBytesAndHexTextPastesEither)
{
    TZelHexEditor editor;
    editor.SetAsBytes(Bytes({0x00, 0x41, 0xFF, 0x10}));
    EXPECT_FALSE(editor.CanCopy());
    // The second number is the end, not a length, and is itself left out: 1 to 3 selects the bytes
    // at 1 and 2.
    editor.Select(1, 3);
    editor.Copy();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data(QString::fromLatin1(TZelHexEditor::BytesMimeType)), Bytes({0x41, 0xFF}));
    EXPECT_EQ(mime->text(), u"41 FF"_s);

    // Equal start and end select nothing and only place the caret, here behind the last byte, so
    // the paste appends.
    editor.Select(4, 4);
    editor.Paste();
    EXPECT_EQ(editor.AsBytes(), Bytes({0x00, 0x41, 0xFF, 0x10, 0x41, 0xFF}));

    QGuiApplication::clipboard()->setText(u"de ad"_s);
    // The selected 00 is replaced by the two pasted bytes, and 41 moves up behind them.
    editor.Select(0, 1);
    ASSERT_TRUE(editor.CanPaste());
    editor.Paste();
    EXPECT_EQ(editor.AsBytes().left(3), Bytes({0xDE, 0xAD, 0x41}));

    QGuiApplication::clipboard()->setText(u"xyz"_s);   // no hex text: its bytes
    editor.Select(0, 0);
    editor.Paste();
    EXPECT_EQ(editor.AsBytes().left(3), QByteArray("xyz"));
}

TEST(HexEditor, RowsAndKeyboardScrolling)
{
    TZelHexEditor editor;
    editor.resize(700, editor.LineHeight() * 10);
    editor.show();
    QCoreApplication::processEvents();
    // 799 bytes fill 49 rows of 16 and 15 places of the 50th, so the position behind the last byte
    // is still in row 50.
    editor.SetAsBytes(QByteArray(50 * 16 - 1, 'a'));
    EXPECT_EQ(editor.RowCount(), 50);
    EXPECT_EQ(editor.VisibleRowCount(), 10);
    int reported = -1;
    QObject::connect(&editor, &TZelHexEditor::TopRowChanged, [&](int row) { reported = row; });
    Key(editor, Qt::Key_PageDown);
    // A page is one row less than the ten visible, so the last row of the old page becomes the
    // first of the new one.
    EXPECT_EQ(editor.TopRow(), 9);
    EXPECT_EQ(reported, 9);
    Key(editor, Qt::Key_End, Qt::ControlModifier);
    // Going to the end scrolls just far enough to show the last row at the bottom: 50 - 10 = 40.
    // SetTopRow goes further and stops only at the last row, 49.
    EXPECT_EQ(editor.TopRow(), 40);
    editor.SetTopRow(500);
    EXPECT_EQ(editor.TopRow(), 49);
    EXPECT_EQ(editor.ContentWidth() % QFontMetrics(editor.font()).horizontalAdvance(u'0'), 0);
}

TEST(HexEditor, SkinColoursFillTheSlotsAndBlendTheEvenDigits)
{
    TZelHexEditor editor;
    const THexEditorColors own = editor.Colors();
    // Without a skin the theme colours are the editor's own defaults, so the call must change
    // nothing.
    SetRootSkinPainter(nullptr);
    editor.SetDefaultThemeColors();
    EXPECT_EQ(editor.Colors().DigitTextOdd, own.DigitTextOdd);

    auto skin = std::make_shared<TSkinPainter>();
    skin->Content = RGBColor(250, 250, 240);
    skin->ContentText = RGBColor(20, 20, 20);
    SetRootSkinPainter(skin);
    editor.SetDefaultThemeColors();
    // The painter is taken away before the checks so that it cannot reach other tests. The editor
    // keeps the colours it has already taken over.
    SetRootSkinPainter(nullptr);
    const THexEditorColors& c = editor.Colors();
    EXPECT_EQ(c.AddressText, RGBColor(1, 2, 3));
    EXPECT_EQ(c.DigitTextOdd, RGBColor(40, 40, 40));
    EXPECT_EQ(c.DigitTextEven, RGBColor(93, 93, 93));   // (3 x 40 + 255) div 4, dark blends with white
    EXPECT_EQ(c.SelBkGndFocused, RGBColor(10, 20, 200));
    EXPECT_EQ(c.SelTextFocused, RGBColor(250, 250, 0));
    EXPECT_EQ(c.Separators, RGBColor(7, 8, 9));
    EXPECT_EQ(c.TextBkgnd, RGBColor(250, 250, 240));
    EXPECT_EQ(c.InactiveCaretSelBkGnd, clBlack);
}

TEST(HexEditor, PictureWithASelection)
{
    TZelHexEditor editor;
    QByteArray data = QByteArray("Korvane hex editor: ") + QByteArray::fromHex("0001027f80ff");
    for (int i = 0; i < 200; ++i)
        data.append(char(i));
    editor.SetAsBytes(data);
    editor.resize(editor.ContentWidth() + 8, editor.LineHeight() * 14);
    // Bytes 5 to 39 span three rows, so the picture shows a selection that starts and ends within
    // a row as well as a full row.
    editor.Select(5, 40);
    editor.show();
    editor.setFocus();
    QCoreApplication::processEvents();
    const QImage shot = editor.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(ZelTest::ScreenshotPath(u"HexEditor"_s)));
}

// Saving onto a disk that cannot take the bytes (the file size limit stands
// in for a full disk) reports why and leaves the file that was there.
TEST(HexEditor, ASaveThatFailsLeavesTheOldFile)
{
    const QString folder = ZelTest::ProcessTempFolder() + u"/hex-save"_s;
    const QString file = folder + u"/value.bin"_s;
    ZelTest::WriteFile(file, "old bytes");
    TZelHexEditor editor;
    editor.SetAsBytes(QByteArray(300000, '\x5A'));
    QString error;
    {
        // The limit covers this block only. It has to be gone before the last save, which must
        // succeed with the same editor and file.
        ZelTest::TFileSizeLimit limit(32768);
        error = ZelTest::RaisedMessage([&] { editor.SaveToFile(file); });
    }
    EXPECT_TRUE(error.contains(ZelTest::TFileSizeLimit::Reason())) << error.toStdString();
    EXPECT_EQ(ZelTest::ReadFile(file), QByteArray("old bytes"));
    // A failed save must not leave a partly written file beside the old one either.
    EXPECT_EQ(ZelTest::FolderEntries(folder), QStringList{u"value.bin"_s});
    editor.SaveToFile(file);
    EXPECT_EQ(ZelTest::ReadFile(file), editor.AsBytes());
}
