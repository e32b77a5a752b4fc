#include "Zel.UI.OpenDialog.Intf.h"
