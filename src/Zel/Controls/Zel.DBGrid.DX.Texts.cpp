// The texts a cell shows: limited and wrapped display texts, links, null
// and suspicious values, and the images of blob cells.
#include "Zel.DBGrid.DX.h"

#include "Zel.DataSet.h"
#include "Zel.DBGrid.DX.Internal.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.ImageTools.h"

#include <QtCore/QBuffer>

using namespace Qt::StringLiterals;

namespace {

// How many leading bytes CellImage shows to the format check; the decoding itself gets the whole
// value.
constexpr int kPreviewBytes = 128;

} // namespace

// --- Texts ----------------------------------------------------------------

QString TZelDBGridDX::LimitDisplayText(const QString& Text, int L)
{
    // A limit of 0 or less means no limit.
    if (L <= 0 || Text.size() <= L)
        return Text;
    qsizetype m = 0;
    for (const QChar c : {QChar(u' '), QChar(u'\r'), QChar(u'\n')}) {
        const qsizetype p = Text.indexOf(c) + 1;   // 1-based, 0 when missing
        if (p > 0 && (m == 0 || p < m))
            m = p;
    }
    // A missing character counts as position 0, so the rule asks for all three.
    if (Text.indexOf(u' ') < 0 || Text.indexOf(u'\r') < 0 || Text.indexOf(u'\n') < 0)
        m = 0;
    // m is the 1-based place of the first blank or line break, or 0. With L = 5, "abcdefgh"
    // becomes "abcde(...)", while "ab cd\r\nefgh" has m = 3 and is returned whole. A cut text is
    // five characters longer than L.
    if (m == 0 || m > L)
        return Text.left(L) + u"(...)"_s;
    return Text;
}

QString TZelDBGridDX::WrapHintText(const QString& Text, int Width)
{
    QString s = Text;
    int column = 1;
    qsizetype blank = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            column = 1;
            blank = -1;
            continue;
        }
        if (c == u' ') {
            blank = i;
            continue;
        }
        // Only characters other than blanks advance the column. With Width 5, "aaa bbb" reaches 6
        // at the second b, and the blank before the word becomes the line break. A word with no
        // blank before it on its line stays whole, however long.
        if (++column > Width && blank >= 0) {
            s[blank] = u'\r';
            s.insert(blank + 1, u'\n');
            // Steps back to the inserted line feed, so the loop goes on with the first letter of
            // the moved word and counts it in full on the new line.
            i = blank + 1;
            column = 1;
            blank = -1;
        }
    }
    return s;
}

bool TZelDBGridDX::TextHoldsLink(const QString& Text)
{
    // Two leading backslashes, a network path.
    if (Text.startsWith(u"\\\\"_s))
        return true;
    const QString lower = Text.toLower();
    // The marks may stand anywhere in the text. This decides how a cell looks; a click opens fewer
    // schemes than are listed here.
    for (const char16_t* s : {u"://", u"www.", u"mailto:", u"callto:", u"notes:"})
        if (lower.contains(QStringView(s)))
            return true;
    return false;
}

QString TZelDBGridDX::CellDisplayText(qint64 Row, TField* Field)
{
    TDLDataSet* ds = DLDataSet();
    TDLRecData* rec = RowRecData(Row);
    if (!rec || !Field)
        return {};
    QString text;
    try {
        // The field is read from this row's record while the scope lives, so the dataset need not
        // move to the row.
        TReadRecordScope scope(ds, rec);
        auto* sql = qobject_cast<TDLSQLDataSet*>(ds);
        if (Field->IsNull()) {
            // A value not given yet is no NULL: the column default may apply.
            if (Row == TZelGridDBDataController::kNewRecord)
                return {};
            // The field can report null while the record does hold data; such a blob is shown as
            // present.
            if (IsBlobType(Field->DataType()) && !CellValueIsNull(Row, Field))
                return u"(blob)"_s;
            // The controller's alignment code compares with the literal "(null)" and "(blob)" to
            // centre them, so a change of wording has to be made there too.
            return FShowNullValues ? u"(null)"_s : QString();
        }
        if (IsBlobType(Field->DataType())) {
            bool handled = false;
            if (OnGetBlobDisplayText)
                OnGetBlobDisplayText(this, Field, true, text, handled);
            // The handler's text counts only when it sets handled, and it is not shortened.
            return handled ? text : u"(blob)"_s;
        }
        if (sql) {
            // SQLite lets a column of another type hold raw bytes, so the stored value is checked,
            // not just the field type.
            const QVariant actual = sql->GetActualValue(Field);
            if (actual.typeId() == QMetaType::QByteArray)
                return u"(blob)"_s;
            text = sql->GetActualDisplayValue(Field);
        } else {
            text = Field->DisplayText();
        }
        text = LimitDisplayText(text, EffectiveMaxDisplayTextLength());
    } catch (const Exception&) {
        // the text as far as it got
    }
    return text;
}

bool TZelDBGridDX::IsSuspiciousValue(qint64 Row, TField* Field)
{
    auto* sql = qobject_cast<TDLSQLDataSet*>(DataSet());
    // A dataset of another kind leaves rec null, so its values are never suspicious.
    TDLRecData* rec = sql ? RowRecData(Row) : nullptr;
    if (!rec)
        return false;
    try {
        TReadRecordScope scope(sql, rec);
        return sql->IsSuspiciousValue(Field);
    } catch (const Exception&) {
        return false;
    }
}

bool TZelDBGridDX::CellValueIsNull(qint64 Row, TField* Field)
{
    TDLDataSet* ds = DLDataSet();
    TDLRecData* rec = RowRecData(Row);
    if (!rec || !qobject_cast<TDLSQLDataSet*>(ds))
        return true;
    try {
        // Asks the record itself rather than the field, which is what lets CellDisplayText tell
        // the two apart.
        return !rec->GetHasData(Field);
    } catch (const Exception&) {
        return true;
    }
}

bool TZelDBGridDX::CellHoldsLink(qint64 Row, TField* Field)
{
    if (IsBlobType(Field->DataType()))
        return false;
    // Works on the shortened text, so a link mark beyond the display limit is not noticed.
    return TextHoldsLink(CellDisplayText(Row, Field));
}

QImage TZelDBGridDX::CellImage(qint64 Row, TField* Field)
{
    TDLDataSet* ds = DLDataSet();
    TDLRecData* rec = RowRecData(Row);
    if (!rec || !FShowImages || !IsBlobType(Field->DataType()))
        return {};
    // Decoded once per buffered record: the window's pictures are kept until
    // it moves. The record being inserted changes as it is typed.
    const QString key = QString::number(Row) + u':' + Field->FieldName();
    // The key is record number and field name. Reload empties the cache, as the same number may
    // then mean another record.
    const auto cached = FPictures.constFind(key);
    if (cached != FPictures.constEnd())
        return *cached;
    QImage image;
    try {
        TReadRecordScope scope(ds, rec);
        if (!Field->IsNull()) {
            bool handled = false;
            QString text;
            // Called with false here and true for the text. A handler that sets handled keeps the
            // picture from being decoded; its text is dropped.
            if (OnGetBlobDisplayText)
                OnGetBlobDisplayText(this, Field, false, text, handled);
            const QByteArray bytes = Field->AsBytes();
            // Without a limit set on the dataset, blobs above 100000 bytes are not decoded.
            const int maxBlob = ds->MaxBlobSize() > 0 ? ds->MaxBlobSize() : 100000;
            if (!handled && bytes.size() <= maxBlob) {
                IImageToolsRef tools = ImageTools();
                if (!tools)
                    throw EAssertionFailed(u"The image tools are not available"_s, "Zel.DBGrid.DX");
                QByteArray preview = bytes.left(kPreviewBytes);
                QBuffer buffer(&preview);
                buffer.open(QIODevice::ReadOnly);
                if (tools->GetImageFormat(buffer) != ifUnknown)
                    image.loadFromData(bytes);
            }
        }
    } catch (const EAssertionFailed&) {
        // Missing image tools are reported to the caller, while other errors just leave the cell
        // without a picture.
        throw;
    } catch (const Exception&) {
        image = {};
    }
    // Empty images are stored too, so a blob that is no picture is not tried again at each paint.
    if (Row >= 0)
        FPictures.insert(key, image);
    return image;
}
