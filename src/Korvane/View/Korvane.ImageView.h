#pragma once
// The image cell editor: the picture of one field fitted into a black area,
// loading and saving files, copy, paste and clear, and outside editing
// through a temporary file in a private folder that is watched and read back
// 300 ms after the last change. OK writes the picture back in its own format
// when it was changed, an emptied picture as NULL. Main thread; EditImage
// creates, shows modally and frees it.

#include "Korvane.CellEditorForm.h"

#include <QtCore/QStringList>

class QLabel;
class QTimer;
class TField;
class TImage;
class TZelButton;
class TZelFileNotification;

class TfrmImageView : public TCellEditorForm
{
    Q_OBJECT

public:
    explicit TfrmImageView(QWidget* parent = nullptr);
    // Deletes the temporary file.
    ~TfrmImageView() override;

    // ReadOnly: a read-only view opened it; the picture is shown, never written.
    static void EditImage(TField* field, bool ReadOnly = false);

    TImage* Image() const { return FImage; }
    QWidget* ImagePanel() const { return FImagePanel; }
    bool Modified() const { return FModified; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    // The temporary file of outside editing; empty until one exists.
    const QString& TempFileName() const { return FFileName; }
    // Writes the picture to the temporary file when there is none yet, opens
    // it (with the chooser when openWith) and, unless read-only, watches it.
    void EditImageExternally(bool openWith);
    // The client size for the picture: reduced by a whole divisor to fit 70 %
    // of the screen, never lower than the button column needs.
    void SizeForPicture();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout() override;
    void UpdateStatus();
    void SetModified();
    void LoadFile(const QString& fileName);
    void LoadClicked();
    void SaveClicked();
    void CopyClicked();
    void PasteClicked();
    void ClearClicked();
    void FileChanged(QObject* sender);
    void ReloadTimer();
    void DeleteTempFile();

    TZelButton* FLoadButton = nullptr;
    TZelButton* FSaveButton = nullptr;
    TZelButton* FCopyButton = nullptr;
    TZelButton* FPasteButton = nullptr;
    TZelButton* FClearButton = nullptr;
    TZelButton* FOpenButton = nullptr;
    TZelButton* FOpenWithButton = nullptr;
    TZelButton* FOKButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    QWidget* FImagePanel = nullptr;
    TImage* FImage = nullptr;
    QLabel* FStatusPanelFormat = nullptr;
    QLabel* FStatusPanelScale = nullptr;
    TZelFileNotification* FNotif = nullptr;
    QTimer* FTimer = nullptr;
    TField* FField = nullptr;
    QString FTitle;
    QString FFileName;
    int FMinClientHeight = 0;
    bool FReadOnly = false;
    bool FInitialized = false;
    bool FModified = false;
};

// The whole divisor a picture opens reduced by: 1 ÷ f rounded half to even,
// f the smaller of 0.7 × screen ÷ picture on each axis, at most 1.
int PictureDivisor(int width, int height, int screenWidth, int screenHeight);

// The private folder of temporary pictures: "Korvane/" under
// $XDG_RUNTIME_DIR when that is a folder of ours with mode 0700, else
// "Korvane-<uid>/" in the temporary folder; made with mode 0700 and used only
// when it is a real folder (no link) of ours with that mode. Empty when no
// such folder can be had: in a shared folder another user could pre-create
// the file, read the picture or swap in one that OK stores.
QString PrivateImageFolder();

// Opens a file with the application the desktop associates with its type, or
// (openWith) with one the user picks in a chooser over the applications
// named for that type; the chosen entry's program starts with an argument
// list, never through a shell. Nothing happens when there is none to pick.
void OpenWithApplication(const QString& fileName, bool openWith);
