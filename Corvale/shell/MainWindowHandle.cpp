// The meta-object of the handle is generated beside this file.
#include "Corvale/shell/MainWindowHandle.h"
