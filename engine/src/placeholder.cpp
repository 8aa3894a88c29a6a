// Removed once the first engine object lands.
#include "mbc_engine.h"
