// The main view model's commands on the schema objects chosen in the tree:
// copying them to the clipboard.
#include "Korvane.MainViewModel.h"

#include "Korvane.MetadataList.h"
#include "Zel.ClipObjects.h"
#include "Zel.DbCommon.BaseMetadata.h"
#include "Zel.ObjectPersist.h"
#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

// The tables, views and virtual tables of the selection, in its order, go on
// the clipboard as the objects' own format (read back by a paste into another
// database) and as their DDL, the text any other program takes. A selection
// spanning two databases copies nothing.
void TKorvaneMainViewModel::acCopyItemExecute(QObject*)
{
    const auto& put = MainViewModelHooks().PutObjectsOnClipboard;
    if (!FSelection || !FMetadataList || !put)
        return;
    TClipObjects objects;
    QStringList ddl;
    bool first = true;
    for (QObject* item : *FSelection) {
        const auto* schemaItem = qobject_cast<const TMetadataBaseItem*>(item);
        if (!schemaItem)
            continue;
        const TDLSQLiteMetadata* owner = FMetadataList->FindItemMetadata(item);
        const QString alias = owner ? owner->AliasName() : QString();
        if (first) {
            objects.SetDatabaseAlias(alias);
            first = false;
        } else if (alias != objects.DatabaseAlias()) {
            return;
        }
        if (!qobject_cast<const TSQLiteTableInfo*>(item) && !qobject_cast<const TSQLiteViewInfo*>(item)
            && !qobject_cast<const TSQLiteVirtualTableInfo*>(item))
            continue;
        objects.Items()->Add(schemaItem->Name());
        ddl.append(schemaItem->DDL().trimmed());
    }
    if (objects.Items()->Count() == 0)
        return;
    put(ComponentToBytes(&objects), ddl.join(u"\r\n\r\n"_s) + u"\r\n"_s);
}
