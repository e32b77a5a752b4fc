#include "Zel.Data.BaseDataSetExporter.h"
