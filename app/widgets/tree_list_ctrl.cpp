#include "app/widgets/tree_list_ctrl.h"
