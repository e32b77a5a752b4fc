#pragma once
// Resource strings: every user-visible text of the program is written in
// English in the code and loaded through LoadResString, so that the language
// dictionary can put the translation in its place. Without a replacement
// installed (before the dictionary exists) the text comes back unchanged.
// Any thread.
//
//   throw Exception(LoadResString(u"Cancel import?"_s));

#include "Zel.System.CodeRedirect.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

QString LoadResString(const QString& text);
// LoadResString of the text, then its %s / %d place-holders filled with args
// (FormatText).
QString LoadResString(const QString& text, const QStringList& args);

// The hook point of LoadResString; the localisation installs itself here.
extern TCodeRedirect<QString(const QString& text)> LoadResStringHook;

// Fills the place-holders %s and %d (and the other conversion letters of the
// classic format routine: %x %u %f %g %e) in order from args, each optionally
// with an argument index, flags, width and precision ("%1:s", "%-10s");
// "%%" is a percent sign. A place-holder without an argument stays as written.
QString FormatText(const QString& format, const QStringList& args);
