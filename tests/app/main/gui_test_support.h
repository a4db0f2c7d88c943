// Helpers the desktop program's test programs share.
#pragma once

#include <QString>

#include "tests/support/fixture_path.h"

namespace mendora::test {

// Full path of a generated fixture file; empty when MENDORA_FIXTURES is not set.
inline QString FixturePath(const QString& name) {
  return QString::fromStdString(FixturePath(name.toStdString()));
}

}  // namespace mendora::test
