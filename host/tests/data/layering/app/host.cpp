// The top layer may include every layer below it.
#include "net/back_edge.h"
#include "base/text.h"
