/*
 * Reserves a temporary name beside the target, then moves that file over the target on Commit, or
 * deletes it in the destructor.
 */
#include "Zel.System.FileReplacement.h"

#include "Zel.System.FileTools.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void ThrowFileError(const QString& text, const QString& fileName, const QString& reason)
{
    throw EFileError(LoadResString(text) + u" \""_s + fileName + u"\". "_s + reason);
}

} // namespace

TFileReplacement::TFileReplacement(const QString& FileName)
    : FFileName(FileName)
{
    QTemporaryFile temp(FileName + u".XXXXXX"_s);
    if (!temp.open())
        ThrowFileError(u"Cannot create file"_s, FileName, temp.errorString());
    // Until here the file removes itself, so a failed open leaves nothing behind; from here the
    // destructor is responsible.
    temp.setAutoRemove(false);
    FTempName = temp.fileName();
}

TFileReplacement::~TFileReplacement()
{
    if (!FCommitted)
        QFile::remove(FTempName);
}

void TFileReplacement::Commit()
{
    const QByteArray target = QFile::encodeName(FFileName);
    struct stat st{};
    mode_t mode;
    if (::stat(target.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // a new file as any other the user makes (the temporary one is private)
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With a umask of 022 this gives 0644.
        mode = 0666 & ~mask;
    }
    ::chmod(QFile::encodeName(FTempName).constData(), mode);
    // Both names are in one folder, so the rename replaces the target in one step. On failure
    // FCommitted stays false and the destructor removes the temporary file.
    if (::rename(QFile::encodeName(FTempName).constData(), target.constData()) != 0)
        ThrowFileError(u"Cannot write file"_s, FFileName, qt_error_string(errno));
    FCommitted = true;
}
