#pragma once
// The file label's shortening measured on screen: the path shortened to
// MaxWidth pixels as Font draws it on Window's screen, folders separated by
// "/" (so an absolute path has no drive to keep and a shortened one starts
// with ".../"). Main thread.

#include <QtCore/QString>

class QFont;
class QWidget;

QString ShortenFileName(const QString& FileName, int MaxWidth, const QWidget* Window, const QFont& Font);
