#pragma once
// Small types that the data writers and the grid share.

#include "Zel.Data.DB.h"

#include <QtCore/QList>

// Selected records as their bookmarks, in the order they are to be handled.
using TBookmarkArray = QList<TBookmark>;
