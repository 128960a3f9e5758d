// The macroblock loop of I-VOPs.
#include "bitstream/vlc_tables.h"
#include "decoder/vop_decoding.h"

namespace qelt {

// Reads the macroblock headers in stream order into the records of d->macroblocks and decodes the
// blocks with decode_intra_mb. Packet headers write to the local vop, so d->vop keeps the
// picture's starting values.
void decoder_decode_i_vop(DecoderInstance *d, BitBuffer *r) {
    VopHeader vop = d->vop; // its quant is the running quantiser
    const VopDecoder v = vop_decoder(d, r, 0, d->reference[0], d->reference[0]);
    const int last_column = int(d->mb_columns) - 1;
    RowRuns runs(d);
    walk_macroblocks(v, &vop, runs, [&](int n, int x, int y, int bound) {
        Macroblock *mb = &d->macroblocks[n];
        const int mcbpc = read_mcbpc_intra(r);
        mb->mb_type = mcbpc & 7;
        const bool ac_pred = bit_buffer_get(r, 1);
        const int cbp = (read_cbpy(r, 1) << 2) | (mcbpc >> 4);
        if (mb->mb_type == MB_TYPE_INTRA_Q) vop.quant = clamp_quant(vop.quant + DQUANT_DECODE[bit_buffer_get(r, 2)]);
        mb->quantiser = vop.quant;
        mb->cbp = cbp;
        mb->field_prediction = 0;
        // finish_reference hands this array on as previous_macroblocks, so vectors left from an
        // earlier picture must not survive here.
        for (MotionVector &k : mb->vectors)
            k = {0, 0};
        mb->dct_type = d->layer.interlaced ? int32_t(bit_buffer_get(r, 1)) : 0;
        decode_intra_mb(v, mb, x, y, ac_pred, cbp, vop.intra_dc_threshold, bound);
        runs.add();
        if (x == last_column) runs.flush(0);
    });
}

} // namespace qelt
