// Table builders whose tables do not exist yet; each moves to its family
// when that family lands.
#include "core/init_tables.h"

namespace qelt {

void init_vlc_lookup_tables() {}

} // namespace qelt
