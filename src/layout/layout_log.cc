/*
 * Registers the log channel once, on first call, then reuses it.
 */
#include "layout/layout_log.h"

#include "framework/log.h"

namespace vellora::layout {

int LayoutChannel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

}  // namespace vellora::layout
