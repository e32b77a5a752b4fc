#include "Zel.SQLite3.DDLCache.h"
