// The program icon, drawn at 16 and 32 pixels.
#pragma once

#include <QIcon>

namespace mendora {

QIcon QuilletIcon();

}  // namespace mendora
