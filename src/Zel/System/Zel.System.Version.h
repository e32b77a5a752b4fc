#pragma once
// Version texts of files, read once per file and cached for the whole run.
// Linux files carry no version resource: the program's own file answers the
// texts that the product registers from its build (SetProgramVersionTexts),
// every other file answers empty texts. The cache is locked: the main thread
// and the version check's thread may ask at once and get the one record.

#include <QtCore/QString>

#include <map>
#include <memory>
#include <mutex>

struct TVersionTexts
{
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTradeMarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString Language;
};

// One file's version texts, read when made and never refreshed.
class TVersion
{
public:
    explicit TVersion(const QString& FileName);

    const QString& FileName() const { return FFileName; }
    const QString& CompanyName() const { return FTexts.CompanyName; }
    const QString& FileDescription() const { return FTexts.FileDescription; }
    const QString& FileVersion() const { return FTexts.FileVersion; }
    const QString& InternalName() const { return FTexts.InternalName; }
    const QString& LegalCopyright() const { return FTexts.LegalCopyright; }
    const QString& LegalTradeMarks() const { return FTexts.LegalTradeMarks; }
    const QString& OriginalFilename() const { return FTexts.OriginalFilename; }
    const QString& ProductName() const { return FTexts.ProductName; }
    const QString& ProductVersion() const { return FTexts.ProductVersion; }
    const QString& Comments() const { return FTexts.Comments; }
    const QString& Language() const { return FTexts.Language; }

private:
    QString FFileName;
    TVersionTexts FTexts;
};

class TFileList
{
public:
    // The cached record of the file, made on the first request. File names
    // are case-sensitive here: a file is known by its canonical path (the
    // name as given when the file does not exist), so two spellings of one
    // file share the record and two files differing in letter case do not.
    const TVersion& GetFileItem(const QString& FileName);
    qsizetype Count() const;

private:
    mutable std::mutex FLock;   // guards the look-up and the insertion
    std::map<QString, std::unique_ptr<TVersion>> FFiles;
};

// The process-wide cache's record; callers never free it.
const TVersion& GetFileVersionInfo(const QString& FileName);

// The texts that the program's own file answers; set by the product at unit
// initialisation, before anyone asks.
void SetProgramVersionTexts(const TVersionTexts& texts);
