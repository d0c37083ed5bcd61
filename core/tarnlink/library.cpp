// libtarnlink is the whole core (linked in from tarnlink_core) with only the
// C interface exported; the build needs one source of its own to make it.
#include "tarnlink.h"
