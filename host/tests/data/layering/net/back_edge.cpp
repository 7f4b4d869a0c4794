// A lower layer reaching up: the check must refuse this.
#include "app/host.h"
#include "base/text.h"
