// The meta-object of the interface is generated beside this file.
#include "Corvale/shell/ShellAccount.h"
