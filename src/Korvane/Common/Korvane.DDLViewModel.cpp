/*
 * Builds the text of the DDL tab and announces its changes. The setters for metadata, object and
 * formatting, and a schema refresh, lead to BuildText, which picks the source, formats it if asked
 * and stores it through SetDDL. Setting a value equal to the current one does nothing.
 */
#include "Korvane.DDLViewModel.h"

#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

TKorvaneDDLViewModel::TKorvaneDDLViewModel(QObject* parent) : TViewModel(parent)
{
    SetTitle(LoadResString(u"DDL"_s));
}

void TKorvaneDDLViewModel::SetCurrentMetadata(TDLSQLiteMetadata* Value)
{
    if (FCurrentMetadata == Value)
        return;
    FCurrentMetadata = Value;
    NotifyPropertyChanged(u"CurrentMetadata"_s);
    BuildText();
}

void TKorvaneDDLViewModel::SetCurrentObject(QObject* Value)
{
    if (FCurrentObject == Value)
        return;
    FCurrentObject = Value;
    NotifyPropertyChanged(u"CurrentObject"_s);
    BuildText();
}

void TKorvaneDDLViewModel::SetDDL(const QString& Value)
{
    if (FDDL == Value)
        return;
    FDDL = Value;
    NotifyPropertyChanged(u"DDL"_s);
}

void TKorvaneDDLViewModel::SetShowFormatted(bool Value)
{
    if (FShowFormatted == Value)
        return;
    FShowFormatted = Value;
    BuildText();
    NotifyPropertyChanged(u"ShowFormatted"_s);
}

void TKorvaneDDLViewModel::MetadataAfterRefresh(QObject*)
{
    BuildText();
}

void TKorvaneDDLViewModel::BuildText()
{
    QString text;
    // FCurrentMetadata is a QPointer, so a deleted metadata object reads as null here and the text
    // becomes empty. A selected object that is no metadata item falls back to the whole database.
    if (FCurrentMetadata) {
        if (const auto* item = qobject_cast<const TMetadataBaseItem*>(FCurrentObject.data()))
            text = item->DDL();
        else
            text = FCurrentMetadata->DDL();
        if (FShowFormatted)
            text = FormatSQLScript(text);   // a parse error leaves DDL as it was
    }
    SetDDL(text);
}
ZEL_REGISTER_CLASS(TKorvaneDDLViewModel)
