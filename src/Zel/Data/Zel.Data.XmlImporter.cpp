/*
 * Reads an XML document into a tree of nodes, tells from its root which of three layouts it has,
 * and writes its rows into a dataset. Loading clears the old state, builds the tree and analyzes
 * it at once. The analysis fills the columns and, outside a data packet, a list of pointers to row
 * nodes inside the tree, so the tree must outlive that list. Importing looks up the value of each
 * writable data field by name in each row. A data packet leaves that path: the import hands its
 * file name to the packet reader.
 */
#include "Zel.Data.XmlImporter.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.ImportFromJSON.h"
#include "Zel.Data.ImportFromXML.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>

#include <utility>

using namespace Qt::StringLiterals;

// An element (Name set) or a text node. Text that is only white space
// between elements is no node, so pretty-printed files count like compact ones.
struct TXmlImporter::TNode
{
    QString Name;
    QString Text;
    std::vector<std::pair<QString, QString>> Attributes;
    std::vector<TNode> Children;

    bool IsElement() const { return !Name.isEmpty(); }

    // The first child element of exactly that name.
    const TNode* Child(QStringView name) const
    {
        for (const TNode& c : Children)
            if (c.IsElement() && c.Name == name)
                return &c;
        return nullptr;
    }
    const QString* Attribute(QStringView name) const
    {
        for (const auto& [n, v] : Attributes)
            if (n == name)
                return &v;
        return nullptr;
    }
    bool HasChildElement() const
    {
        for (const TNode& c : Children)
            if (c.IsElement())
                return true;
        return false;
    }
    // Every text below the node, in document order.
    void AppendContent(QString& out) const
    {
        if (!IsElement())
            out += Text;
        for (const TNode& c : Children)
            c.AppendContent(out);
    }
    // An element holding x, then a child holding y, then z gives "xyz"; a text node is returned
    // without building a new string.
    QString Content() const
    {
        if (!IsElement())
            return Text;
        QString out;
        AppendContent(out);
        return out;
    }
};

namespace {

constexpr int kMaxFieldSize = 8000;   // the engine binding's longest string field

bool IsOneOf(QStringView text, std::initializer_list<QStringView> names)
{
    for (const QStringView n : names)
        if (text.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The type name of a packet's FIELD; the first matching rule applies.
QString PacketTypeName(QStringView fieldType, QStringView subType)
{
    if (IsOneOf(fieldType, {u"string", u"char"}))
        return u"text"_s;
    // Money matters for these types alone: r8 with Money is currency, i4 with Money stays integer.
    if (IsOneOf(fieldType, {u"r4", u"r8", u"float", u"fixed", u"number"}))
        return IsOneOf(subType, {u"Money"}) ? u"currency"_s : u"float"_s;
    if (IsOneOf(fieldType, {u"i1", u"byte", u"i2", u"i4", u"ui1", u"ui2", u"int", u"ui4", u"i8", u"ui8"}))
        return u"integer"_s;
    if (IsOneOf(fieldType, {u"time"}))
        return u"time"_s;
    if (IsOneOf(fieldType, {u"date"}))
        return u"date"_s;
    if (IsOneOf(fieldType, {u"dateTime"}))
        return u"datetime"_s;
    if (IsOneOf(fieldType, {u"boolean"}))
        return u"boolean"_s;
    // An unknown or missing type becomes text; only the two binary types get past this line to be
    // split by subtype.
    if (!IsOneOf(fieldType, {u"bin.hex", u"bin.base64"}))
        return u"text"_s;
    if (IsOneOf(subType, {u"Text"}))
        return u"text"_s;
    if (IsOneOf(subType, {u"Graphics"}))
        return u"graphic"_s;
    return u"blob"_s;
}

qsizetype IndexOfAnyCase(const QStringList& list, const QString& name)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void AddColumns(TZelImportColumns& columns, const QStringList& names, const QList<TZelValueKind>& kinds)
{
    for (qsizetype i = 0; i < names.size(); ++i)
        columns.append({names[i], ValueKindFieldType(kinds[i]), ValueKindName(kinds[i]), 0, false});
}

} // namespace

// Defined here, where TNode is complete: the unique_ptr member needs the full type to delete the
// tree.
TXmlImporter::TXmlImporter() = default;
TXmlImporter::~TXmlImporter() = default;

void TXmlImporter::Reset()
{
    // The row pointers go before the tree they point into. FFileName is left alone, as each loader
    // sets it after this call.
    FRows.clear();
    FCacheNames.clear();
    FTables.clear();
    FSelectedTable.clear();
    FColumns.clear();
    FDeclared = false;
    FCanceled = false;
    FIsDataPacket = false;
    FIsCache = false;
    FDataPacketRows = 0;
    FDocument.reset();
}

void TXmlImporter::LoadFromFile(const QString& FileName)
{
    Reset();
    // Kept for ImportRecords, since a data packet is read a second time from this file.
    FFileName = FileName;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(u"The file does not contain XML"_s);
    Load(file);
    AnalyzeTable();
}

void TXmlImporter::LoadFromStream(QIODevice& Stream)
{
    Reset();
    FFileName.clear();
    Stream.seek(0);
    Load(Stream);
    AnalyzeTable();
}

// The whole document as nodes, except the rows of a data packet: those are
// only counted, since the packet reader loads them from the file itself.
void TXmlImporter::Load(QIODevice& Device)
{
    QXmlStreamReader xml(&Device);
    // Names keep their prefix as written, and a prefix without a declaration is no error.
    xml.setNamespaceProcessing(false);
    auto document = std::make_unique<TNode>();
    // The open nodes from the document down: path[0] is the document, path[1] the root, path[2] a
    // child of the root. The pointers stay valid because children are added to the innermost open
    // node alone, so a growing vector moves only closed siblings.
    std::vector<TNode*> path{document.get()};
    bool packet = false;
    bool packetRowsSeen = false;
    const auto inPacketRows = [&] {
        return packet && path.size() == 3 && path[2]->Name == u"ROWDATA" && !packetRowsSeen;
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // skipCurrentElement also reads the row's end tag, so the row is neither pushed nor
            // popped and path still ends in ROWDATA.
            if (inPacketRows()) {
                ++FDataPacketRows;
                xml.skipCurrentElement();
                break;
            }
            TNode& parent = *path.back();
            TNode& node = parent.Children.emplace_back();
            node.Name = xml.qualifiedName().toString();
            const QXmlStreamAttributes attributes = xml.attributes();
            node.Attributes.reserve(std::size_t(attributes.size()));
            for (const QXmlStreamAttribute& a : attributes)
                node.Attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            if (path.size() == 1)
                packet = node.Name == u"DATAPACKET";
            path.push_back(&node);
            break;
        }
        case QXmlStreamReader::EndElement:
            // This has to come before the pop, while ROWDATA is still the innermost node. From
            // here on a second ROWDATA is stored as ordinary nodes.
            if (inPacketRows())
                packetRowsSeen = true;
            path.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            if (xml.isWhitespace())
                break;
            if (inPacketRows()) {
                ++FDataPacketRows;
                break;
            }
            TNode& parent = *path.back();
            // One text may arrive in several pieces, for example around a comment; joining them
            // keeps it one child, so the positions of later children do not shift.
            if (!parent.Children.empty() && !parent.Children.back().IsElement())
                parent.Children.back().Text += xml.text();
            else
                parent.Children.emplace_back().Text = xml.text().toString();
            break;
        }
        default:
            break;
        }
    }
    // The reader also stops at an error, so it is asked after the loop; the tree is handed over
    // only when the whole document was read.
    if (xml.hasError() || !document->HasChildElement())
        throw Exception(u"The file does not contain XML"_s);
    FDocument = std::move(document);
}

int TXmlImporter::GetCount() const
{
    return FIsDataPacket ? FDataPacketRows : int(FRows.size());
}

// Works from the stored tree alone, so it can run again after FSelectedTable has changed; the
// columns are then found anew.
void TXmlImporter::AnalyzeTable()
{
    FColumns.clear();
    FDeclared = false;
    if (!FDocument)
        throw Exception(u"The file does not contain XML"_s);
    if (const TNode* packet = FDocument->Child(u"DATAPACKET")) {
        FIsDataPacket = true;
        ReadPacketColumns(*packet);
        return;
    }
    FIsCache = FDocument->Child(u"CACHE") != nullptr;
    if (FIsCache)
        ReadCacheTable(*FDocument->Child(u"CACHE"));
    else {
        const TNode* root = nullptr;
        for (const TNode& c : FDocument->Children)
            if (c.IsElement()) {
                root = &c;
                break;
            }
        if (!root)
            throw Exception(u"The file does not contain XML"_s);
        FindRowElements(*root);
    }
}

void TXmlImporter::ReadPacketColumns(const TNode& Packet)
{
    const TNode* metadata = Packet.Child(u"METADATA");
    const TNode* fields = metadata ? metadata->Child(u"FIELDS") : nullptr;
    if (!fields)
        return;
    for (const TNode& field : fields->Children) {
        const QString* fieldName = field.Attribute(u"fieldname");
        QString name = fieldName ? *fieldName : QString();
        // fieldname goes before attrname; an entry with neither is left out, which also drops text
        // nodes.
        if (name.isEmpty()) {
            const QString* attrName = field.Attribute(u"attrname");
            name = attrName ? *attrName : QString();
        }
        if (name.isEmpty())
            continue;
        TZelImportColumn column;
        column.Name = name;
        if (const QString* width = field.Attribute(u"WIDTH")) {
            bool ok = false;
            const int size = width->toInt(&ok);
            // A width that is no number or lies outside 0 to 8000 counts as 0: "120" gives 120,
            // "9000" gives 0.
            column.Size = ok && size >= 0 && size <= kMaxFieldSize ? size : 0;
        }
        column.Declared = true;
        const QString* fieldType = field.Attribute(u"fieldtype");
        const QString* subType = field.Attribute(u"SUBTYPE");
        column.TypeName = PacketTypeName(fieldType ? *fieldType : QString(), subType ? *subType : QString());
        // The field is made only to learn the data type that belongs to the type name and is
        // dropped at once; without one DataType keeps its default.
        if (const std::unique_ptr<TField> made = CreateFieldByTypeName(column.TypeName, column.Size))
            column.DataType = made->DataType();
        FColumns.append(std::move(column));
    }
    FDeclared = !FColumns.isEmpty();
}

void TXmlImporter::ReadCacheTable(const TNode& Cache)
{
    FRows.clear();
    FCacheNames.clear();
    const TNode* lines = Cache.Child(u"LINES");
    const TNode* header = nullptr;
    if (lines)
        for (const TNode& line : lines->Children) {
            if (!line.IsElement() || line.Name.compare(u"LINE", Qt::CaseInsensitive) != 0)
                continue;
            if (!header)
                header = &line;
            else
                FRows.push_back(&line);
        }
    // Rows are collected only after a header line was found, so header is not null below this
    // check.
    if (FRows.empty())
        throw Exception(u"The file contains no rows to import"_s);
    int position = 0;
    for (const TNode& cell : header->Children) {
        if (!cell.IsElement() || cell.Name.compare(u"CELL", Qt::CaseInsensitive) != 0)
            continue;
        ++position;
        QString name = cell.Content().trimmed();
        // The position counts CELL elements from 1, so a header of Id, Name, id gives Id, Name and
        // Column3; the comparison ignores case.
        if (name.isEmpty() || FCacheNames.contains(name, Qt::CaseInsensitive))
            name = u"Column%1"_s.arg(position);
        FCacheNames << name;
    }
    QList<TZelValueKind> kinds(FCacheNames.size(), vkNone);
    for (const TNode* row : FRows) {
        // A row may be shorter or longer than the header: missing cells leave the kind of their
        // column as it was, surplus ones are ignored.
        const qsizetype n = std::min(kinds.size(), qsizetype(row->Children.size()));
        for (qsizetype k = 0; k < n; ++k)
            kinds[k] = MergeValueKinds(kinds[k], DetectValueKind(row->Children[std::size_t(k)].Content()));
    }
    AddColumns(FColumns, FCacheNames, kinds);
}

void TXmlImporter::FindRowElements(const TNode& Root)
{
    FRows.clear();
    QStringList names;
    QList<int> counts;
    for (const TNode& c : Root.Children) {
        if (!c.IsElement())
            continue;
        // Names that differ only in case are one group, kept under the spelling met first.
        const qsizetype i = IndexOfAnyCase(names, c.Name);
        if (i < 0) {
            names << c.Name;
            counts << 1;
        } else
            ++counts[i];
    }
    if (names.isEmpty())
        throw Exception(u"The file contains no rows to import"_s);
    // The selected table wins if this document has it. Otherwise the largest group does, and of
    // equal ones the first: counts 2, 5, 5 choose index 1.
    qsizetype chosen = IndexOfAnyCase(names, FSelectedTable);
    if (chosen < 0) {
        chosen = 0;
        for (qsizetype i = 1; i < counts.size(); ++i)
            if (counts[i] > counts[chosen])
                chosen = i;
    }
    const QString name = names[chosen];
    if (names.size() == 1)
        FTables.clear();
    else {
        FTables = names;
        FSelectedTable = name;
    }
    for (const TNode& c : Root.Children)
        if (c.IsElement() && c.Name.compare(name, Qt::CaseInsensitive) == 0)
            FRows.push_back(&c);

    TZelNamedColumnKinds columns;
    for (const TNode* row : FRows) {
        // Attributes and child elements share one set of columns, so equal names from both are
        // merged into one kind.
        for (const auto& [attribute, value] : row->Attributes)
            columns.Merge(attribute, DetectValueKind(value));
        for (const TNode& c : row->Children) {
            if (!c.IsElement())
                continue;
            if (c.HasChildElement())
                columns.Merge(c.Name, vkText);   // nested structure is text
            columns.Merge(c.Name, DetectValueKind(c.Content()));
        }
    }
    columns.AppendTo(FColumns);
}

bool TXmlImporter::RowValue(const TNode& Row, const QString& Name, QString& Value) const
{
    // A cache row is read by position, with the index the name has in the header list; a row too
    // short for it has no value.
    if (FIsCache) {
        const qsizetype k = IndexOfAnyCase(FCacheNames, Name);
        if (k < 0 || k >= qsizetype(Row.Children.size()))
            return false;
        Value = Row.Children[std::size_t(k)].Content();
        return true;
    }
    // An attribute goes before a child element. Its name must match in case, the element's need
    // not, and the first matching element is taken.
    if (const QString* attribute = Row.Attribute(Name)) {
        Value = *attribute;
        return true;
    }
    for (const TNode& c : Row.Children)
        if (c.IsElement() && c.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            Value = c.Content();
            return true;
        }
    return false;
}

void TXmlImporter::ImportRecords(TDataSet* DataSet)
{
    FCanceled = false;
    if (FIsDataPacket) {
        if (FFileName.isEmpty())
            throw Exception(u"A DATAPACKET can only be imported from a file"_s);
        LoadDataSetFromXmlDataPacket(DataSet, FFileName);
        return;
    }
    const int total = int(FRows.size());
    for (int i = 0; i < total; ++i) {
        const TNode& row = *FRows[std::size_t(i)];
        // Rows are numbered from 1 for ImportRow; a false result ends the loop with the remaining
        // rows unread.
        const bool goOn = ImportRow(DataSet, i + 1, total, [&] {
            for (int f = 0; f < DataSet->FieldCount(); ++f) {
                TField* field = DataSet->Fields()[f];
                if (field->ReadOnly() || field->FieldKind() != fkData)
                    continue;
                QString value;
                // A value that is present but empty still goes through SetFieldFromCellText; only
                // a row without the value clears the field.
                if (RowValue(row, field->FieldName(), value))
                    SetFieldFromCellText(field, value);
                else
                    field->Clear();
            }
        });
        if (!goOn)
            break;
    }
}
