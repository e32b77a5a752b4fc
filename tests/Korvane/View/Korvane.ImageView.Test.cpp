// The image cell editor over an SQL dataset on a real database file, driven
// from a timer; real PNG pictures, a real watch of the temporary file.
#include "Korvane.ImageView.h"

#include "Korvane.CellEditors.TestSupport.h"
#include "Korvane.OpenExportedFile.h"

#include "Zel.StatusBar.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Draws a yellow ellipse on a plain ground and encodes it as PNG. The same arguments give the same
// bytes, so tests call it again to get the expected content.
QByteArray Png(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(Qt::yellow);
    p.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
    // The painter has to let go of the image before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ImageViewTest : public CellEditorFixture
{
protected:
    void OpenBlob(const QByteArray& bytes)
    {
        // A null array stands for SQL null and anything else becomes a hex literal: the bytes 1
        // and 255 give x'01ff'. An empty array that is not null would become an empty blob.
        OpenRow(u"blob"_s, bytes.isNull() ? u"null"_s : u"x'"_s + QString::fromLatin1(bytes.toHex()) + u"'"_s);
    }
    QString Status(TfrmImageView* form, int panel) { return form->StatusBar()->Panel(panel)->text(); }
    void TearDown() override
    {
        // The opener set by a test refers to that test's local variables, so it is removed before
        // the next test can reach it.
        SetDesktopUrlOpener(nullptr);
        CellEditorFixture::TearDown();
    }
};

} // namespace

TEST_F(ImageViewTest, ShowsAPictureBehindEightBytesAndStoresItWithoutThem)
{
    const QByteArray png = Png(320, 200, Qt::darkBlue);
    OpenBlob(QByteArray(8, '\x01') + png);
    QString caption, format, size;
    // Starts as true, the opposite of what is expected, so the test also fails if the handler
    // never ran.
    bool okEnabled = true;
    WhenShown<TfrmImageView>([&](TfrmImageView* form) {
        // The values are copied out because the form is no longer available after EditImage
        // returns.
        caption = form->windowTitle();
        format = Status(form, 3);
        size = Status(form, 2);
        okEnabled = form->findChild<TZelButton*>(u"OKButton"_s)->isEnabled();
        EXPECT_TRUE(form->grab().save(ZelTest::ScreenshotPath(u"ImageEditor"_s)));
        PressButton(form, u"CancelButton"_s);
    });
    TfrmImageView::EditImage(V());
    EXPECT_EQ(caption, u"Image Editor: v"_s);
    EXPECT_EQ(format, u"PNG"_s);
    EXPECT_EQ(size, u"320x200"_s);
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(q.State(), dsBrowse);

    // after a change the picture alone is stored, without the prefix
    WhenShown<TfrmImageView>([&](TfrmImageView* form) {
        const QString file = ZelTest::ProcessTempFolder() + u"/same.png"_s;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
        f.close();
        // Clearing first and then loading the same picture marks the form as modified, which
        // enables OK although the picture looks unchanged.
        PressButton(form, u"ClearButton"_s);
        ImageTools()->LoadImageFromFile(form->Image(), file);
        PressButton(form, u"OKButton"_s);
    });
    TfrmImageView::EditImage(V());
    // OK puts the value into the field and leaves the record in edit mode. Writing it to the
    // database is up to the caller's Post.
    EXPECT_EQ(q.State(), dsEdit);
    q.Post();
    // The stored value equals the loaded file byte for byte, so the picture was not encoded again
    // on its way through the editor.
    EXPECT_EQ(Value(u"select hex(v) from t"_s), QString::fromLatin1(png.toHex().toUpper()));
}

TEST_F(ImageViewTest, ClearAndOkWritesNullCancelWritesNothing)
{
    OpenBlob(Png(40, 30, Qt::red));
    WhenShown<TfrmImageView>([](TfrmImageView* form) {
        PressButton(form, u"ClearButton"_s);
        // Clear changes only what the form shows. After Cancel the field still has its blob and
        // the dataset never entered edit mode.
        PressButton(form, u"CancelButton"_s);
    });
    TfrmImageView::EditImage(V());
    EXPECT_EQ(q.State(), dsBrowse);
    EXPECT_EQ(Value(u"select typeof(v) from t"_s), u"blob"_s);

    WhenShown<TfrmImageView>([](TfrmImageView* form) {
        PressButton(form, u"ClearButton"_s);
        EXPECT_EQ(form->StatusBar()->Panel(0)->text(), u" Modified"_s);
        EXPECT_EQ(form->windowTitle(), u"v"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmImageView::EditImage(V());
    q.Post();
    EXPECT_EQ(Value(u"select typeof(v) from t"_s), u"null"_s);
}

TEST_F(ImageViewTest, PasteStoresBmp)
{
    OpenBlob(QByteArray());
    QImage image(12, 9, QImage::Format_RGB32);
    image.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(image);
    WhenShown<TfrmImageView>([](TfrmImageView* form) {
        PressButton(form, u"PasteButton"_s);
        EXPECT_EQ(form->StatusBar()->Panel(3)->text(), u"BMP"_s);
        PressButton(form, u"OKButton"_s);
    });
    TfrmImageView::EditImage(V());
    q.Post();
    // A BMP file begins with the letters BM, which are 42 and 4D in hex. A picture from the
    // clipboard has no file format of its own and is stored as BMP.
    EXPECT_EQ(Value(u"select hex(substr(v, 1, 2)) from t"_s), u"424D"_s);
}

TEST_F(ImageViewTest, OpenTwiceUsesOnePrivateFileReloadsItsChangesAndRemovesIt)
{
    OpenBlob(Png(64, 48, Qt::blue));
    QList<QUrl> opened;
    // Records the address instead of starting a program, and answers true as a successful start
    // would.
    SetDesktopUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    const QByteArray replacement = Png(100, 50, Qt::magenta);
    QString file;
    WhenShown<TfrmImageView>([&](TfrmImageView* form) {
        PressButton(form, u"OpenButton"_s);
        PressButton(form, u"OpenButton"_s);
        file = form->TempFileName();
        struct stat st{};
        EXPECT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
        // The picture may be private data, so only the owner can read the file, and the folder
        // around it is closed to others as well.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(stat(QFile::encodeName(QFileInfo(file).path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(file.endsWith(u".png"_s));
        // the watcher thread sets up its watch; then an outside program saves by rename
        ZelTest::WaitFor([] {
            QCoreApplication::processEvents();
            return false;
        }, std::chrono::milliseconds(150));
        // Many programs save by writing a second file and renaming it over the first. The path
        // then leads to a new file, so a watch tied to the old one would miss the change.
        const QString part = file + u".part"_s;
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(replacement);
        f.close();
        ASSERT_TRUE(::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) == 0);
        // The reload reaches the form through the event loop, so events have to be processed while
        // waiting.
        EXPECT_TRUE(ZelTest::WaitFor([&] {
            QCoreApplication::processEvents();
            return form->Modified();
        }));
        EXPECT_EQ(form->StatusBar()->Panel(2)->text(), u"100x50"_s);
        // OK is disabled on an unmodified form. If the reload did not come, Cancel closes the
        // window so that the test fails instead of hanging.
        PressButton(form, form->Modified() ? u"OKButton"_s : u"CancelButton"_s);
    });
    TfrmImageView::EditImage(V());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], opened[1]);
    EXPECT_EQ(opened[0].toLocalFile(), file);
    EXPECT_FALSE(QFileInfo::exists(file));
    q.Post();
    // The bytes written by the outside program are stored as they are.
    EXPECT_EQ(Value(u"select hex(v) from t"_s), QString::fromLatin1(replacement.toHex().toUpper()));
}

TEST_F(ImageViewTest, OpenWithStartsTheChosenEntryOnTheTemporaryFile)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ZelTest::WriteFile(data + u"/mime/packages/test-png.xml"_s,
                       "<?xml version=\"1.0\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
                       "<mime-type type=\"image/png\"><comment>PNG</comment><glob pattern=\"*.png\"/></mime-type>"
                       "</mime-info>\n");
    // The order of the entries in this line is the order in which the chooser lists them, Paint
    // before Draw.
    ZelTest::WriteFile(data + u"/applications/mimeinfo.cache"_s,
                       "[MIME Cache]\nimage/png=paint.desktop;draw.desktop;\n");
    ZelTest::WriteFile(data + u"/applications/paint.desktop"_s, "[Desktop Entry]\nName=Paint\nExec=paint %U\n");
    // The quoted path contains a space and has to stay one program name. The %f is replaced by the
    // file, which gives the two arguments --edit and the path.
    ZelTest::WriteFile(data + u"/applications/draw.desktop"_s,
                       "[Desktop Entry]\nName=Draw\nExec=\"/opt/d d/draw\" --edit %f\n");
    OpenBlob(Png(30, 20, Qt::blue));
    QString program, file;
    QStringList arguments;
    SetProcessStarter([&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        return true;
    });
    QStringList shown;
    WhenShown<TfrmImageView>([&](TfrmImageView* form) {
        // Pressing the button opens a second modal dialog and does not return until that closes.
        // The timer is started beforehand and keeps ticking inside the nested event loop.
        auto* timer = new QTimer(form);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Ticks that come before the chooser is up find another window, or none, and wait for
            // the next one.
            if (!chooser || chooser->objectName() != u"OpenWithDialog"_s)
                return;
            // Stopped first, so that no later tick handles the chooser a second time.
            timer->stop();
            auto* list = chooser->findChild<QListWidget*>(u"Applications"_s);
            for (int i = 0; i < list->count(); ++i)
                shown.append(list->item(i)->text());
            EXPECT_TRUE(chooser->grab().save(ZelTest::ScreenshotPath(u"ImageEditorOpenWith"_s)));
            list->setCurrentRow(1);
            chooser->accept();
        });
        timer->start();
        PressButton(form, u"OpenWithButton"_s);
        // Read while the form is open, for comparison with the argument passed to the program.
        file = form->TempFileName();
        PressButton(form, u"CancelButton"_s);
    });
    TfrmImageView::EditImage(V());
    // The starter holds references to local variables of this test, so it is removed as soon as
    // the editor has closed.
    SetProcessStarter(nullptr);
    EXPECT_EQ(shown, (QStringList{u"Paint"_s, u"Draw"_s}));
    EXPECT_EQ(program, u"/opt/d d/draw"_s);
    EXPECT_EQ(arguments, (QStringList{u"--edit"_s, file}));
}

TEST_F(ImageViewTest, TiffShowsReadOnlyRefusesChangesAndAnInsertedRecordOpensEmpty)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "TIFF"));
    OpenBlob(tiff);
    // A read-only field still opens in the editor. The picture and its details are shown, but the
    // buttons that would change or store it are disabled.
    V()->SetReadOnly(true);
    WhenShown<TfrmImageView>([](TfrmImageView* form) {
        EXPECT_EQ(form->StatusBar()->Panel(3)->text(), u"TIF"_s);
        EXPECT_EQ(form->StatusBar()->Panel(2)->text(), u"20x10"_s);
        for (const QString& name : {u"LoadButton"_s, u"ClearButton"_s, u"PasteButton"_s, u"OKButton"_s})
            EXPECT_FALSE(form->findChild<TZelButton*>(name)->isEnabled()) << name.toStdString();
        PressButton(form, u"CancelButton"_s);
    });
    TfrmImageView::EditImage(V());
    EXPECT_EQ(q.State(), dsBrowse);

    V()->SetReadOnly(false);
    q.Insert();
    // The placeholder text shows whether the handler ran, since the expected result is an empty
    // string.
    QString size = u"unset"_s;
    WhenShown<TfrmImageView>([&](TfrmImageView* form) {
        size = form->StatusBar()->Panel(2)->text();
        PressButton(form, u"CancelButton"_s);
    });
    TfrmImageView::EditImage(V());
    EXPECT_EQ(size, QString());
    // Drops the inserted record, which was never filled.
    q.Cancel();
}

TEST(PictureDivisor, RoundsTheReductionHalfToEven)
{
    // a 1000 x 700 screen: 70 % is 700 x 490
    struct Case
    {
        int Width, Height, Divisor;
    };
    // Each side is divided by its limit and the larger result counts. 1750 / 700 is 2.5 and goes
    // to the even 2, while 1715 / 490 is 3.5 and goes to the even 4. A picture that fits, such as
    // 320 x 200, is not enlarged and keeps 1.
    for (const Case& c : {Case{320, 200, 1}, Case{700, 490, 1}, Case{1750, 100, 2}, Case{100, 1715, 4},
                          Case{2450, 1715, 4}, Case{1400, 100, 2}, Case{2100, 100, 3}})
        EXPECT_EQ(PictureDivisor(c.Width, c.Height, 1000, 700), c.Divisor) << c.Width << "x" << c.Height;
}

TEST_F(ImageViewTest, SaveWritesThePictureUnderItsFormatsExtensionAndLoadReplacesIt)
{
    OpenBlob(Png(30, 20, Qt::red));
    const QString saved = Path(u"picture.jpg"_s);   // the format's own extension wins
    const QString loaded = Path(u"other.png"_s);
    const QByteArray other = Png(12, 8, Qt::blue);
    ZelTest::WriteFile(loaded, other);
    QString size;
    WhenShown<TfrmImageView>([&](TfrmImageView* form) {
        SaveThenLoad(form, saved, loaded);
        size = form->StatusBar()->Panel(2)->text();
        PressButton(form, u"OKButton"_s);
    });
    TfrmImageView::EditImage(V());
    // The name asked for ended in jpg, but the picture is a PNG and was written as picture.png. No
    // file may appear under the requested name.
    EXPECT_FALSE(QFileInfo::exists(saved));
    EXPECT_EQ(ZelTest::ReadFile(Path(u"picture.png"_s)), Png(30, 20, Qt::red));
    EXPECT_EQ(size, u"12x8"_s);
    // The field is read without a Post, so this shows that OK has already put the new picture into
    // it.
    EXPECT_EQ(QImage::fromData(V()->AsBytes()).size(), QSize(12, 8));
}

// A single supported picture dropped replaces the shown one; a TIFF, two
// files at once, or any drop on a read-only window leave it.
TEST_F(ImageViewTest, DropLoadsOneSupportedPictureOnlyWhenEditable)
{
    OpenBlob(Png(30, 20, Qt::red));
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    const QString tiff = Path(u"picture.tif"_s);
    ASSERT_TRUE(image.save(tiff, "TIFF"));
    const QString png = Path(u"picture.png"_s);
    const QString other = Path(u"other.png"_s);
    ZelTest::WriteFile(png, Png(12, 8, Qt::blue));
    ZelTest::WriteFile(other, Png(16, 4, Qt::green));
    QStringList sizes;
    auto dropEach = [&](TfrmImageView* form) {
        // The two drops that must be refused come first, so the size still reads 30x20 after each.
        // The accepted one comes last, as it replaces the picture the others are compared with.
        for (const QStringList& files : {QStringList {tiff}, QStringList {png, other}, QStringList {png}}) {
            DropFiles(form->ImagePanel(), files);
            sizes << form->StatusBar()->Panel(2)->text();
        }
        PressButton(form, u"CancelButton"_s);
    };
    WhenShown<TfrmImageView>(dropEach);
    TfrmImageView::EditImage(V());
    EXPECT_EQ(sizes, (QStringList {u"30x20"_s, u"30x20"_s, u"12x8"_s}));

    V()->SetReadOnly(true);
    sizes.clear();
    // The first pass ended with Cancel, so the field still holds the 30x20 picture. With the field
    // read-only even the single PNG is refused.
    WhenShown<TfrmImageView>(dropEach);
    TfrmImageView::EditImage(V());
    EXPECT_EQ(sizes, (QStringList {u"30x20"_s, u"30x20"_s, u"30x20"_s}));
}
