#include "app/main/left_tree_ctrl.h"
