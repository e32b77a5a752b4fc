#include "Zel.Data.DbTypes.h"
