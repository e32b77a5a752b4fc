#pragma once
// TFileName and TDirectoryName: the types of published properties that hold
// a file or a folder path. They are texts, but each is its own C++ type, so
// that a property's type tells the object editor to offer a file or a folder
// browser. The unit registers the text conversions and the JSON text form at
// unit initialisation.

#include <QtCore/QMetaType>
#include <QtCore/QString>

struct TFileName : QString
{
    using QString::QString;
    TFileName() = default;
    TFileName(const QString& text) : QString(text) {}
    TFileName(QString&& text) : QString(std::move(text)) {}
};
Q_DECLARE_METATYPE(TFileName)

struct TDirectoryName : QString
{
    using QString::QString;
    TDirectoryName() = default;
    TDirectoryName(const QString& text) : QString(text) {}
    TDirectoryName(QString&& text) : QString(std::move(text)) {}
};
Q_DECLARE_METATYPE(TDirectoryName)
