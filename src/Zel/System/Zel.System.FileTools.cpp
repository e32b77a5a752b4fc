#include "Zel.System.FileTools.h"

#include "Zel.System.Classes.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void ThrowFileError(const QString& text, const QFile& file)
{
    throw EFileError(LoadResString(text) + u" \""_s + file.fileName() + u"\". "_s + file.errorString());
}

} // namespace

void OpenForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(u"Cannot open file"_s, file);
}

void CreateForWriting(QFile& file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ThrowFileError(u"Cannot create file"_s, file);
}

qint64 GetFileSizeByName(const QString& FileName)
{
    struct stat st{};
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<qint64>(st.st_size);
}

void WriteTextToStream(const QString& Text, QIODevice& Stream, const TEncoding* Encoding)
{
    std::unique_ptr<TEncoding> ownEncoding;
    if (!Encoding) {
        ownEncoding = TEncoding::UTF8();
        Encoding = ownEncoding.get();
    }
    const QByteArray bytes = Encoding->GetBytes(Text);
    if (bytes.isEmpty())
        return;
    const QByteArray all = Encoding->GetPreamble() + bytes;
    if (Stream.write(all) != all.size())
        throw EFileError(LoadResString(u"Cannot write text: "_s) + Stream.errorString());
}

void WriteTextFile(const QString& Text, const QString& FileName, const TEncoding* Encoding)
{
    QFile file(FileName);
    CreateForWriting(file);
    WriteTextToStream(Text, file, Encoding);
    if (!file.flush())
        ThrowFileError(u"Cannot write file"_s, file);
}

QString ReadTextFromStream(QIODevice& Stream, const TEncoding& Encoding)
{
    QByteArray bytes = Stream.readAll();
    if (bytes.isEmpty())
        return QString();
    const QByteArray& preamble = Encoding.GetPreamble();
    if (!preamble.isEmpty() && bytes.startsWith(preamble))
        bytes.remove(0, preamble.size());
    return Encoding.GetString(bytes);
}

QString ReadTextFile(const QString& FileName, const TEncoding* Encoding)
{
    std::unique_ptr<TEncoding> detected;
    if (!Encoding) {
        detected = DetectFileEncoding(FileName);
        Encoding = detected.get();
    }
    QFile file(FileName);
    OpenForReading(file);
    return ReadTextFromStream(file, *Encoding);
}

QString ReadTextFileDetectEncoding(const QString& FileName)
{
    const std::unique_ptr<TEncoding> encoding = DetectFileEncoding(FileName);
    return ReadTextFile(FileName, encoding.get());
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

void LoadStringsFromTextFile(TStringList& Strings, const QString& FileName)
{
    Strings.SetLines(SplitTextLines(ReadTextFileDetectEncoding(FileName)));
}
