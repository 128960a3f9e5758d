// Small hand-built streams for the frame driver's tests: the sequence and
// layer headers, then VOPs of DC-only intra macroblocks, not-coded and
// single-vector macroblocks, and direct-mode B macroblocks. Each header
// block and each VOP is one piece, ending on a byte boundary.
#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/macroblock.h"
#include "support/bit_writer.h"

namespace qelt::test {

struct TinyLayer {
    int width = 32, height = 16;
    int low_delay = -1;              // -1: no vol_control_parameters
    const char *user_data = nullptr; // written before the layer header
    bool gmc = false;                // a global-motion layer
    int warping_points = 0;          // 0 or 1
    int warping_accuracy = 0;
    int aspect_ratio = 1, par_width = 0, par_height = 0;
};

// One VOP at time (ticks of 1/30 s within the first second). The macroblock
// letters, in raster order:
//   I  intra of luma `luma` (P-, S- and I-VOPs), Q  the same with dquant +2,
//   S  not coded (P- and S-VOPs),  V  one vector `vector` (P-VOPs, first
//   macroblock row), D  direct without delta, d  direct with delta `vector`
//   (B-VOPs); a | before a letter starts a video packet there (I-, P- and
//   B-VOPs with fcode 1). An S-VOP of a layer with a warping point carries
//   `vector` as its (du, dv).
// B-VOPs write nothing for a macroblock whose co-located one was skipped in
// the newest P-VOP, whatever its letter. Null letters: all I (I-VOPs), all
// S (P- and S-VOPs), all D (B-VOPs).
struct TinyVop {
    char type;  // 'I', 'P', 'B', 'S'; 'N' a VOP with vop_coded 0
    int time;
    const char *mbs = nullptr;
    int luma = 128;
    int quant = 4;
    MotionVector vector{};
};

class TinyStream {
public:
    explicit TinyStream(const TinyLayer &layer = {});
    TinyStream &add(const TinyVop &vop);
    TinyStream &add(std::initializer_list<TinyVop> vops);

    std::vector<uint8_t> bytes() const { return writer_.bytes(); }
    // Byte lengths of the pieces: [0] the headers, then one per VOP.
    const std::vector<size_t> &pieces() const { return pieces_; }
    // Bytes up to the end of the layer header, rounded down.
    size_t header_length_rounded_down() const { return size_t(vol_end_bits_ / 8); }
    int mb_columns() const { return columns_; }

private:
    void cut();
    void packet_header(int index, int quant, bool bvop);
    void intra_mb(int index, int bound, const TinyVop &v, char letter, bool in_i_vop);
    int dc_prediction(int index, int bound) const;

    mutable BitWriter writer_;
    TinyLayer layer_;
    int columns_, rows_;
    uint64_t vol_end_bits_ = 0;
    size_t piece_start_ = 0;
    std::vector<size_t> pieces_;
    std::vector<int> intra_luma_;         // of the VOP being written, -1 where not intra
    std::vector<char> reference_letters_; // of the newest I-, P- or S-VOP
};

} // namespace qelt::test
