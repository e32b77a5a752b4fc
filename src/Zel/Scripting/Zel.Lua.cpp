#include "Zel.Lua.h"
