#include "app/widgets/output_wnd.h"
