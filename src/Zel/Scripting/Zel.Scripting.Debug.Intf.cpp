#include "Zel.Scripting.Debug.Intf.h"
