#pragma once
// The script library the program declares to its Pascal scripts: the file
// attribute and date constants, the library's types, the file and folder,
// string and number, date and time and byte routines, and the search state
// TSearchRec. On Linux the attributes mean: faReadOnly no write permission
// for the user, faHidden a name beginning with ".", faSysFile devices,
// sockets and FIFOs, faNormal a plain file with no other bit; faArchive,
// faVolumeID and faTemporary are never set. File dates are packed local
// date-times (date in the high 16 bits). Handles are POSIX descriptors.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

class TPsCompiler;

// TSearchRec and every declaration of the library, in their order.
void DeclareScriptLibrary(TPsCompiler& Compiler);
void DeclareSearchRec(TPsCompiler& Compiler);

// The state of one FindFirst search: the entries still to come.
class TPsSearchRec : public QObject
{
    Q_OBJECT

public:
    int ExcludeAttr = 0;
    QString Folder;
    QStringList Pending;
    QString Name;
    int Time = 0;
    int64_t Size = 0;
    int Attr = 0;
    bool Open = false;
};

// The attribute bits of a file system entry (symbolic links followed);
// -1 when it does not exist.
int PsFileAttributes(const QString& Path, bool FollowLinks = true);
// The packed local date and time of a time in seconds since the epoch.
int PsPackFileDate(int64_t SecondsSinceEpoch);
// A date-time (days since 1899-12-30) from a packed file date; 0 for an invalid one.
double PsFileDateToDateTime(int FileDate);
// Format of the run-time library over [type, value] pairs.
QString PsFormat(const QString& Format, const class TPsValue& Args);
