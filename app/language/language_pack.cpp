#include "app/language/language_pack.h"
