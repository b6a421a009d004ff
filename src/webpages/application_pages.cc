#include "webpages/application_pages.h"

#include <memory>

namespace vellora {

void RegisterApplicationPages(const ApplicationState& state) {
  // Never destroyed: the server may dispatch to the pages until the process ends.
  static auto* const pages = new std::pair<VelloraInfoPage, DbaseInfoPage>(state, state);
  (void)pages;
}

}  // namespace vellora
