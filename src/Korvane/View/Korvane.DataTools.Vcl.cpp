/*
 * Renders a result set to lines of text and puts them into a plain text view, and also supplies
 * the function that names the image format of a blob. That function is installed as a hook by a
 * unit registration.
 */
#include "Korvane.DataTools.Vcl.h"

#include "Zel.System.Initialization.h"
#include "Zel.UI.ImageTools.h"

#include <QtCore/QBuffer>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

QString ImageKind(const QByteArray& head)
{
    const IImageToolsRef tools = ImageTools();
    // Without the image tools the answer is empty, the same as for an unknown format.
    if (!tools)
        return QString();
    // QBuffer takes a pointer to a modifiable array, hence the copy of the constant head.
    QByteArray bytes = head;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    switch (tools->GetImageFormat(stream)) {
    case ifJPG: return u"JPG"_s;
    case ifPNG: return u"PNG"_s;
    case ifGIF: return u"GIF"_s;
    case ifTIFF: return u"TIFF"_s;
    case ifBMP: return u"BMP"_s;
    case ifICO: return u"ICO"_s;
    default: return QString();
    }
}

void InstallImageKind()
{
    SetBlobImageKindHook(&ImageKind);
}

const TUnitRegistration unitReg("Korvane.DataTools.Vcl", uoRegistrations, &InstallImageKind);

class TWaitScope
{
public:
    explicit TWaitScope(QPlainTextEdit* edit) : FEdit(edit)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FEdit->setUpdatesEnabled(false);
    }
    ~TWaitScope()
    {
        FEdit->setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;

private:
    QPlainTextEdit* FEdit;
};

} // namespace

void ShowDataSetAsText(TDataSet* DataSet, QPlainTextEdit* RichEdit, std::int64_t MemoryLimit,
    const TDataToolsProgress& Progress, bool AsRecords)
{
    TWaitScope wait(RichEdit);
    QStringList lines;
    DataSetToText(DataSet, lines, MemoryLimit, Progress, AsRecords);
    // The text is set in one call after rendering, so an error in DataSetToText leaves the old
    // content in place.
    RichEdit->setPlainText(lines.join(u'\n'));
    QTextCursor cursor = RichEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    RichEdit->setTextCursor(cursor);
}
