// The decoder is not built yet.
#include "qelt.h"

extern "C" int codec_decoder(void *, int, void *, void *) { return RESULT_FAIL; }
