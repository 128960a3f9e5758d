// The macroblock loop of B-VOPs.
#include "decoder/vop_decoding.h"
#include "recon/prediction.h"
#include "recon/vectors.h"

namespace qelt {

namespace {

// B-VOP vector predictors: [direction][field], frame vectors in field 0.
struct BPredictors {
    // Pointers into the decoder instance, so read_b_vectors updates the predictors there for the
    // next macroblock.
    MotionVector *p[2][2];
    void reset() {
        for (auto &dir : p)
            for (MotionVector *v : dir)
                *v = {0, 0};
    }
};

// One direction of a B macroblock: a frame vector into all four of out,
// or the two field vectors into out[0] and out[1].
void read_b_vectors(BitBuffer *r, MotionVector *const pred[2], int fcode, bool field, MotionVector out[4]) {
    // A field macroblock fills only the first two entries; the others must not keep old vectors.
    for (int k = 0; k < 4; ++k)
        out[k] = {0, 0};
    if (!field) {
        // Both fields' predictors take the frame vector, so a field macroblock that follows
        // predicts top and bottom from it. In the other direction, a frame vector after a field
        // macroblock is predicted from the top-field vector.
        const MotionVector v = read_vector(r, *pred[0], fcode);
        for (int k = 0; k < 4; ++k)
            out[k] = v;
        *pred[0] = *pred[1] = v;
        return;
    }
    // Top comes before bottom in the stream, and each field has its own predictor.
    for (int f = 0; f < 2; ++f) {
        out[f] = read_field_vector(r, *pred[f], fcode);
        *pred[f] = out[f];
    }
}

// Direct mode on a field-predicted co-located macroblock.
void decode_field_direct_mb(const VopDecoder &v, Macroblock *mb, const Macroblock *col, MotionVector delta, int x,
                            int y) {
    // Stands in for direct_vectors when the co-located macroblock used field prediction. Only the
    // first two vectors of each direction are stored; reset_b_mb has already zeroed the rest.
    FieldVectors forward, backward;
    field_direct_vectors(*col, delta, &forward, &backward);
    mb->vectors[0] = forward.top;
    mb->vectors[1] = forward.bottom;
    mb->back_vectors[0] = backward.top;
    mb->back_vectors[1] = backward.bottom;
    predict_fields_bidir(v.frame, v.d->postproc_picture, forward, backward, x, y);
    add_mb_residual(v, mb->cbp, mb, x, y);
}

// A B macroblock's record before its data: no vectors, no field prediction.
void reset_b_mb(Macroblock *mb, int quant) {
    for (int k = 0; k < 4; ++k)
        mb->vectors[k] = mb->back_vectors[k] = {0, 0};
    mb->quantiser = quant;
    mb->field_prediction = 0;
    mb->dct_type = 0;
}

// A B macroblock whose co-located one was skipped carries no bits: a copy
// of the forward reference.
void predict_bitless_b_mb(const VopDecoder &v, Macroblock *mb, int x, int y) {
    // Callers run reset_b_mb first, which leaves the vectors zero. A cbp of 0 means that there is
    // no residual to add.
    mb->mb_type = MB_TYPE_FORWARD;
    mb->cbp = 0;
    decode_inter_mb(v, mb, x, y, 0, v.frame.forward, MbVectors::ONE);
}

} // namespace

void decoder_decode_b_vop(DecoderInstance *d, BitBuffer *r) {
    // Both references need their edges before the first macroblock predicts, since vectors may
    // point outside the picture.
    for (int k = 0; k < 2; ++k)
        extend_reference_edges(d, k);
    VopHeader vop = d->vop; // its quant is the running quantiser
    // The older reference serves forward prediction and the newest one backward prediction.
    const VopDecoder v = vop_decoder(d, r, 0, d->reference[1], d->reference[0]);
    const int columns = int(d->mb_columns), total = columns * int(d->mb_rows);
    BPredictors preds{{{&d->forward_predictor, &d->forward_bottom_predictor},
                       {&d->backward_predictor, &d->backward_bottom_predictor}}};
    const int64_t trd = d->stream.trd, trb = d->stream.trb;
    // An alias, so a quantiser that read_packet_start puts into vop is also the one the next
    // macroblocks start from.
    int &quant = vop.quant;
    for (int n = 0; n < total; ++n) {
        int x = n % columns, y = n / columns;
        if (x == 0) preds.reset();
        // Taken before the packet header can replace the quantiser: macroblocks passed over below
        // belong to the packet that just ended.
        const int packet_quant = quant;
        int m;
        if (read_packet_start(v, &vop, &m)) {
            // A number outside the picture ends the VOP here, before it can index the macroblock
            // arrays.
            if (m < 0 || m >= total) return;
            // The marker may follow macroblocks without bits, which the
            // header's number passes over.
            for (; n < m; ++n)
                if (d->previous_macroblocks[n].mb_type == MB_TYPE_SKIPPED) {
                    // With n = 10 and a header that says 12, macroblocks 10 and 11 are predicted
                    // here if their co-located ones were skipped.
                    reset_b_mb(&d->macroblocks[n], packet_quant);
                    predict_bitless_b_mb(v, &d->macroblocks[n], n % columns, n / columns);
                }
            n = m;
            x = n % columns;
            y = n / columns;
            // A packet may start in mid-row, and its vectors must not be predicted from the packet
            // before it.
            preds.reset();
        }
        Macroblock *mb = &d->macroblocks[n];
        const Macroblock *col = &d->previous_macroblocks[n];
        // The bound keeps both prefetch pointers inside their arrays near the end of the picture.
        if (n + MB_PREFETCH_DISTANCE < total) {
            prefetch_macroblock(mb + MB_PREFETCH_DISTANCE);
            prefetch_macroblock(col + MB_PREFETCH_DISTANCE);
        }
        reset_b_mb(mb, quant);
        // No bit may be read here, or the reader would lose step with the stream. The predictors
        // stay as they are.
        if (col->mb_type == MB_TYPE_SKIPPED) {
            predict_bitless_b_mb(v, mb, x, y);
            continue;
        }
        // A first bit of 1 ends the macroblock's data: it keeps this type with cbp 0 and runs
        // through the direct case with a zero delta.
        int type = MB_TYPE_DIRECT_SKIPPED, cbp = 0;
        FieldVectors forward_fields{}, backward_fields{};
        if (!bit_buffer_get(r, 1)) {
            // This flag precedes the type in the stream although it is used only after it.
            const bool no_cbpb = bit_buffer_get(r, 1);
            // The type is a unary code: 1 gives 0, 01 gives 1, 001 gives 2 and 0001 gives 3. Four
            // zeros leave it undecided.
            type = MB_TYPE_UNDECIDED;
            for (int zeros = 0; zeros < 4; ++zeros)
                if (bit_buffer_get(r, 1)) {
                    type = zeros; // DIRECT, INTERPOLATE, BACKWARD, FORWARD
                    break;
                }
            cbp = no_cbpb ? 0 : int(bit_buffer_get(r, 6));
            // One bit announces a change and the next gives its sign: from quantiser 10, bits 1 0
            // lead to 8. The new value carries over to later macroblocks.
            if (type != MB_TYPE_DIRECT && cbp && bit_buffer_get(r, 1))
                quant = clamp_quant(quant + (bit_buffer_get(r, 1) ? 2 : -2));
            // Replaces the value from reset_b_mb, which predates the change.
            mb->quantiser = quant;
            if (d->layer.interlaced) {
                if (cbp) mb->dct_type = int32_t(bit_buffer_get(r, 1));
                if (type != MB_TYPE_DIRECT && type != MB_TYPE_UNDECIDED) {
                    mb->field_prediction = int32_t(bit_buffer_get(r, 1));
                    if (mb->field_prediction) {
                        // An interpolated macroblock passes both tests and reads four selection
                        // bits, forward pair first.
                        if (type != MB_TYPE_BACKWARD) {
                            forward_fields.top_field = int32_t(bit_buffer_get(r, 1));
                            forward_fields.bottom_field = int32_t(bit_buffer_get(r, 1));
                        }
                        if (type != MB_TYPE_FORWARD) {
                            backward_fields.top_field = int32_t(bit_buffer_get(r, 1));
                            backward_fields.bottom_field = int32_t(bit_buffer_get(r, 1));
                        }
                        // Only the forward selections are recorded; for a backward macroblock they
                        // are 0.
                        mb->top_field_reference = forward_fields.top_field;
                        mb->bottom_field_reference = forward_fields.bottom_field;
                    }
                }
            }
        }
        mb->mb_type = type;
        // Must be set before the switch: decode_field_direct_mb reads cbp from the record, and
        // decode_bidir_mb gets no cbp argument.
        mb->cbp = cbp;
        const bool field = mb->field_prediction;
        MotionVector delta{0, 0};
        switch (type) {
        case MB_TYPE_FORWARD:
        case MB_TYPE_BACKWARD: {
            const bool forward = type == MB_TYPE_FORWARD;
            // A backward macroblock also keeps its vectors in mb->vectors, not in back_vectors;
            // only the predictors and the fcode depend on the direction.
            read_b_vectors(r, preds.p[forward ? 0 : 1], forward ? vop.fcode_forward : vop.fcode_backward, field,
                           mb->vectors);
            const PlanarImage &from = forward ? v.frame.forward : v.frame.backward;
            if (field) {
                // The field selections are already in place from the header bits; only the vectors
                // are still to be added.
                FieldVectors &fv = forward ? forward_fields : backward_fields;
                fv.top = mb->vectors[0];
                fv.bottom = mb->vectors[1];
                predict_fields(v.frame, v.frame.current, from, fv, x, y);
                add_mb_residual(v, cbp, mb, x, y);
            } else {
                decode_inter_mb(v, mb, x, y, cbp, from, MbVectors::ONE);
            }
            break;
        }
        case MB_TYPE_INTERPOLATE:
            // The forward vectors come first in the stream, so these two calls cannot be swapped.
            read_b_vectors(r, preds.p[0], vop.fcode_forward, field, mb->vectors);
            read_b_vectors(r, preds.p[1], vop.fcode_backward, field, mb->back_vectors);
            if (field) {
                forward_fields.top = mb->vectors[0];
                forward_fields.bottom = mb->vectors[1];
                backward_fields.top = mb->back_vectors[0];
                backward_fields.bottom = mb->back_vectors[1];
                predict_fields_bidir(v.frame, d->postproc_picture, forward_fields, backward_fields, x, y);
                add_mb_residual(v, cbp, mb, x, y);
            } else {
                decode_bidir_mb(v, mb, x, y, MbVectors::ONE);
            }
            break;
        case MB_TYPE_DIRECT:
            // The delta has a zero predictor and fcode 1, and direct mode leaves the running
            // predictors untouched.
            delta = read_vector(r, {0, 0}, 1);
            [[fallthrough]];
        case MB_TYPE_DIRECT_SKIPPED:
            if (col->field_prediction) {
                decode_field_direct_mb(v, mb, col, delta, x, y);
                break;
            }
            direct_vectors(*col, trb, trd, delta, mb->vectors, mb->back_vectors);
            // direct_vectors fills four vectors per direction, hence FOUR even if the co-located
            // macroblock had one.
            decode_bidir_mb(v, mb, x, y, MbVectors::FOUR);
            break;
        default:
            break; // an invalid MB_TYPE: nothing predicted or read
        }
    }
}

} // namespace qelt
