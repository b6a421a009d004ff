#pragma once

namespace vellora::layout {

// The log channel of the layout editor ("Vellora", the application's own channel).
int LayoutChannel();

}  // namespace vellora::layout
