// The encoder is not built yet.
#include "qelt.h"

extern "C" int codec_encoder(void *, int, void *, void *) { return RESULT_FAIL; }
