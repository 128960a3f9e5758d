// The decoder entry, create, destroy and the size-dependent buffers.
#include <cstring>

#include "core/alloc.h"
#include "core/init_state.h"
#include "core/quant_matrix.h"
#include "decoder/decoder.h"
#include "picture/postproc.h"

namespace qelt {

namespace {

constexpr uint32_t kAlign = 64;

// Only bits 16 to 23 count: 0x00010200 passes with a 1 there, 0x00020000 does not, and the top
// byte and the low 16 bits are ignored.
bool major_version_ok(int32_t version) { return ((uint32_t(version) >> 16) & 0xFF) == 1; }

// The pictures that every stream needs: allocated with the size.
PlanarImage *pictures(DecoderInstance *d, int i) {
    PlanarImage *all[3] = {&d->current, &d->reference[0], &d->reference[1]};
    return all[i];
}

// Zero-filled aligned records of count x size bytes, or null.
void *alloc_zeroed(uint64_t count, uint64_t size) {
    // The product is formed in 64 bits so that an oversized request is refused here instead of
    // being cut short by the cast to the allocator's 32-bit size.
    const uint64_t bytes = count * size;
    if (bytes > UINT32_MAX) return nullptr;
    void *p = alloc_aligned(uint32_t(bytes), kAlign);
    if (p) std::memset(p, 0, size_t(bytes));
    return p;
}

// The pictures are freed with the padded width they were allocated with, so this must run before
// padded_width changes. The pointers are nulled because a failed allocation, a new size and
// destroy can each come here again.
void free_size_dependent(DecoderInstance *d) {
    for (int i = 0; i < 3; ++i)
        planar_image_free(pictures(d, i), d->padded_width);
    planar_image_free(&d->postproc_picture, d->padded_width);
    free_aligned(d->qpel_scratch);
    free_aligned(d->previous_macroblocks);
    free_aligned(d->macroblocks);
    free_aligned(d->quant_map);
    d->previous_macroblocks = d->macroblocks = nullptr;
    d->quant_map = nullptr;
    d->qpel_scratch = nullptr;
}

} // namespace

int decoder_alloc_buffers(DecoderInstance *d) {
    free_size_dependent(d);
    d->edges_ready[0] = d->edges_ready[1] = 0;
    // A zero macroblock grid goes with the absent arrays; the padded sizes keep their old values.
    if (d->layer.width <= 0 || d->layer.height <= 0) {
        d->mb_columns = d->mb_rows = 0;
        return 0;
    }
    // Rounds up to whole macroblocks: 720x1080 gives 45 columns and 68 rows, hence padded sizes of
    // 848 and 1216.
    d->mb_columns = (uint32_t(d->layer.width) + 15) >> 4;
    d->mb_rows = (uint32_t(d->layer.height) + 15) >> 4;
    d->padded_width = 16 * d->mb_columns + 128;
    d->padded_height = 16 * d->mb_rows + 128;
    for (int i = 0; i < 3; ++i)
        if (planar_image_alloc(pictures(d, i), d->padded_width, d->padded_height) != 0) {
            free_size_dependent(d);
            return RESULT_NO_MEMORY;
        }
    d->qpel_scratch = static_cast<uint8_t *>(alloc_zeroed(QPEL_SCRATCH_ROWS, d->padded_width));
    const uint64_t count = uint64_t(d->mb_columns) * d->mb_rows;
    d->macroblocks = static_cast<Macroblock *>(alloc_zeroed(count, sizeof(Macroblock)));
    d->previous_macroblocks = static_cast<Macroblock *>(alloc_zeroed(count, sizeof(Macroblock)));
    // One check covers all three allocations, since the release copes with any mix of null and
    // filled pointers.
    if (!d->macroblocks || !d->previous_macroblocks || !d->qpel_scratch) {
        free_size_dependent(d);
        return RESULT_NO_MEMORY;
    }
    // The quantiser map serves only the statistics, so its failure is tolerated: it stays null and
    // reports carry no map.
    d->quant_map = static_cast<int32_t *>(alloc_zeroed(count, sizeof(int32_t)));
    return 0;
}

bool decoder_ensure_postproc_picture(DecoderInstance *d) {
    if (d->postproc_picture.y_plane) return true;
    return planar_image_alloc(&d->postproc_picture, d->padded_width, d->padded_height) == 0;
}

int decoder_create_instance(DecoderCreateParams *params) {
    if (!params || !library_initialised()) return RESULT_FAIL;
    if (!major_version_ok(params->version)) return RESULT_BAD_VERSION;
    // Zero is accepted here and leaves the size to the stream's layer header.
    if (params->width < 0 || params->height < 0 || params->width > DECODER_MAX_DIMENSION ||
        params->height > DECODER_MAX_DIMENSION)
        return RESULT_FAIL;
    auto *d = static_cast<DecoderInstance *>(alloc_zeroed(1, sizeof(DecoderInstance)));
    if (!d) return RESULT_NO_MEMORY;
    auto *matrices = static_cast<QuantMatrixSet *>(alloc_aligned(sizeof(QuantMatrixSet), kAlign));
    if (!matrices) {
        free_aligned(d);
        return RESULT_NO_MEMORY;
    }
    // The handle is handed out before the picture buffers are allocated. If those fail, the call
    // returns RESULT_NO_MEMORY but the instance exists, and the caller still has to destroy it.
    params->instance = d;
    quant_matrix_load_defaults(matrices);
    layer_header_init(&d->layer, matrices);
    d->layer.width = params->width;
    d->layer.height = params->height;
    postproc_state_init(&d->postproc_state);
    // Both dimensions must be given: 640x0 counts as not fixed and allocates nothing yet.
    d->stream.size_fixed = d->layer.width != 0 && d->layer.height != 0;
    return d->stream.size_fixed ? decoder_alloc_buffers(d) : 0;
}

int decoder_destroy_instance(DecoderInstance *d) {
    if (!d) return RESULT_FAIL;
    // Buffers and matrices are reached through the record, so the record itself goes last.
    free_size_dependent(d);
    free_aligned(d->layer.quant_matrices);
    free_aligned(d);
    return 0;
}

} // namespace qelt

extern "C" int codec_decoder(void *handle, int op, void *param1, void *param2) {
    using namespace qelt;
    auto *d = static_cast<DecoderInstance *>(handle);
    switch (op) {
    case DECODER_OP_CREATE:
        return decoder_create_instance(static_cast<DecoderCreateParams *>(param1));
    case DECODER_OP_DESTROY:
        return decoder_destroy_instance(d);
    case DECODER_OP_DECODE:
        // The statistics in param2 are optional; the frame record is not.
        if (!d || !param1) return RESULT_FAIL;
        return decoder_decode_frame(d, static_cast<DecoderFrameParams *>(param1), static_cast<DecoderStats *>(param2));
    default:
        return RESULT_FAIL;
    }
}
