/*
 * Edits a picture held in a data field: EditImage loads the field into a modal form and writes it
 * back only when the user confirms a change. Loading, pasting, clearing and an outside program all
 * change the same image, mark it modified and lay the window out again. For an outside program the
 * picture goes to a temporary file in a private folder; a file notification starts a timer, and
 * the timer reads the file back. The temporary file is removed when the form closes or is
 * destroyed.
 */
#include "Korvane.ImageView.h"

#include "Korvane.CellEditors.h"
#include "Korvane.OpenExportedFile.h"
#include "Zel.Button.h"
#include "Zel.Data.DB.h"
#include "Zel.DataSet.h"
#include "Zel.FileNotification.h"
#include "Zel.StatusBar.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A real folder (no link) owned by us with mode 0700.
bool IsPrivateFolder(const QString& path)
{
    struct stat st{};
    // lstat describes a link itself and not its target, so a link to a folder fails the directory
    // test below.
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

QString PrivateSubfolder(const QString& parent, const QString& name)
{
    const QString path = QDir(parent).filePath(name);
    mkdir(QFile::encodeName(path).constData(), 0700);   // an existing one is checked below
    // The slash lets callers append a file name directly; an empty string means there is no usable
    // folder.
    return IsPrivateFolder(path) ? path + u'/' : QString();
}

// What the window shows and writes for a picture format: the format panel's
// text, the extension of its files and the save dialog's filter. Unknown has
// neither name nor filter; its temporary file is a JPEG.
struct TFormatKind
{
    QString Name;
    QString Extension;
    QString Filter;
};

TFormatKind FormatKind(TImageFormat format)
{
    switch (format) {
    case ifJPG: return {u"JPG"_s, u".jpg"_s, u"JPEG files"_s + u" (*.JPG)|*.JPG"_s};
    case ifPNG: return {u"PNG"_s, u".png"_s, u"PNG files"_s + u" (*.PNG)|*.PNG"_s};
    case ifGIF: return {u"GIF"_s, u".gif"_s, u"GIF files"_s + u" (*.GIF)|*.GIF"_s};
    case ifTIFF: return {u"TIF"_s, u".tif"_s, u"TIFF files"_s + u" (*.TIF)|*.TIF"_s};
    case ifBMP: return {u"BMP"_s, u".bmp"_s, u"Bitmap files"_s + u" (*.BMP)|*.BMP"_s};
    case ifICO: return {u"ICO"_s, u".ico"_s, u"ICO files"_s + u" (*.ICO)|*.ICO"_s};
    // The empty filter is what SaveClicked tests to refuse saving, while the extension is still
    // needed for the temporary file.
    default: return {QString(), u".jpg"_s, QString()};
    }
}

// Writes bytes to a file that must not exist yet, mode 0600.
bool WriteNewFile(const QString& fileName, const QByteArray& bytes)
{
    // O_EXCL makes the call fail with EEXIST when the name is taken, even by a link, so no
    // existing file is overwritten. The caller reads errno to tell this case from others.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered; the loop then goes on behind those already
        // written.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    return done == bytes.size();
}

} // namespace

void OpenWithApplication(const QString& fileName, bool openWith)
{
    if (!openWith) {
        OpenDesktopUrl(QUrl::fromLocalFile(fileName));
        return;
    }
    const QList<TDesktopApplication> apps = OpenWithApplications(fileName);
    if (apps.isEmpty())
        return;
    QDialog dialog(UxGuide()->GetMainForm());
    dialog.setObjectName(u"OpenWithDialog"_s);
    dialog.setWindowTitle(u"Open with..."_s);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QFileInfo(fileName).fileName(), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(u"Applications"_s);
    // Items are added in the order of apps, so the list's row serves as index into it after the
    // dialog closes.
    for (const TDesktopApplication& app : apps)
        list->addItem(app.Name.isEmpty() ? app.Id : app.Name);
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // Without a selected row currentRow is -1, which must not be used as an index.
    if (dialog.exec() == QDialog::Accepted && list->currentRow() >= 0)
        StartDesktopApplication(apps[list->currentRow()], fileName);
}

int PictureDivisor(int width, int height, int screenWidth, int screenHeight)
{
    if (width <= 0 || height <= 0)
        return 1;
    // The picture may take 70 percent of the screen in each direction, and the 1.0 keeps small
    // ones from being enlarged. For 4000 x 3000 on 1920 x 1080 the factors are 0.336 and 0.252; 1
    // / 0.252 is about 3.97, so the divisor is 4.
    const double f = std::min({0.7 * screenWidth / width, 0.7 * screenHeight / height, 1.0});
    // nearbyint rounds half to even in the default rounding mode
    return std::max(1, int(std::nearbyint(1 / f)));
}

QString PrivateImageFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(QFile::decodeName(runtime)))
        if (QString folder = PrivateSubfolder(QFile::decodeName(runtime), u"Korvane"_s); !folder.isEmpty())
            return folder;
    // The temporary folder is shared between users, so the user id keeps their names apart. The
    // result is empty when this folder fails the check as well.
    return PrivateSubfolder(QDir::tempPath(), u"Korvane-"_s + QString::number(getuid()));
}

TfrmImageView::TfrmImageView(QWidget* parent)
    : TCellEditorForm(u"ImageEditor"_s, true, parent)
{
    FLoadButton = AddButton(u"Load"_s, u"LoadButton"_s, u"Load image from file"_s);
    FSaveButton = AddButton(u"Save"_s, u"SaveButton"_s, u"Save image to file"_s);
    FCopyButton = AddButton(u"Copy"_s, u"CopyButton"_s, u"Copy image to clipboard"_s);
    FPasteButton = AddButton(u"Paste"_s, u"PasteButton"_s, u"Paste image from clipboard"_s);
    FClearButton = AddButton(u"Clear"_s, u"ClearButton"_s, u"Clear text"_s);
    FOpenButton = AddButton(u"Open"_s, u"OpenButton"_s, u"Open with external editor"_s);
    FOpenWithButton = AddButton(u"Open with..."_s, u"OpenWithButton"_s, u"Open with..."_s);
    FOKButton = AddButton(u"OK"_s, u"OKButton"_s, u"Save changes and close"_s, mrOk);
    FCancelButton = AddButton(u"Cancel"_s, u"CancelButton"_s, u"Close without saving"_s, mrCancel);

    FImagePanel = new QWidget(this);
    FImagePanel->setObjectName(u"ImagePanel"_s);
    FImagePanel->setAutoFillBackground(true);
    QPalette pal = FImagePanel->palette();
    pal.setColor(QPalette::Window, Qt::black);
    FImagePanel->setPalette(pal);
    FImage = new TImage(FImagePanel);
    FImage->SetStretch(true);
    FImagePanel->installEventFilter(this);
    FImage->installEventFilter(this);
    setTabOrder(FCancelButton, FImagePanel);

    // These texts don't last: the Layout call at the end reaches UpdateStatus, which sets or
    // clears all five panels.
    FStatusPanelModified = AddStatusPanel(u"Modified"_s + QString(11, u' '));
    FStatusPanelFieldName = AddStatusPanel(u"123456789012345678901234567890"_s);
    FStatusPanelSize = AddStatusPanel(u"100000000 bytes"_s);
    FStatusPanelFormat = AddStatusPanel(u"Unknown"_s);
    FStatusPanelScale = AddStatusPanel(u"10000%"_s);

    AddFileDrop(FImagePanel, [this](const QString& file) {
        if (ImageTools()->IsSupportedImage(file))
            LoadFile(file);
    });
    // The form starts locked; showEvent unlocks it once EditImage has set FReadOnly.
    SetEditable(false);

    FNotif = new TZelFileNotification(this);
    FNotif->OnChanged = TNotifyEvent::Of<&TfrmImageView::FileChanged>(this);
    FTimer = new QTimer(this);
    // The timer repeats until it is stopped, and ReloadTimer depends on that for its further
    // attempts.
    FTimer->setInterval(300);
    connect(FTimer, &QTimer::timeout, this, &TfrmImageView::ReloadTimer);

    connect(FLoadButton, &QPushButton::clicked, this, &TfrmImageView::LoadClicked);
    connect(FSaveButton, &QPushButton::clicked, this, &TfrmImageView::SaveClicked);
    connect(FCopyButton, &QPushButton::clicked, this, &TfrmImageView::CopyClicked);
    connect(FPasteButton, &QPushButton::clicked, this, &TfrmImageView::PasteClicked);
    connect(FClearButton, &QPushButton::clicked, this, &TfrmImageView::ClearClicked);
    connect(FOpenButton, &QPushButton::clicked, this, [this] { EditImageExternally(false); });
    connect(FOpenWithButton, &QPushButton::clicked, this, [this] { EditImageExternally(true); });

    ResizeToBase(800, 600);
    // Layout and UpdateStatus return at once until this is set, so calls made while the widgets
    // are still being created do nothing. The explicit Layout below is then the first that counts.
    FInitialized = true;
    FModified = false;
    Layout();
}

TfrmImageView::~TfrmImageView()
{
    // Covers a form that is destroyed without a close event; after a close there is no file left
    // to remove.
    DeleteTempFile();
}

void TfrmImageView::EditImage(TField* field, bool ReadOnly)
{
    if (!field)
        return;
    TfrmImageView form;
    form.FField = field;
    form.FReadOnly = ReadOnly || CellEditorReadOnly(field);
    form.FTitle = field->FieldName();
    auto* ds = dynamic_cast<TDLDataSet*>(field->DataSet());
    QByteArray data;
    if (ds) {
        // In insert state nothing is read and data stays empty.
        if (ds->State() != dsInsert) {
            RequireFullData(field);
            ds->GetNativeFieldData(field, data);
        }
    } else {
        data = field->AsBytes();
    }
    ImageTools()->LoadImageFromBytes(form.FImage, data);
    // The field is touched only after OK, on a writable field and with a real change; otherwise
    // the data set isn't even put into edit state.
    if (form.ShowModal() != mrOk || form.FReadOnly || !form.FModified)
        return;
    BeginCellEdit(field);
    // A cleared picture is passed on as Clear and not as a value of zero bytes.
    if (form.FImage->Picture().IsEmpty()) {
        field->Clear();
        return;
    }
    QByteArray bytes;
    ImageTools()->SaveImageToBytes(form.FImage, bytes);
    if (ds)
        ds->SetNativeFieldData(field, bytes, !bytes.isEmpty());
    else
        field->SetAsBytes(bytes);
}

void TfrmImageView::SetModified()
{
    FModified = true;
    UpdateStatus();
}

void TfrmImageView::UpdateStatus()
{
    if (!FInitialized)
        return;
    FStatusPanelModified->setText(FModified ? u" Modified"_s : QString());
    // OK stays disabled until something has changed, so an untouched picture can only be left
    // through the other ways of closing.
    FOKButton->setEnabled(FModified);
    FStatusPanelFieldName->setText(FField ? FField->FieldName() : FTitle);
    const TPicture& picture = FImage->Picture();
    FStatusPanelFormat->setText(FormatKind(ImageTools()->GetImageFormat(FImage)).Name);
    if (picture.Width() > 0 && picture.Height() > 0) {
        FStatusPanelSize->setText(u"%1x%2"_s.arg(picture.Width()).arg(picture.Height()));
        // The tighter side decides, as in Layout: 1600 x 1200 in a panel of 800 x 500 gives 50 and
        // 41, so 41% is shown. Small pictures are stretched and can go above 100.
        const int scale = std::min(FImagePanel->width() * 100 / picture.Width(),
                                   FImagePanel->height() * 100 / picture.Height());
        FStatusPanelScale->setText(u"%1%"_s.arg(scale));
    } else {
        FStatusPanelSize->clear();
        FStatusPanelScale->clear();
    }
}

void TfrmImageView::Layout()
{
    if (!FInitialized)
        return;
    const auto ux = UxGuide();
    const int mainHeight = LayoutFrame();
    FImagePanel->setGeometry(0, 0, width() - ButtonColumnWidth(), mainHeight);
    // Room for ten buttons, the nine gaps between them and both margins. SizeForPicture uses this
    // value too, so Layout must have run once before it, as the constructor ensures.
    FMinClientHeight = 10 * ux->GetCommandButtonHeight() + 9 * ux->GetSpacingBetweenButtonsVert()
                       + 2 * ux->GetSpacingDialogBoxMarginVert();
    const int minHeight = FMinClientHeight + StatusBarHeight();
    setMinimumSize(minHeight * 4 / 3, minHeight);

    const TPicture& picture = FImage->Picture();
    const int pw = picture.Width();
    const int ph = picture.Height();
    const int aw = FImagePanel->width();
    const int ah = FImagePanel->height();
    if (pw > 0 && ph > 0) {
        int w, h;
        // Compares the two aspect ratios by cross multiplication, in 64 bits against overflow. For
        // 400 x 300 in 800 x 500, 200000 < 240000 means the height limits: h = 500, w = 666, and x
        // = 67 centres it.
        if (qint64(pw) * ah < qint64(ph) * aw) {
            h = ah;
            w = int(qint64(pw) * ah / ph);
        } else {
            w = aw;
            h = int(qint64(ph) * aw / pw);
        }
        FImage->setGeometry((aw - w) / 2, (ah - h) / 2, w, h);
        setWindowTitle(u"Image Editor"_s + u": %1"_s.arg(FTitle));
    } else {
        // With no picture the image shrinks to nothing and the black panel shows.
        FImage->setGeometry(0, 0, 0, 0);
        setWindowTitle(FTitle);
    }
    UpdateStatus();
}

void TfrmImageView::SizeForPicture()
{
    const TPicture& picture = FImage->Picture();
    const int w = picture.Width();
    const int h = picture.Height();
    if (w <= 0 || h <= 0) {
        resize(800, 600);
        return;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int d = PictureDivisor(w, h, screen.width(), screen.height());
    // Large pictures are shrunk by the whole divisor, but the height never falls below what the
    // buttons need; a small picture is then shown enlarged.
    const int clientHeight = std::max(h / d, FMinClientHeight);
    const int mainHeight = clientHeight;
    // The width follows from the final height, so the aspect ratio survives the minimum: 4000 x
    // 3000 with divisor 4 gives 750 high and 1000 wide, plus the button column.
    resize(int(qint64(w) * mainHeight / h) + ButtonColumnWidth(), mainHeight + StatusBarHeight());
}

void TfrmImageView::LoadFile(const QString& fileName)
{
    ImageTools()->LoadImageFromFile(FImage, fileName);
    // Reached only when loading did not throw. Layout comes last because it fits the picture into
    // the size SizeForPicture has just set.
    SetModified();
    SizeForPicture();
    Layout();
}

void TfrmImageView::LoadClicked()
{
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(false);
    dialog->SetFilter(u"Image files"_s + u" (*.BMP, *.JPG, *.JPEG, *.PNG, *.ICO, *.GIF, *.TIF)|"
                                          "*.BMP;*.JPG;*.JPEG;*.PNG;*.ICO;*.GIF;*.TIF"_s);
    if (!dialog->Execute())
        return;
    LoadFile(dialog->GetFileName());
    // EditImage makes the form without a parent, so this centring applies only to forms that have
    // one.
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TfrmImageView::SaveClicked()
{
    const TFormatKind kind = FormatKind(ImageTools()->GetImageFormat(FImage));
    if (kind.Filter.isEmpty())
        return;
    const IOpenDialogRef dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetFilter(kind.Filter);
    dialog->SetOptions(dialog->GetOptions() | ofOverwritePrompt);
    if (!dialog->Execute())
        return;
    const QFileInfo info(dialog->GetFileName());
    // The extension always follows the picture's real format, and only the last suffix is
    // replaced: "a.b.png" for a JPEG becomes "a.b.jpg".
    ImageTools()->SaveImageToFile(FImage, info.dir().filePath(info.completeBaseName() + kind.Extension));
}

void TfrmImageView::CopyClicked()
{
    if (!FImage->Picture().IsEmpty())
        QGuiApplication::clipboard()->setImage(FImage->Picture().Image());
}

void TfrmImageView::PasteClicked()
{
    if (FReadOnly)
        return;
    const QImage source = QGuiApplication::clipboard()->image();
    if (source.isNull())
        return;
    // drawn onto a new 24-bit bitmap, which then stores as BMP
    QImage bitmap(source.size(), QImage::Format_RGB888);
    // The format has no alpha channel, so transparent parts of the pasted image come out white.
    bitmap.fill(Qt::white);
    // The unnamed painter is destroyed at the end of the statement and so has finished before the
    // bitmap is handed on.
    QPainter(&bitmap).drawImage(0, 0, source);
    FImage->Picture().SetImage(bitmap);
    FImage->update();
    SetModified();
    SizeForPicture();
    Layout();
}

void TfrmImageView::ClearClicked()
{
    FImage->Picture().Clear();
    SetModified();
    // The window keeps its size here; only the image is collapsed and the status texts are
    // refreshed.
    Layout();
    update();
}

void TfrmImageView::EditImageExternally(bool openWith)
{
    // A file from an earlier call is opened again while it still exists, so edits already made
    // outside are not replaced by a fresh copy.
    if (FFileName.isEmpty() || !QFileInfo::exists(FFileName)) {
        const QString folder = PrivateImageFolder();
        if (folder.isEmpty())
            throw Exception(u"Could not create a private folder for the temporary picture"_s);
        const TImageFormat format = ImageTools()->GetImageFormat(FImage);
        QByteArray bytes;
        if (!FImage->Picture().IsEmpty())
            ImageTools()->SaveImageToBytes(FImage, bytes);
        if (bytes.isEmpty()) {
            // always a file to open: a blank 96 x 96 JPEG
            QImage bitmap(96, 96, QImage::Format_RGB888);
            bitmap.fill(Qt::white);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            bitmap.save(&buffer, "JPG");
        }
        QString name;
        // Each pass makes a new name, and only a name already taken leads to another pass; any
        // other failure leaves the loop.
        do
            name = folder + QUuid::createUuid().toString(QUuid::WithBraces) + FormatKind(format).Extension;
        while (!WriteNewFile(name, bytes) && errno == EEXIST);
        if (!QFileInfo::exists(name))
            throw Exception(u"Could not write the temporary picture %1"_s.arg(name));
        // Set only now, so the reload and the clean-up don't work with a name for which no file
        // was made.
        FFileName = name;
    }
    OpenWithApplication(FFileName, openWith);
    // For a read-only field the file is opened but not watched, so outside changes never reach the
    // form.
    if (!FReadOnly) {
        FNotif->Stop();
        FNotif->SetFileName(FFileName);
        // name changes too: many programs save by writing a new file and
        // renaming it over the old one, which changes no file in place
        FNotif->SetOptions(foNotifyFilename | foNotifySize | foNotifyLastWrite);
        FNotif->Start();
    }
}

void TfrmImageView::FileChanged(QObject*)
{
    // Restarting pushes the reload back, so a burst of notifications from one save leads to a
    // single read 300 ms after the last.
    FTimer->stop();
    FTimer->start();
}

void TfrmImageView::ReloadTimer()
{
    // The timer is left running on purpose of the repeat: while a program replaces the file by
    // renaming, the name can be missing for a moment, and the next tick looks again.
    if (!QFileInfo::exists(FFileName))
        return;
    try {
        ImageTools()->LoadImageFromFile(FImage, FFileName);
        FImage->update();
        SetModified();
        SizeForPicture();
        Layout();
        // Stopped only after a complete reload; an exception before this line leaves the timer
        // running.
        FTimer->stop();
    } catch (...) {
        // the outside program may still hold the file: tried again in 300 ms
    }
}

void TfrmImageView::DeleteTempFile()
{
    // Watching ends first, so the removal below is not reported as a change to the picture.
    if (FNotif)
        FNotif->Stop();
    if (!FFileName.isEmpty())
        QFile::remove(FFileName);
}

void TfrmImageView::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    // FReadOnly is assigned after construction, so the buttons can be set only at this point.
    FLoadButton->setEnabled(!FReadOnly);
    FClearButton->setEnabled(!FReadOnly);
    FPasteButton->setEnabled(!FReadOnly);
    SetEditable(!FReadOnly);
    SizeForPicture();
    Layout();
}

void TfrmImageView::closeEvent(QCloseEvent* event)
{
    TViewForm::closeEvent(event);
    DeleteTempFile();
}

void TfrmImageView::keyPressEvent(QKeyEvent* event)
{
    // Other modifiers, such as the keypad's, are masked out, while Shift or Alt together with Ctrl
    // still prevent a match.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_C && FCopyButton->isEnabled()) {
        CopyClicked();
        return;
    }
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_V && FPasteButton->isEnabled()) {
        PasteClicked();
        return;
    }
    TViewForm::keyPressEvent(event);
}

bool TfrmImageView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == FImagePanel || watched == FImage) && event->type() == QEvent::MouseButtonDblClick) {
        // Flips only the maximised bit and keeps the other window states. The event is consumed
        // because an ignored double click on the image would go on to the panel, also watched, and
        // flip the state back.
        setWindowState(windowState() ^ Qt::WindowMaximized);
        return true;
    }
    return TCellEditorForm::eventFilter(watched, event);
}
