// Reads whole streams with the header parser, the packet reader, the
// macroblock-layer readers and the predictors, in the order of the
// macroblock syntax, without reconstructing pictures: a model of the
// decoder's loops for testing the syntax functions on real streams. A
// field-predicted B macroblock carries the reference-field bits of each
// direction it uses and a top-field and a bottom-field vector per direction.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bitstream/stream_headers.h"
#include "bitstream_test_util.h"

namespace qelt::test {

struct WalkCounts {
    int layers = 0;
    int vops[5] = {}; // by coding type
    int packets = 0;
    int invalid_codes = 0;   // MCBPC, CBPY or B MB_TYPE without a code
    int misaligned_ends = 0; // VOPs whose data did not end in stuffing and a start code
    int failures = 0;        // header calls that found nothing
};

class VopWalker {
public:
    // Walks data as a decoder's caller does: one header call after another,
    // each VOP's macroblocks read in full, until no data is left.
    WalkCounts walk(const uint8_t *data, size_t size);

    TestHeaders headers;
    // Called with the levels of every intra block once its prediction is added.
    std::function<void(int index, int block, const int16_t levels[64])> on_intra_block;

private:
    void walk_vop(BitBuffer *b, int coding_type);
    void walk_i_vop(BitBuffer *b);
    void walk_p_vop(BitBuffer *b, bool sprite);
    void walk_b_vop(BitBuffer *b);
    void walk_intra_mb(BitBuffer *b, int index, int ac_pred_flag, int cbp, int quant, int threshold, int bound);
    void walk_inter_residual(BitBuffer *b, int cbp, int quant);
    int read_vector_component(BitBuffer *b, int predictor, int fcode);
    // A packet header at the position into packet: true with the new
    // macroblock index (end_vop_ set when it lies outside); index is left
    // alone when there is none.
    bool packet_ahead(BitBuffer *b, VopHeader *packet, int *index, int *bound);

    std::vector<Macroblock> current_, previous_;
    int columns_ = 0;
    VopHeader vop_ = initial_vop();
    static VopHeader initial_vop() {
        VopHeader v{};
        v.quant = 2;
        v.fcode_forward = v.fcode_backward = 1;
        v.intra_dc_threshold = 32;
        return v;
    }
    WalkCounts counts_;
    bool end_vop_ = false;
};

} // namespace qelt::test
