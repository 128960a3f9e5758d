// The macroblock loop of P- and S-VOPs.
#include "bitstream/mv_prediction.h"
#include "bitstream/vlc_tables.h"
#include "decoder/vop_decoding.h"
#include "recon/gmc.h"
#include "recon/prediction.h"

namespace qelt {

namespace {

// A macroblock predicted by global motion, with the warp's average vector
// as its vectors, then its residual.
void decode_gmc_mb(const VopDecoder &v, Macroblock *mb, int x, int y, int fcode, int cbp) {
    const GmcWarp &w = v.d->gmc_warp;
    // The warped prediction has to be in the current picture before add_mb_residual adds to it.
    predict_gmc_mb(v.frame, w, x, y);
    mb->gmc_vector = gmc_clamped_vector(&w, x, y, fcode, v.frame.quarter_sample);
    // Later macroblocks predict their vectors from these records, so the average stands in for
    // vectors the stream does not carry.
    for (MotionVector &m : mb->vectors)
        m = mb->gmc_vector;
    add_mb_residual(v, cbp, mb, x, y);
}

// A macroblock whose not_coded bit is 0.
void decode_coded_mb(const VopDecoder &v, Macroblock *mb, int x, int y, bool svop, int *quant, int fcode,
                     int intra_dc_threshold, int bound) {
    DecoderInstance *d = v.d;
    BitBuffer *r = v.reader;
    const bool interlaced = d->layer.interlaced;
    const int columns = int(d->mb_columns);
    const int mcbpc = read_mcbpc_inter(r);
    mb->mb_type = mcbpc & 7;
    const bool intra = mb->mb_type == MB_TYPE_INTRA || mb->mb_type == MB_TYPE_INTRA_Q;
    const bool inter1 = mb->mb_type == MB_TYPE_INTER || mb->mb_type == MB_TYPE_INTER_Q;
    // The && order decides which bits are consumed: the mcsel bit exists only for one-vector
    // macroblocks of an S-VOP, and the ac_pred bit only for intra ones. Reading either at another
    // time would shift everything after it.
    const bool mcsel = svop && inter1 && bit_buffer_get(r, 1);
    const bool ac_pred = intra && bit_buffer_get(r, 1);
    // The same cbpy code means complementary patterns in intra and inter macroblocks, hence the
    // intra argument. The luma bits land in bits 5 to 2 and the chroma bits in 1 and 0.
    const int cbp = (read_cbpy(r, intra) << 2) | (mcbpc >> 4);
    // The change goes through the pointer, so it holds for the following macroblocks too. A step
    // of 2 up from 30 is clamped to 31.
    if (mb->mb_type == MB_TYPE_INTER_Q || mb->mb_type == MB_TYPE_INTRA_Q)
        *quant = clamp_quant(*quant + DQUANT_DECODE[bit_buffer_get(r, 2)]);
    mb->quantiser = *quant;
    // Records are reused from picture to picture, so both flags are reset before the optional bits
    // below may set them.
    mb->field_prediction = 0;
    mb->dct_type = 0;
    if (interlaced) {
        // The bit is present only when there are blocks to transform: an inter macroblock with cbp
        // 0 has none.
        if (cbp || intra) mb->dct_type = int32_t(bit_buffer_get(r, 1));
        if (inter1 && !mcsel) {
            mb->field_prediction = int32_t(bit_buffer_get(r, 1));
            if (mb->field_prediction) {
                mb->top_field_reference = int32_t(bit_buffer_get(r, 1));
                mb->bottom_field_reference = int32_t(bit_buffer_get(r, 1));
            }
        }
    }
    // No vector differences follow for global motion, so this must return before the vector
    // reading below.
    if (mcsel) {
        decode_gmc_mb(v, mb, x, y, fcode, cbp);
        return;
    }
    if (intra) {
        // Neighbours still look at this record when they predict their vectors, and an intra
        // macroblock counts as zero motion.
        for (MotionVector &m : mb->vectors)
            m = {0, 0};
        decode_intra_mb(v, mb, x, y, ac_pred, cbp, intra_dc_threshold, bound);
        return;
    }
    if (mb->mb_type == MB_TYPE_INTER4V) {
        for (int k = 0; k < 4; ++k) {
            const MotionVector p = interlaced ? predict_mv_interlaced(d->macroblocks, columns, bound, x, y, k)
                                              : predict_mv(d->macroblocks, columns, bound, x, y, k);
            // Each vector is stored before the next is predicted, because the candidates for
            // blocks 1 to 3 include earlier blocks of this same macroblock.
            mb->vectors[k] = read_vector(r, p, fcode);
        }
    } else if (!interlaced) {
        const MotionVector m = read_vector(r, predict_mv(d->macroblocks, columns, bound, x, y, 0), fcode);
        // All four slots are filled so that neighbours can take the vector of whichever block
        // adjoins them.
        for (MotionVector &k : mb->vectors)
            k = m;
    } else {
        const MotionVector p = predict_mv_interlaced(d->macroblocks, columns, bound, x, y, 0);
        if (!mb->field_prediction) {
            const MotionVector m = read_vector(r, p, fcode);
            for (MotionVector &k : mb->vectors)
                k = m;
        } else {
            // Both fields are coded against the same predictor p, top field first; the bottom
            // vector is not predicted from the top one.
            const MotionVector t = read_field_vector(r, p, fcode);
            const MotionVector b = read_field_vector(r, p, fcode);
            mb->vectors[0] = t;
            mb->vectors[1] = b;
            mb->vectors[2] = mb->vectors[3] = {0, 0};
            // Halves the sum, and an odd sum goes to the odd one of its two neighbours: 3 gives 1,
            // 5 gives 3 and -3 gives -1.
            const auto average = [](int32_t a, int32_t c) { return ((a + c) >> 1) | ((a + c) & 1); };
            mb->field_average_vector = {average(t.x, b.x), average(t.y, b.y)};
        }
    }
    // Here vectors[0] and vectors[1] belong to the top and bottom field, not to 8x8 blocks, so
    // they must not reach decode_inter_mb.
    if (mb->field_prediction) {
        const FieldVectors fields{mb->vectors[0], mb->vectors[1], mb->top_field_reference, mb->bottom_field_reference};
        predict_fields(v.frame, v.frame.current, v.frame.forward, fields, x, y);
        add_mb_residual(v, cbp, mb, x, y);
    } else {
        decode_inter_mb(v, mb, x, y, cbp, v.frame.forward,
                        mb->mb_type == MB_TYPE_INTER4V ? MbVectors::FOUR : MbVectors::ONE);
    }
}

} // namespace

void decoder_decode_p_vop(DecoderInstance *d, BitBuffer *r) {
    extend_reference_edges(d, 0);
    VopHeader vop = d->vop; // its quant is the running quantiser
    const VopDecoder v = vop_decoder(d, r, vop.rounding_type, d->reference[0], d->reference[0]);
    const bool svop = vop.coding_type == CODING_TYPE_S;
    // The warp is set up once per S-VOP, before the walk, since decode_gmc_mb reads it from the
    // instance for each macroblock it predicts.
    if (svop)
        gmc_setup(d->layer.no_of_sprite_warping_points, d->layer.sprite_warping_accuracy, vop.sprite_points,
                  d->layer.width, d->layer.height, &d->gmc_warp);
    const int total = int(d->mb_columns * d->mb_rows), last_column = int(d->mb_columns) - 1;
    RowRuns runs(d);
    walk_macroblocks(v, &vop, runs, [&](int n, int x, int y, int bound) {
        Macroblock *mb = &d->macroblocks[n];
        // The check keeps the prefetch inside the array: with 99 macroblocks the last one is asked
        // for at n = 94, for record 98.
        if (n + MB_PREFETCH_DISTANCE < total) prefetch_macroblock(mb + MB_PREFETCH_DISTANCE);
        if (bit_buffer_get(r, 1)) { // not coded
            mb->quantiser = vop.quant;
            mb->field_prediction = 0;
            if (svop) {
                mb->mb_type = MB_TYPE_SKIPPED_GMC;
                // A skipped macroblock of an S-VOP still follows the global motion, so its samples
                // can change and it joins the run; cbp 0 means no residual is read.
                decode_gmc_mb(v, mb, x, y, vop.fcode_forward, 0);
                runs.add();
            } else {
                mb->mb_type = MB_TYPE_SKIPPED;
                for (MotionVector &k : mb->vectors)
                    k = {0, 0};
                decode_inter_mb(v, mb, x, y, 0, v.frame.forward, MbVectors::ONE);
                // The run before this macroblock goes out without it. With columns 0 to 2 coded
                // and 3 skipped, a run of 3 from column 0 is delivered and the next starts at
                // column 4.
                runs.flush(x + 1); // the caller's picture holds this macroblock already
            }
        } else {
            decode_coded_mb(v, mb, x, y, svop, &vop.quant, vop.fcode_forward, vop.intra_dc_threshold, bound);
            runs.add();
        }
        // A run holds a single row number, so it cannot continue into the next row.
        if (x == last_column) runs.flush(0);
    });
    runs.flush(0);
}

} // namespace qelt
