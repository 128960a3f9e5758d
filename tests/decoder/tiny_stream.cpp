/*
 * Writes small MPEG-4 streams bit by bit. The constructor emits the headers, each add() appends
 * one VOP macroblock by macroblock from its letters, and cut() closes each as a byte-aligned
 * piece. Two arrays carry state: the intra luma values of the current VOP feed DC prediction, and
 * the letters of the newest reference VOP decide which B macroblocks are written. VOPs must
 * therefore be added in coding order, references before the B-VOPs that use them.
 */
#include "decoder/tiny_stream.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "bitstream/vlc_tables.h"
#include "support/header_builder.h"

namespace qelt::test {

namespace {

constexpr int kResolution = 30; // vop_time_increment_resolution: 5-bit increments

void put_code(BitWriter &w, const VlcCode &c) { w.put(c.code, c.length); }

// The table is offset by 32: d = -32 uses entry 0, and anything lower would index before it.
void put_mv_difference(BitWriter &w, int d) { put_code(w, MV_VLC_ENCODE[size_t(d + 32)]); }

} // namespace

// Partial macroblocks count as whole ones: a width of 33 gives (33 + 15) / 16 = 3 columns.
TinyStream::TinyStream(const TinyLayer &layer)
    : layer_(layer), columns_((layer.width + 15) / 16), rows_((layer.height + 15) / 16) {
    BitWriter &w = writer_;
    w.start_code(0xB0).put(1, 8);                     // profile_and_level_indication
    w.start_code(0xB5).put(0, 1).put(1, 4).put(0, 1); // no identifier, video, no signal type
    if (layer.user_data) w.start_code(0xB2).byte_string(layer.user_data);
    w.start_code(0x00);
    VolSpec vol;
    vol.verid = layer.gmc ? 2 : 1;
    vol.sprite = layer.gmc ? 2 : 0;
    vol.warping_points = layer.warping_points;
    vol.warping_accuracy = layer.warping_accuracy;
    vol.low_delay = layer.low_delay;
    vol.resolution = kResolution;
    vol.width = layer.width;
    vol.height = layer.height;
    vol.aspect_ratio = layer.aspect_ratio;
    vol.par_width = layer.par_width;
    vol.par_height = layer.par_height;
    write_vol(w, vol);
    // Taken before cut() aligns the writer, so padding added there is not counted.
    vol_end_bits_ = w.position();
    cut();
}

void TinyStream::cut() {
    writer_.align();
    const size_t end = size_t(writer_.position() / 8);
    pieces_.push_back(end - piece_start_);
    piece_start_ = end;
}

// Stuffing, the resync marker (fcodes 1: 17 bits, 18 in B-VOPs), the
// macroblock number, quant_scale and no header extension.
void TinyStream::packet_header(int index, int quant, bool bvop) {
    BitWriter &w = writer_;
    // k runs from 1 to 8, never 0: 3 bits into a byte it is 5, and on a byte boundary a full byte
    // of stuffing is written. The marker then starts on a byte boundary.
    const uint32_t k = 8 - uint32_t(w.position() % 8);
    w.put(uint32_t(STUFFING_PATTERNS[k]), k);
    w.put(1, bvop ? 18 : 17);
    w.put(uint32_t(index), significant_bits(uint32_t(columns_ * rows_ - 1)));
    w.put(uint32_t(quant), 5).put(0, 1);
}

TinyStream &TinyStream::add(std::initializer_list<TinyVop> vops) {
    for (const TinyVop &v : vops)
        add(v);
    return *this;
}

// The DC of block 0 is predicted from the left (A), top-left (B) or top (C)
// macroblock's, where it is intra and in the same video packet; the other
// blocks of a uniform macroblock predict its own.
int TinyStream::dc_prediction(int index, int bound) const {
    const int x = index % columns_, y = index / columns_;
    auto dc = [&](int cx, int cy) {
        const int n = cy * columns_ + cx;
        // Macroblocks before bound belong to an earlier packet. They count as missing and give the
        // default 1024, which is luma 128.
        if (cx < 0 || cy < 0 || n < bound) return 1024;
        const int luma = intra_luma_[size_t(n)];
        return luma < 0 ? 1024 : 8 * luma;
    };
    const int a = dc(x - 1, y), b = dc(x - 1, y - 1), c = dc(x, y - 1);
    // The smaller gradient picks the direction. With left 100, top-left 100 and top 200, |800 -
    // 800| < |800 - 1600| chooses the top, giving 1600 / 8 = 200. A tie takes the left.
    return (std::abs(a - b) < std::abs(b - c) ? c : a) / 8;
}

void TinyStream::intra_mb(int index, int bound, const TinyVop &v, char letter, bool in_i_vop) {
    BitWriter &w = writer_;
    const int mb_type = letter == 'Q' ? MB_TYPE_INTRA_Q : MB_TYPE_INTRA;
    if (in_i_vop) put_code(w, MCBPC_INTRA_ENCODE[size_t((mb_type >> 1) & 3)]);
    else put_code(w, MCBPC_INTER_ENCODE[size_t(mb_type)]);
    w.put(0, 1); // ac_pred_flag
    put_code(w, CBPY_ENCODE[0]);
    if (mb_type == MB_TYPE_INTRA_Q) w.put(uint32_t(DQUANT_ENCODE[2 + 2]), 2);
    // Both terms are luma levels: luma 150 against a prediction of 128 codes 22, entry 277 of a
    // table whose entry 255 is difference 0.
    const int diff = v.luma - dc_prediction(index, bound);
    intra_luma_[size_t(index)] = v.luma;
    put_code(w, DC_LUMA_ENCODE[size_t(diff + 255)]);
    // Difference 0 is enough because the neighbours are uniform too. For block 1 the two blocks
    // above are equal, so the left one, block 0, is chosen; for block 2 the two on the left are
    // equal, so block 0 above wins unless all agree.
    for (int i = 1; i < 4; ++i)
        put_code(w, DC_LUMA_ENCODE[255]);
    // Chroma differences are 0 in every intra macroblock, so chroma stays at the default
    // prediction.
    for (int i = 0; i < 2; ++i)
        put_code(w, DC_CHROMA_ENCODE[255]);
}

TinyStream &TinyStream::add(const TinyVop &v) {
    static const char kTypes[] = "IPBS";
    BitWriter &w = writer_;
    const int count = columns_ * rows_;
    const bool not_coded = v.type == 'N';
    VopSpec header;
    // The index in kTypes is the type code: I 0, P 1, B 2, S 3. 'N' goes out as a P-VOP with coded
    // 0 and no macroblock data.
    header.type = not_coded ? 1 : int(std::string_view(kTypes).find(v.type));
    header.increment = v.time;
    header.coded = not_coded ? 0 : 1;
    header.quant = v.quant;
    if (v.type == 'S' && layer_.warping_points) header.warp_values = {v.vector.x, v.vector.y};
    write_vop(w, header);
    const char fill = v.type == 'I' ? 'I' : v.type == 'B' ? 'D' : 'S';
    std::vector<char> letters(size_t(count), fill);
    std::vector<bool> packet_starts(size_t(count), false);
    // A bar marks the next macroblock without using up an index, so "I|I" is two macroblocks with
    // a packet starting at index 1. A short string leaves the rest at the fill letter, and letters
    // past the last macroblock are ignored.
    for (int i = 0, k = 0; v.mbs && v.mbs[k] && i < count; ++k) {
        if (v.mbs[k] == '|') packet_starts[size_t(i)] = true;
        else letters[size_t(i++)] = v.mbs[k];
    }
    intra_luma_.assign(size_t(count), -1);
    int bound = 0;
    for (int i = 0; i < count && !not_coded; ++i) {
        const char m = letters[size_t(i)];
        if (packet_starts[size_t(i)]) {
            if (v.type == 'S') throw std::invalid_argument("no packets in S-VOPs");
            packet_header(i, v.quant, v.type == 'B');
            // From here on, DC prediction ignores everything before this packet.
            bound = i;
        }
        if (v.type == 'B') {
            // With no reference VOP added yet, a B-VOP has no macroblock data at all.
            if (reference_letters_.empty() || reference_letters_[size_t(i)] == 'S') continue;
            if (m == 'D') {
                w.put(1, 1); // MODB: direct, no data
            } else {
                w.put(0, 1).put(1, 1).put(1, 1); // MODB, no CBPB, MB_TYPE direct
                put_mv_difference(w, v.vector.x);
                put_mv_difference(w, v.vector.y);
            }
            continue;
        }
        if (m == 'S') {
            w.put(1, 1); // not_coded
            continue;
        }
        if (v.type != 'I') w.put(0, 1);
        if (m == 'I' || m == 'Q') {
            intra_mb(i, bound, v, m, v.type == 'I');
            continue;
        }
        // Vectors are limited to the first row, where no row above can take part in the
        // prediction.
        if (m != 'V' || i >= columns_) throw std::invalid_argument("unsupported macroblock letter");
        put_code(w, MCBPC_INTER_ENCODE[MB_TYPE_INTER]);
        put_code(w, CBPY_ENCODE[15]); // inter cbpy 0
        // A V on the left already has this VOP's vector, so the difference is 0. "VV" with vector
        // (3, -2) writes (3, -2) and then (0, 0).
        const bool left_vector = i > 0 && letters[size_t(i - 1)] == 'V';
        put_mv_difference(w, left_vector ? 0 : v.vector.x);
        put_mv_difference(w, left_vector ? 0 : v.vector.y);
    }
    // B-VOPs and 'N' VOPs leave the stored letters alone, so several B-VOPs in a row are all
    // checked against the same reference.
    if (v.type != 'B' && !not_coded) {
        reference_letters_ = letters;
        if (v.type == 'S')
            for (char &m : reference_letters_)
                if (m == 'S') m = 'G'; // global-motion macroblocks are not skipped ones
    }
    cut();
    return *this;
}

} // namespace qelt::test
