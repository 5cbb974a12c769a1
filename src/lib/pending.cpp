// Provisional forms of the 2.3 calls, each replaced by its real one as it lands (none are left).
#include "pellidor/pellidor.h"
