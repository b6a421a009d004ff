/*
 * Keeps the embedded-edition flag in one atomic, which SetEmbeddedEdition writes and
 * IsEmbeddedEdition reads with relaxed ordering.
 */
#include "core/edition.h"

#include <atomic>

namespace vellora {
namespace {

std::atomic<bool> embedded_edition{false};

}  // namespace

void SetEmbeddedEdition(bool embedded) {
  embedded_edition.store(embedded, std::memory_order_relaxed);
}

bool IsEmbeddedEdition() { return embedded_edition.load(std::memory_order_relaxed); }

}  // namespace vellora
