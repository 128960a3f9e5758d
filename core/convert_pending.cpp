// Picture export does not exist yet: every target is refused.
#include "core/global.h"

namespace qelt {

int convert_yv12(const GlobalConvertParams &) { return RESULT_BAD_FORMAT; }

} // namespace qelt
