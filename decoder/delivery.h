// Delivery of a decoded picture: post-processing of a copy when asked,
// conversion into the caller's picture and the picture's statistics.
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "decoder/decoder_instance.h"
#include "qelt.h"

namespace qelt {

// One decode call: the caller's records, the reader over its input and what
// the call has delivered or decoded.
struct DecodeCall {
    DecoderInstance *d;
    DecoderFrameParams *frame;
    DecoderStats *stats;
    BitBuffer reader;
    bool delivered = false;
    bool reference_decoded = false;
    bool out_of_memory = false; // a picture allocated when first needed could not be
};

// Clears DECODE_FILM_NOISE in the caller's flags when the stream's own
// signature marks flat content.
void clear_film_noise_if_suppressed(DecodeCall &c);

// Converts p into the caller's picture.
int export_picture(DecodeCall &c, const PlanarImage *p);

// The statistics of a delivered picture of output_type, with the quantiser
// map of mbs when there are any.
void write_picture_report(DecodeCall &c, int32_t output_type, const Macroblock *mbs);

// Post-processes a copy when asked, converts into the caller's picture and
// reports the picture.
void deliver(DecodeCall &c, const PlanarImage *picture, const Macroblock *mbs, int coding_type);

// The newest reference with its macroblocks.
void deliver_reference(DecodeCall &c);

} // namespace qelt
