/*
 * Gathers encoded text for the delimited writers and passes it to the stream in pieces. BeginText
 * must run first: it drops leftovers, finds the fields and writes the mark before any line. Text
 * waits in FOut and bytes in FBytes, and the bytes are the older part, so flushing keeps that
 * order.
 */
#include "Zel.Data.ExportToText.h"

#include "Zel.DataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QIODevice>

using namespace Qt::StringLiterals;

void TTextExporter::WritePreamble(QIODevice& Stream)
{
    if (FEncoding && !FEncoding->GetPreamble().isEmpty())
        WriteAllBytes(Stream, FEncoding->GetPreamble());
}

void TTextExporter::WriteText(QIODevice& Stream, const QString& Text)
{
    if (Text.isEmpty())
        return;
    if (!FEncoding)
        throw EAssertionFailed(u"no encoding set"_s, "Zel.Data.ExportToText");
    WriteAllBytes(Stream, FEncoding->GetBytes(Text));
}

void TTextExporter::MoveTextToBytes()
{
    if (FOut.isEmpty())
        return;
    // No check for a missing encoding here: bytes are gathered only while Utf8Output holds, which
    // needs one.
    FBytes += FEncoding->GetBytes(FOut);
    FOut.resize(0);
}

void TTextExporter::FlushText(QIODevice& Stream)
{
    // With no bytes waiting, the text is encoded and written directly, without the detour through
    // FBytes.
    if (FBytes.isEmpty()) {
        WriteText(Stream, FOut);
        FOut.resize(0);
        return;
    }
    MoveTextToBytes();
    WriteAllBytes(Stream, FBytes);
    FBytes.resize(0);
}

void TTextExporter::EndExport(QIODevice& Stream)
{
    FlushText(Stream);
    TDataSetExporter::EndExport(Stream);
}

void TTextExporter::BeginText(QIODevice& Stream)
{
    FOut.resize(0);
    FBytes.resize(0);
    FUtf8Output = FEncoding && FEncoding->Name() == "UTF-8";
    FFields = FindExportFields(DataSet(), FieldNames());
    FDLDataSet = qobject_cast<TDLDataSet*>(DataSet());
    FStoredClassDataSet = FDLDataSet && FDLDataSet->KeepsStorageClasses() ? FDLDataSet : nullptr;
    if (FWriteEncodingPreamble)
        WritePreamble(Stream);
}

TField* TTextExporter::ColumnField(int Index) const
{
    return ExportField(DataSet(), FFields, FieldNames(), Index);
}
