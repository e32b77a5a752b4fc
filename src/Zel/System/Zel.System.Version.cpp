/*
 * Keeps one record per file in a process-wide cache keyed by canonical path; the program's own
 * record copies the registered texts when it is made, so texts registered later never reach it.
 */
#include "Zel.System.Version.h"

#include "Zel.AppFolders.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace {

std::mutex programTextsLock;

TVersionTexts& ProgramTexts()
{
    // Made on the first call and never freed, so initialisers and exit code may use it in any
    // order.
    static TVersionTexts* const texts = new TVersionTexts;
    return *texts;
}

QString FileIdentity(const QString& fileName)
{
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    return canonical.isEmpty() ? fileName : canonical;
}

} // namespace

TVersion::TVersion(const QString& FileName) : FFileName(FileName)
{
    const QString program = QFileInfo(GetProgramPath()).canonicalFilePath();
    // Without the empty test, an empty FileName would equal an unresolved program path and receive
    // the program's texts.
    if (!program.isEmpty() && FileIdentity(FileName) == program) {
        std::scoped_lock lock(programTextsLock);
        FTexts = ProgramTexts();
    }
}

const TVersion& TFileList::GetFileItem(const QString& FileName)
{
    const QString key = FileIdentity(FileName);
    std::scoped_lock lock(FLock);
    std::unique_ptr<TVersion>& slot = FFiles[key];
    // A new key arrives as a null slot; if making the record throws, the next request tries again.
    if (!slot)
        slot = std::make_unique<TVersion>(FileName);
    return *slot;
}

qsizetype TFileList::Count() const
{
    std::scoped_lock lock(FLock);
    return static_cast<qsizetype>(FFiles.size());
}

const TVersion& GetFileVersionInfo(const QString& FileName)
{
    // Lives for the whole run; records handed out stay valid to the end.
    static TFileList* const files = new TFileList;
    return files->GetFileItem(FileName);
}

void SetProgramVersionTexts(const TVersionTexts& texts)
{
    std::scoped_lock lock(programTextsLock);
    ProgramTexts() = texts;
}
