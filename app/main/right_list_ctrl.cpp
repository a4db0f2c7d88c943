#include "app/main/right_list_ctrl.h"
