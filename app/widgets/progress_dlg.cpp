#include "app/widgets/progress_dlg.h"
