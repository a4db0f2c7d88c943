#include "app/main/main_frame.h"
