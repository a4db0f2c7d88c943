#include "hfsplus/file_filter.h"
