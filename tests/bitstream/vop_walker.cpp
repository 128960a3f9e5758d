/*
 * Steps through a byte buffer one header call at a time and, for each VOP found, reads its
 * macroblocks bit by bit, counting what it meets instead of rebuilding pictures. Every call opens
 * a fresh bit reader at the current byte offset, and the bytes it consumed give the next offset.
 * The I, P/S and B loops share the layer headers, the last VOP header and two macroblock arrays:
 * the array being filled, which feeds the predictors, and the array of the last reference VOP,
 * which B VOPs consult. A layer must come before macroblocks can be read, because it sizes both
 * arrays.
 */
#include "vop_walker.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "bitstream/acdc_prediction.h"
#include "bitstream/macroblock_reader.h"
#include "bitstream/mv_prediction.h"
#include "bitstream/vlc_tables.h"

namespace qelt::test {

namespace {

// Keeps a changed quantiser in 1 to 31: 30 raised by 2 gives 31, and 1 lowered by 2 stays 1.
int clamp_quant(int q) { return std::clamp(q, 1, 31); }

// Checks the tail of a VOP on a copy of the reader, so the caller's position does not move. The
// stuffing runs to the next byte boundary: 3 bits into a byte, k is 5; on a boundary, k is 8, a
// whole stuffing byte. What follows must be the end of the data or the 24-bit start code prefix,
// and the end is tested first.
bool ends_in_start_code(const BitBuffer *b) {
    uint32_t k = 8 - bit_buffer_bits_in_byte(b);
    if (bit_buffer_show(b, k) != uint32_t(STUFFING_PATTERNS[k])) return false;
    BitBuffer after = *b;
    bit_buffer_skip(&after, k);
    return bit_buffer_position(&after) / 8 >= after.byte_length || bit_buffer_show(&after, 24) == 1;
}

} // namespace

WalkCounts VopWalker::walk(const uint8_t *data, size_t size) {
    // Only the counts start afresh. Headers, the last VOP header and the macroblock arrays carry
    // over from an earlier walk on the same object.
    counts_ = {};
    size_t offset = 0;
    while (offset < size) {
        BitBuffer b;
        bit_buffer_init(&b, data + offset, uint32_t(size - offset));
        int result = parse_stream_headers(&b, &headers.layer, &headers.stream, &vop_);
        size_t used;
        if (result == PARSE_FAIL) {
            ++counts_.failures;
            used = bit_buffer_bytes_consumed(&b, false);
            // A failed call that consumed nothing would be repeated at the same offset forever, so
            // the walk stops here.
            if (!used) break;
        } else if (result == PARSE_VOL || result == PARSE_VOL_NEW_SIZE) {
            ++counts_.layers;
            // Sizes are rounded up to whole macroblocks: 352x288 gives 22 columns and 18 rows, 396
            // entries. A repeated layer of the same size keeps the arrays, so B VOPs after it
            // still find their reference macroblocks.
            columns_ = (headers.layer.width + 15) >> 4;
            size_t count = size_t(columns_) * size_t((headers.layer.height + 15) >> 4);
            if (result == PARSE_VOL_NEW_SIZE || current_.size() != count) {
                current_.assign(count, Macroblock{});
                previous_.assign(count, Macroblock{});
            }
            used = bit_buffer_bytes_consumed(&b, false);
        } else {
            ++counts_.vops[result];
            walk_vop(&b, result);
            used = bit_buffer_bytes_consumed(&b, true);
        }
        // A failed expectation does not stop the walk; an offset past the end then ends the loop.
        EXPECT_LE(used, size - offset);
        offset += used;
    }
    return counts_;
}

// Without a layer, or for a VOP that is not coded, nothing is read and the arrays are not swapped,
// so the earlier reference stays in place.
void VopWalker::walk_vop(BitBuffer *b, int coding_type) {
    if (current_.empty() || coding_type == CODING_TYPE_NOT_CODED) return;
    end_vop_ = false;
    if (coding_type == CODING_TYPE_I) walk_i_vop(b);
    else if (coding_type == CODING_TYPE_B) walk_b_vop(b);
    else walk_p_vop(b, coding_type == CODING_TYPE_S);
    if (!end_vop_ && !ends_in_start_code(b)) ++counts_.misaligned_ends;
    // A B VOP is not a reference: leaving the arrays alone lets several B VOPs in a row use the
    // same co-located macroblocks. After a swap, current_ holds an older VOP's data, so the loops
    // must reset the fields that a macroblock does not code.
    if (coding_type != CODING_TYPE_B) std::swap(current_, previous_);
}

// On success, index and bound both become the first macroblock of the packet, and bound is then
// passed to the predictors. Since true is also returned for a bad header, callers must test
// end_vop_ before they use index.
bool VopWalker::packet_ahead(BitBuffer *b, VopHeader *packet, int *index, int *bound) {
    // The marker length depends on the coding type and fcodes in force before this header, so it
    // is worked out before packet is parsed.
    const int addbits = resync_marker_addbits(packet->coding_type, packet->fcode_forward, packet->fcode_backward);
    if (!resync_marker_ahead(b, addbits)) return false;
    ++counts_.packets;
    int n = parse_packet_header(b, &headers.layer, uint32_t(current_.size()), addbits, packet);
    if (n < 0) {
        end_vop_ = true;
        return true;
    }
    *index = *bound = n;
    return true;
}

// Reads six blocks, four luma then two chroma. The pattern's highest bit belongs to block 0: cbp
// 33 (100001) codes blocks 0 and 5. A block without its bit still gets its prediction, and its DC
// where that is coded separately.
void VopWalker::walk_intra_mb(BitBuffer *b, int index, int ac_pred_flag, int cbp, int quant, int threshold,
                              int bound) {
    const int columns = columns_;
    const int x = index % columns, y = index / columns;
    Macroblock &mb = current_[size_t(index)];
    alignas(16) int16_t levels[64];
    for (int i = 0; i < 6; ++i) {
        std::fill(std::begin(levels), std::end(levels), int16_t(0));
        int16_t predictors[8];
        int scaler = dc_scaler(quant, i < 4);
        acdc_compute_prediction(current_.data(), x, y, columns, i, levels, quant, scaler, predictors, bound);
        // The direction doubles as the scan choice below, so clearing it selects scan 0 unless the
        // VOP asks for the alternate vertical scan.
        if (!ac_pred_flag) mb.ac_pred_direction[i] = 0;
        int start = 0;
        // Below the threshold the DC has its own size and difference codes, and the block codes
        // start at coefficient 1. Otherwise the DC comes with the other coefficients: at threshold
        // 13, quantiser 12 takes this branch and 13 does not. A threshold of 32 takes it for every
        // quantiser from 1 to 31.
        if (unsigned(quant) < unsigned(threshold)) {
            int size = i < 4 ? read_dc_size_luma(b) : read_dc_size_chroma(b);
            levels[0] = int16_t(size ? read_dc_diff(b, size) : 0);
            // A difference of more than 8 bits is followed by a marker bit, which has to be passed
            // to stay in step.
            if (size > 8) bit_buffer_skip(b, 1);
            start = 1;
        }
        if ((cbp >> (5 - i)) & 1)
            read_intra_block(b, levels, vop_.alternate_vertical_scan ? 2 : mb.ac_pred_direction[i], start);
        acdc_reconstruct_block(&mb, i, levels, scaler, predictors, headers.layer.encoder_build);
        // The buffer is reused for the next block, so a callback that wants to keep the levels
        // must copy them.
        if (on_intra_block) on_intra_block(index, i, levels);
    }
}

// The coefficients are thrown away; the blocks are decoded to move the reader to the next
// macroblock.
void VopWalker::walk_inter_residual(BitBuffer *b, int cbp, int quant) {
    InterBlockReader read = headers.layer.quant_type ? read_inter_block_dequant_mpeg : read_inter_block_dequant_h263;
    alignas(16) int16_t block[64];
    for (int i = 0; i < 6; ++i)
        if ((cbp >> (5 - i)) & 1) {
            std::fill(std::begin(block), std::end(block), int16_t(0));
            read(b, block, vop_.alternate_vertical_scan ? 2 : 0, quant,
                 quant_matrix_inter_weights(headers.layer.quant_matrices));
        }
}

// Wraps the sum of predictor and difference back into the fcode's range. For fcode 1 that is -32
// to 31: predictor 30 plus difference 5 is 35, which becomes -29.
int VopWalker::read_vector_component(BitBuffer *b, int predictor, int fcode) {
    int range = 64 << (fcode - 1), low = -(32 << (fcode - 1)), high = (32 << (fcode - 1)) - 1;
    int v = predictor + read_mv_component(b, fcode);
    return v < low ? v + range : v > high ? v - range : v;
}

void VopWalker::walk_i_vop(BitBuffer *b) {
    const int count = int(current_.size());
    // Packet headers write into this copy, so vop_ keeps the values of the VOP's own header.
    VopHeader packet = vop_;
    int quant = packet.quant, bound = 0;
    // Stuffing codes are dropped before the marker test, since a packet header can follow them.
    for (int index = 0; index < count && !end_vop_; ++index) {
        while (bit_buffer_show(b, 9) == 1) bit_buffer_skip(b, 9);
        if (packet_ahead(b, &packet, &index, &bound)) {
            if (end_vop_) break;
            quant = packet.quant;
        }
        Macroblock &mb = current_[size_t(index)];
        int mcbpc = read_mcbpc_intra(b);
        mb.mb_type = mcbpc & 7;
        int ac_pred_flag = int(bit_buffer_get(b, 1));
        int cbpy = read_cbpy(b, 1);
        if (mcbpc < 0 || cbpy < 0) ++counts_.invalid_codes;
        // The low three bits of mcbpc are the type and bits 4 and up the chroma pattern: cbpy 10
        // with a chroma pattern of 3 gives cbp 43.
        int cbp = (cbpy << 2) | (mcbpc >> 4);
        // The change is relative to the running quantiser and holds for later macroblocks until
        // another change or a packet header.
        if (mb.mb_type == MB_TYPE_INTRA_Q) quant = clamp_quant(quant + DQUANT_DECODE[bit_buffer_get(b, 2)]);
        mb.quantiser = quant;
        std::fill(std::begin(mb.vectors), std::end(mb.vectors), MotionVector{});
        if (headers.layer.interlaced) mb.dct_type = int32_t(bit_buffer_get(b, 1));
        mb.cbp = cbp;
        walk_intra_mb(b, index, ac_pred_flag, cbp, quant, packet.intra_dc_threshold, bound);
    }
}

void VopWalker::walk_p_vop(BitBuffer *b, bool sprite) {
    const int count = int(current_.size()), columns = columns_;
    VopHeader packet = vop_;
    // A reference, so that the fcode of a new packet header takes effect at once.
    const int &fcode = packet.fcode_forward;
    int quant = packet.quant, bound = 0;
    // Stuffing is 10 bits here, not 9, because the not-coded bit, zero, stands before each code.
    for (int index = 0; index < count && !end_vop_; ++index) {
        while (bit_buffer_show(b, 10) == 1) bit_buffer_skip(b, 10);
        if (packet_ahead(b, &packet, &index, &bound)) {
            if (end_vop_) break;
            quant = packet.quant;
        }
        const int x = index % columns, y = index / columns;
        Macroblock &mb = current_[size_t(index)];
        mb.field_prediction = 0;
        if (bit_buffer_get(b, 1)) { // not coded
            // The two types matter to a later B VOP: it reads no bits where the co-located type is
            // MB_TYPE_SKIPPED, but does read them for MB_TYPE_SKIPPED_GMC.
            mb.mb_type = sprite ? MB_TYPE_SKIPPED_GMC : MB_TYPE_SKIPPED;
            std::fill(std::begin(mb.vectors), std::end(mb.vectors), MotionVector{});
            mb.quantiser = quant;
            continue;
        }
        int mcbpc = read_mcbpc_inter(b);
        mb.mb_type = mcbpc & 7;
        bool intra = mb.mb_type == MB_TYPE_INTRA || mb.mb_type == MB_TYPE_INTRA_Q;
        bool one_vector = mb.mb_type == MB_TYPE_INTER || mb.mb_type == MB_TYPE_INTER_Q;
        int mcsel = sprite && one_vector ? int(bit_buffer_get(b, 1)) : 0;
        int ac_pred_flag = intra ? int(bit_buffer_get(b, 1)) : 0;
        int cbpy = read_cbpy(b, intra);
        if (mcbpc < 0 || mcbpc == 255 || cbpy < 0 || cbpy > 15) ++counts_.invalid_codes;
        int cbp = (cbpy << 2) | (mcbpc >> 4);
        if (mb.mb_type == MB_TYPE_INTER_Q || mb.mb_type == MB_TYPE_INTRA_Q)
            quant = clamp_quant(quant + DQUANT_DECODE[bit_buffer_get(b, 2)]);
        mb.quantiser = quant;
        if (headers.layer.interlaced) {
            // An inter macroblock without coded blocks has no DCT type bit.
            if (cbp || intra) mb.dct_type = int32_t(bit_buffer_get(b, 1));
            if (one_vector && !mcsel) {
                mb.field_prediction = int32_t(bit_buffer_get(b, 1));
                if (mb.field_prediction) {
                    mb.top_field_reference = int32_t(bit_buffer_get(b, 1));
                    mb.bottom_field_reference = int32_t(bit_buffer_get(b, 1));
                }
            }
        }
        if (mcsel) {
            walk_inter_residual(b, cbp, quant);
            continue;
        }
        if (intra) {
            // Later macroblocks predict from these entries, so an intra macroblock must count as
            // zero motion and not show vectors left from an older VOP.
            std::fill(std::begin(mb.vectors), std::end(mb.vectors), MotionVector{});
            walk_intra_mb(b, index, ac_pred_flag, cbp, quant, packet.intra_dc_threshold, bound);
            continue;
        }
        if (mb.mb_type == MB_TYPE_INTER4V) {
            // Each vector is stored before the next is predicted, as later blocks predict from
            // earlier ones in the same macroblock.
            for (int k = 0; k < 4; ++k) {
                MotionVector p = headers.layer.interlaced ? predict_mv_interlaced(current_.data(), columns, bound, x, y, k)
                                                      : predict_mv(current_.data(), columns, bound, x, y, k);
                mb.vectors[k].x = read_vector_component(b, p.x, fcode);
                mb.vectors[k].y = read_vector_component(b, p.y, fcode);
            }
        } else if (!headers.layer.interlaced) {
            MotionVector p = predict_mv(current_.data(), columns, bound, x, y, 0);
            // Braces guarantee left-to-right evaluation, so x is read before y; as function
            // arguments the order would be open.
            MotionVector v = {read_vector_component(b, p.x, fcode), read_vector_component(b, p.y, fcode)};
            std::fill(std::begin(mb.vectors), std::end(mb.vectors), v);
        } else {
            MotionVector p = predict_mv_interlaced(current_.data(), columns, bound, x, y, 0);
            if (!mb.field_prediction) {
                MotionVector v = {read_vector_component(b, p.x, fcode), read_vector_component(b, p.y, fcode)};
                std::fill(std::begin(mb.vectors), std::end(mb.vectors), v);
            } else {
                MotionVector t, u;
                t.x = read_vector_component(b, p.x, fcode);
                // Field vectors are coded at half the vertical scale, and both fields use the same
                // predictor: p.y 6 predicts 3, a difference of 1 gives 4, and 8 is stored.
                t.y = read_vector_component(b, p.y / 2, fcode) * 2;
                u.x = read_vector_component(b, p.x, fcode);
                u.y = read_vector_component(b, p.y / 2, fcode) * 2;
                mb.vectors[0] = t;
                mb.vectors[1] = u;
                mb.vectors[2] = mb.vectors[3] = {};
                // Averages the two field vectors, with halves going to the odd neighbour: a sum of
                // 3 gives 1, 5 gives 3, and -3 gives -1.
                mb.field_average_vector = {((t.x + u.x) >> 1) | ((t.x + u.x) & 1), ((t.y + u.y) >> 1) | ((t.y + u.y) & 1)};
            }
        }
        walk_inter_residual(b, cbp, quant);
    }
}

void VopWalker::walk_b_vop(BitBuffer *b) {
    const int count = int(current_.size()), columns = columns_;
    VopHeader packet = vop_;
    const int &fcode_forward = packet.fcode_forward, &fcode_backward = packet.fcode_backward;
    int quant = packet.quant, bound = 0;
    // B vectors are predicted from the last vector read in the same direction, not from
    // neighbouring macroblocks. Both predictors return to zero at each row start and at each
    // packet.
    MotionVector forward{}, backward{};
    for (int index = 0; index < count && !end_vop_; ++index) {
        if (index % columns == 0) forward = backward = {};
        if (packet_ahead(b, &packet, &index, &bound)) {
            if (end_vop_) break;
            quant = packet.quant;
            forward = backward = {};
        }
        Macroblock &mb = current_[size_t(index)];
        const Macroblock &col = previous_[size_t(index)];
        // Nothing is in the stream for this macroblock, not even a skip bit; reading one would
        // shift all that follows.
        if (col.mb_type == MB_TYPE_SKIPPED) {
            mb.mb_type = MB_TYPE_FORWARD;
            continue;
        }
        int cbp = 0;
        mb.field_prediction = 0;
        if (bit_buffer_get(b, 1)) {
            mb.mb_type = MB_TYPE_DIRECT_SKIPPED;
        } else {
            int no_cbpb = int(bit_buffer_get(b, 1));
            int zeros = 0;
            while (zeros < 4 && !bit_buffer_get(b, 1)) ++zeros;
            // Indexed by the zeros before the first one bit: 1 is direct, 01 interpolated, 001
            // backward, 0001 forward. Four zeros end the count with no valid type.
            static constexpr int32_t kTypes[5] = {MB_TYPE_DIRECT, MB_TYPE_INTERPOLATE, MB_TYPE_BACKWARD,
                                                  MB_TYPE_FORWARD, MB_TYPE_UNDECIDED};
            mb.mb_type = kTypes[zeros];
            if (mb.mb_type == MB_TYPE_UNDECIDED) ++counts_.invalid_codes;
            cbp = no_cbpb ? 0 : int(bit_buffer_get(b, 6));
            // Direct macroblocks and those without coded blocks carry no quantiser change.
            // Otherwise one bit tells whether there is a change, and a second picks +2 or -2.
            if (mb.mb_type != MB_TYPE_DIRECT && cbp && bit_buffer_get(b, 1))
                quant = clamp_quant(quant + (bit_buffer_get(b, 1) ? 2 : -2));
            if (headers.layer.interlaced) {
                if (cbp) mb.dct_type = int32_t(bit_buffer_get(b, 1));
                if (mb.mb_type != MB_TYPE_DIRECT) {
                    mb.field_prediction = int32_t(bit_buffer_get(b, 1));
                    if (mb.field_prediction) { // reference fields of each direction used
                        if (mb.mb_type != MB_TYPE_BACKWARD) bit_buffer_skip(b, 2);
                        if (mb.mb_type != MB_TYPE_FORWARD) bit_buffer_skip(b, 2);
                    }
                }
            }
        }
        mb.quantiser = quant;
        // A field-predicted direction has a top-field and a bottom-field vector.
        auto read_direction = [&](MotionVector &predictor, int fcode, MotionVector *out) {
            if (mb.field_prediction) {
                for (int f = 0; f < 2; ++f)
                    out[f] = {read_vector_component(b, predictor.x, fcode),
                              read_vector_component(b, predictor.y / 2, fcode) * 2};
                return;
            }
            // The frame vector just read becomes the predictor for the next macroblock that uses
            // this direction.
            predictor = {read_vector_component(b, predictor.x, fcode), read_vector_component(b, predictor.y, fcode)};
            std::fill(out, out + 4, predictor);
        };
        if (mb.mb_type == MB_TYPE_FORWARD || mb.mb_type == MB_TYPE_INTERPOLATE)
            read_direction(forward, fcode_forward, mb.vectors);
        if (mb.mb_type == MB_TYPE_BACKWARD || mb.mb_type == MB_TYPE_INTERPOLATE)
            read_direction(backward, fcode_backward, mb.back_vectors);
        if (mb.mb_type == MB_TYPE_DIRECT) {
            // A direct macroblock carries one small vector difference with a fixed fcode of 1; it
            // is read only to move past it.
            read_mv_component(b, 1);
            read_mv_component(b, 1);
        }
        if (mb.mb_type != MB_TYPE_UNDECIDED) walk_inter_residual(b, cbp, quant);
    }
}

} // namespace qelt::test
