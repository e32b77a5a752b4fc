#pragma once
// A small ini file: "[Section]" headers and "Key=Value" lines, section and key
// names compared without regard to letter case, the file's other lines
// (comments, blank lines) kept as they stand when it is written back.
// Numbers are read and written in the C locale. Not thread-safe: one owner.

#include <QtCore/QString>
#include <QtCore/QStringList>

class TIniFile
{
public:
    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return FFileName; }

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, or hexadecimal with "0x" or "$"; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // An integer (non-zero is true) or "true"/"false" in any letter case;
    // anything else gives the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    // Written as 1 or 0.
    void WriteBool(const QString& section, const QString& key, bool value);

    // Writes the lines back to the file (replacing it through a temporary
    // file, so a failed write leaves the old file whole). False on any error.
    bool UpdateFile() const;

private:
    // Index of the "[section]" line, or -1.
    int FindSection(const QString& section) const;
    // Index of the key's line inside the section starting at sectionLine, or -1.
    int FindKey(int sectionLine, const QString& key) const;
    int SectionEnd(int sectionLine) const;

    QString FFileName;
    QStringList FLines;
};
