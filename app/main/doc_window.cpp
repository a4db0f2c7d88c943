#include "app/main/doc_window.h"
