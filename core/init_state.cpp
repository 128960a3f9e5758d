/*
 * The release store pairs with the acquire load: a reader of true sees the tables filled.
 */
#include "core/init_state.h"

#include <atomic>

namespace qelt {

namespace {
std::atomic<bool> initialised{false};
} // namespace

bool library_initialised() { return initialised.load(std::memory_order_acquire); }
void mark_library_initialised() { initialised.store(true, std::memory_order_release); }

} // namespace qelt
