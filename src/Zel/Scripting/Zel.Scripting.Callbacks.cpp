#include "Zel.Scripting.Callbacks.h"
