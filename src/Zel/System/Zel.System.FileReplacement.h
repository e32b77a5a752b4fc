#pragma once
// A file the user keeps, written by a library that takes a file name: the
// library writes TempName(), a new file beside the target, and Commit
// renames it over the target, which keeps its permissions. Until Commit
// the old file is as it was; without Commit the temporary file is removed.
// An unwritable folder raises EFileError (Zel.System.FileTools) naming
// the target. One thread, the caller's.

#include <QtCore/QString>

class TFileReplacement
{
public:
    explicit TFileReplacement(const QString& FileName);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    const QString& TempName() const { return FTempName; }
    void Commit();

private:
    QString FFileName;
    QString FTempName;
    bool FCommitted = false;
};
