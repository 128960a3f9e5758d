/*
 * Takes a finished picture to the caller: deliver post-processes a copy if asked, exports the
 * result and fills the statistics. The steps share the DecodeCall, whose flags tell the decode
 * loop that a picture went out or that memory ran out.
 */
#include "decoder/delivery.h"

#include "decoder/decoder.h"
#include "picture/colour.h"
#include "picture/postproc.h"

namespace qelt {

void clear_film_noise_if_suppressed(DecodeCall &c) {
    if (c.d->layer.flat_content) c.frame->decode_flags &= ~DECODE_FILM_NOISE;
}

int export_picture(DecodeCall &c, const PlanarImage *p) {
    ExternalPicture &out = c.frame->output_picture;
    return planar_image_export(p, c.d->layer.width, c.d->layer.height, c.d->padded_width, out.planes, out.strides,
                               out.format, c.d->layer.interlaced);
}

void write_picture_report(DecodeCall &c, int32_t output_type, const Macroblock *mbs) {
    DecoderStats *s = c.stats;
    if (!s) return;
    DecoderInstance *d = c.d;
    s->output_type = output_type;
    s->data.vop.reserved = 0;
    s->data.vop.seconds = int32_t(uint32_t(uint64_t(d->stream.modulo_seconds)));
    s->data.vop.quant_map_stride = int32_t(d->mb_columns);
    s->data.vop.quant_map = nullptr;
    // Without macroblocks or without the map's buffer, the report keeps a null map.
    if (d->quant_map && mbs) {
        const size_t count = size_t(d->mb_columns) * d->mb_rows;
        for (size_t i = 0; i < count; ++i)
            d->quant_map[i] = mbs[i].quantiser;
        s->data.vop.quant_map = d->quant_map;
    }
}

void deliver(DecodeCall &c, const PlanarImage *picture, const Macroblock *mbs, int coding_type) {
    DecoderInstance *d = c.d;
    DecoderFrameParams *f = c.frame;
    // Byte 1 of the version, read as signed, must be positive for the brightness field to be read:
    // 0x00010100 uses it, 0x00010000 gives 0.
    const int brightness = int8_t(uint32_t(f->version) >> 8) > 0 ? f->brightness_offset : 0;
    // Must precede the test below, or suppressed noise alone would still cause a copy.
    clear_film_noise_if_suppressed(c);
    const bool process = ((f->decode_flags & (DECODE_DEBLOCK_LUMA | DECODE_DEBLOCK_CHROMA | DECODE_FILM_NOISE)) ||
                          brightness) &&
                         mbs;
    // The copy keeps filtering out of the source picture, which may still serve as a reference for
    // later prediction.
    if (process && decoder_ensure_postproc_picture(d)) {
        planar_image_copy(&d->postproc_picture, picture, d->padded_width, uint32_t(d->layer.height));
        postproc_frame(&d->postproc_state, &d->postproc_picture, int(d->padded_width), quantiser_map(mbs),
                       int(d->mb_columns), int(d->mb_rows), int(d->mb_columns), f->decode_flags, brightness,
                       d->frame_count, coding_type == CODING_TYPE_B);
        picture = &d->postproc_picture;
    } else if (process) {
        c.out_of_memory = true; // the picture goes out unprocessed and the call fails
    }
    export_picture(c, picture);
    write_picture_report(c, coding_type + 1, mbs);
    c.delivered = true;
}

// Called before finish_reference swaps pictures and arrays, while reference[0],
// previous_macroblocks and previous_coding_type still describe the same picture.
void deliver_reference(DecodeCall &c) {
    deliver(c, &c.d->reference[0], c.d->previous_macroblocks, c.d->previous_coding_type);
}

} // namespace qelt
