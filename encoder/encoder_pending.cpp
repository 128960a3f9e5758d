// The encoder is not built yet.
#include "encoder/encoder.h"

extern "C" int codec_encoder(void *, int, void *, void *) { return RESULT_FAIL; }
