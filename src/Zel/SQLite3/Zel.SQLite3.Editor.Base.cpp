#include "Zel.SQLite3.Editor.Base.h"

using namespace Qt::StringLiterals;

TSQLiteBaseEditor::TSQLiteBaseEditor(QObject* parent) : TNotifyPropertyChanged(parent) {}

QString ScriptStatement(const QString& Statement)
{
    return Statement + u";\r\n"_s;
}
