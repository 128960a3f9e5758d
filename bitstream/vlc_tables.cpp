// The code tables of the macroblock layer, kept as their bit strings, and the
// tables built from them: the static lookup tables at compile time, the
// coefficient decode and encode tables and the sprite value codes at INIT.
#include "bitstream/vlc_tables.h"


namespace qelt {

using std::size_t;

namespace {

// Reads the string as a binary number, first character highest. Leading zeros vanish, "0011" and
// "11" both being 3, so a code is complete only together with its text_length.
constexpr uint32_t text_code(const char *bits) {
    uint32_t v = 0;
    for (; *bits; ++bits) v = (v << 1) | uint32_t(*bits - '0');
    return v;
}

constexpr uint32_t text_length(const char *bits) {
    uint32_t n = 0;
    while (bits[n]) ++n;
    return n;
}

// One run-length event: run zeros before a coefficient of magnitude level, with last set when no
// further coefficient follows in the block.
struct CoeffCodeText {
    uint8_t last, run, level;
    const char *bits; // without the sign bit
};

// mb_type and cbpc share one code; cbpc holds the coded flags of the two chroma blocks, hence
// 0..3.
struct McbpcText {
    const char *bits;
    int32_t mb_type, cbpc;
};

// Transform coefficient codes, inter then intra, in the standard's order.
constexpr CoeffCodeText INTER_COEFF_CODES[102] = {
    {0, 0, 1, "10"}, {0, 0, 2, "1111"}, {0, 0, 3, "010101"}, {0, 0, 4, "0010111"}, {0, 0, 5, "00011111"},
    {0, 0, 6, "000100101"}, {0, 0, 7, "000100100"}, {0, 0, 8, "0000100001"}, {0, 0, 9, "0000100000"},
    {0, 0, 10, "00000000111"}, {0, 0, 11, "00000000110"}, {0, 0, 12, "00000100000"}, {0, 1, 1, "110"},
    {0, 1, 2, "010100"}, {0, 1, 3, "00011110"}, {0, 1, 4, "0000001111"}, {0, 1, 5, "00000100001"},
    {0, 1, 6, "000001010000"}, {0, 2, 1, "1110"}, {0, 2, 2, "00011101"}, {0, 2, 3, "0000001110"},
    {0, 2, 4, "000001010001"}, {0, 3, 1, "01101"}, {0, 3, 2, "000100011"}, {0, 3, 3, "0000001101"},
    {0, 4, 1, "01100"}, {0, 4, 2, "000100010"}, {0, 4, 3, "000001010010"}, {0, 5, 1, "01011"},
    {0, 5, 2, "0000001100"}, {0, 5, 3, "000001010011"}, {0, 6, 1, "010011"}, {0, 6, 2, "0000001011"},
    {0, 6, 3, "000001010100"}, {0, 7, 1, "010010"}, {0, 7, 2, "0000001010"}, {0, 8, 1, "010001"},
    {0, 8, 2, "0000001001"}, {0, 9, 1, "010000"}, {0, 9, 2, "0000001000"}, {0, 10, 1, "0010110"},
    {0, 10, 2, "000001010101"}, {0, 11, 1, "0010101"}, {0, 12, 1, "0010100"}, {0, 13, 1, "00011100"},
    {0, 14, 1, "00011011"}, {0, 15, 1, "000100001"}, {0, 16, 1, "000100000"}, {0, 17, 1, "000011111"},
    {0, 18, 1, "000011110"}, {0, 19, 1, "000011101"}, {0, 20, 1, "000011100"}, {0, 21, 1, "000011011"},
    {0, 22, 1, "000011010"}, {0, 23, 1, "00000100010"}, {0, 24, 1, "00000100011"}, {0, 25, 1, "000001010110"},
    {0, 26, 1, "000001010111"}, {1, 0, 1, "0111"}, {1, 0, 2, "000011001"}, {1, 0, 3, "00000000101"},
    {1, 1, 1, "001111"}, {1, 1, 2, "00000000100"}, {1, 2, 1, "001110"}, {1, 3, 1, "001101"},
    {1, 4, 1, "001100"}, {1, 5, 1, "0010011"}, {1, 6, 1, "0010010"}, {1, 7, 1, "0010001"},
    {1, 8, 1, "0010000"}, {1, 9, 1, "00011010"}, {1, 10, 1, "00011001"}, {1, 11, 1, "00011000"},
    {1, 12, 1, "00010111"}, {1, 13, 1, "00010110"}, {1, 14, 1, "00010101"}, {1, 15, 1, "00010100"},
    {1, 16, 1, "00010011"}, {1, 17, 1, "000011000"}, {1, 18, 1, "000010111"}, {1, 19, 1, "000010110"},
    {1, 20, 1, "000010101"}, {1, 21, 1, "000010100"}, {1, 22, 1, "000010011"}, {1, 23, 1, "000010010"},
    {1, 24, 1, "000010001"}, {1, 25, 1, "0000000111"}, {1, 26, 1, "0000000110"}, {1, 27, 1, "0000000101"},
    {1, 28, 1, "0000000100"}, {1, 29, 1, "00000100100"}, {1, 30, 1, "00000100101"}, {1, 31, 1, "00000100110"},
    {1, 32, 1, "00000100111"}, {1, 33, 1, "000001011000"}, {1, 34, 1, "000001011001"},
    {1, 35, 1, "000001011010"}, {1, 36, 1, "000001011011"}, {1, 37, 1, "000001011100"},
    {1, 38, 1, "000001011101"}, {1, 39, 1, "000001011110"}, {1, 40, 1, "000001011111"},
};
// Uses the same code strings for other events: "110" is run 1, level 1 in the inter table and run
// 0, level 2 here. A block read with the wrong table therefore decodes without an error but to
// wrong coefficients.
constexpr CoeffCodeText INTRA_COEFF_CODES[102] = {
    {0, 0, 1, "10"}, {0, 0, 2, "110"}, {0, 0, 3, "1111"}, {0, 0, 4, "01101"}, {0, 0, 5, "01100"},
    {0, 0, 6, "010101"}, {0, 0, 7, "010011"}, {0, 0, 8, "010010"}, {0, 0, 9, "0010111"},
    {0, 0, 10, "00011111"}, {0, 0, 11, "00011110"}, {0, 0, 12, "00011101"}, {0, 0, 13, "000100101"},
    {0, 0, 14, "000100100"}, {0, 0, 15, "000100011"}, {0, 0, 16, "000100001"}, {0, 0, 17, "0000100001"},
    {0, 0, 18, "0000100000"}, {0, 0, 19, "0000001111"}, {0, 0, 20, "0000001110"}, {0, 0, 21, "00000000111"},
    {0, 0, 22, "00000000110"}, {0, 0, 23, "00000100000"}, {0, 0, 24, "00000100001"},
    {0, 0, 25, "000001010000"}, {0, 0, 26, "000001010001"}, {0, 0, 27, "000001010010"}, {0, 1, 1, "1110"},
    {0, 1, 2, "010100"}, {0, 1, 3, "0010110"}, {0, 1, 4, "00011100"}, {0, 1, 5, "000100000"},
    {0, 1, 6, "000011111"}, {0, 1, 7, "0000001101"}, {0, 1, 8, "00000100010"}, {0, 1, 9, "000001010011"},
    {0, 1, 10, "000001010101"}, {0, 2, 1, "01011"}, {0, 2, 2, "0010101"}, {0, 2, 3, "000011110"},
    {0, 2, 4, "0000001100"}, {0, 2, 5, "000001010110"}, {0, 3, 1, "010001"}, {0, 3, 2, "00011011"},
    {0, 3, 3, "000011101"}, {0, 3, 4, "0000001011"}, {0, 4, 1, "010000"}, {0, 4, 2, "000100010"},
    {0, 4, 3, "0000001010"}, {0, 5, 1, "001101"}, {0, 5, 2, "000011100"}, {0, 5, 3, "0000001000"},
    {0, 6, 1, "0010010"}, {0, 6, 2, "000011011"}, {0, 6, 3, "000001010100"}, {0, 7, 1, "0010100"},
    {0, 7, 2, "000011010"}, {0, 7, 3, "000001010111"}, {0, 8, 1, "00011001"}, {0, 8, 2, "0000001001"},
    {0, 9, 1, "00011000"}, {0, 9, 2, "00000100011"}, {0, 10, 1, "00010111"}, {0, 11, 1, "000011001"},
    {0, 12, 1, "000011000"}, {0, 13, 1, "0000000111"}, {0, 14, 1, "000001011000"}, {1, 0, 1, "0111"},
    {1, 0, 2, "001100"}, {1, 0, 3, "00010110"}, {1, 0, 4, "000010111"}, {1, 0, 5, "0000000110"},
    {1, 0, 6, "00000000101"}, {1, 0, 7, "00000000100"}, {1, 0, 8, "000001011001"}, {1, 1, 1, "001111"},
    {1, 1, 2, "000010110"}, {1, 1, 3, "0000000101"}, {1, 2, 1, "001110"}, {1, 2, 2, "0000000100"},
    {1, 3, 1, "0010001"}, {1, 3, 2, "00000100100"}, {1, 4, 1, "0010000"}, {1, 4, 2, "00000100101"},
    {1, 5, 1, "0010011"}, {1, 5, 2, "000001011010"}, {1, 6, 1, "00010101"}, {1, 6, 2, "000001011011"},
    {1, 7, 1, "00010100"}, {1, 8, 1, "00010011"}, {1, 9, 1, "00011010"}, {1, 10, 1, "000010101"},
    {1, 11, 1, "000010100"}, {1, 12, 1, "000010011"}, {1, 13, 1, "000010010"}, {1, 14, 1, "000010001"},
    {1, 15, 1, "00000100110"}, {1, 16, 1, "00000100111"}, {1, 17, 1, "000001011100"},
    {1, 18, 1, "000001011101"}, {1, 19, 1, "000001011110"}, {1, 20, 1, "000001011111"},
};

// MCBPC codes of I-VOPs and of P- and S-VOPs; both tables also have the
// stuffing code.
constexpr McbpcText MCBPC_INTRA_CODES[] = {
    {"1", 3, 0}, {"001", 3, 1}, {"010", 3, 2}, {"011", 3, 3}, {"0001", 4, 0}, {"000001", 4, 1},
    {"000010", 4, 2}, {"000011", 4, 3},
};
// The stuffing code is left out of the list because it has no macroblock type; the table builders
// add it themselves.
constexpr McbpcText MCBPC_INTER_CODES[] = {
    {"1", 0, 0}, {"0011", 0, 1}, {"0010", 0, 2}, {"000101", 0, 3}, {"011", 1, 0}, {"0000111", 1, 1},
    {"0000110", 1, 2}, {"000000101", 1, 3}, {"010", 2, 0}, {"0000101", 2, 1}, {"0000100", 2, 2},
    {"00000101", 2, 3}, {"00011", 3, 0}, {"00000100", 3, 1}, {"00000011", 3, 2}, {"0000011", 3, 3},
    {"000100", 4, 0}, {"000000100", 4, 1}, {"000000011", 4, 2}, {"000000010", 4, 3},
};
// CBPY codes by the intra cbpy (bit 3 block 0).
constexpr const char *CBPY_CODES[16] = {
    "0011", "00101", "00100", "1001", "00011", "0111", "000010", "1011", "00010", "000011", "0101", "1010",
    "0100", "1000", "0110", "11",
};
// Motion codes by magnitude; a sign bit follows every non-zero one.
constexpr const char *MV_CODES[33] = {
    "1", "01", "001", "0001", "000011", "0000101", "0000100", "0000011", "000001011", "000001010",
    "000001001", "0000010001", "0000010000", "0000001111", "0000001110", "0000001101", "0000001100",
    "0000001011", "0000001010", "0000001001", "0000001000", "0000000111", "0000000110", "0000000101",
    "0000000100", "00000000111", "00000000110", "00000000101", "00000000100", "00000000011", "00000000010",
    "000000000011", "000000000010",
};
// dct_dc_size codes by size.
constexpr const char *DC_SIZE_LUMA_CODES[13] = {
    "011", "11", "10", "010", "001", "0001", "00001", "000001", "0000001", "00000001", "000000001",
    "0000000001", "00000000001",
};
// Same sizes as the luma list but different codes, so the plane must be known before a size is
// read.
constexpr const char *DC_SIZE_CHROMA_CODES[13] = {
    "11", "10", "01", "001", "0001", "00001", "000001", "0000001", "00000001", "000000001", "0000000001",
    "00000000001", "000000000001",
};
constexpr const char MCBPC_STUFFING[] = "000000001";
// Can't collide with a real entry, the largest of which is 4 | 3 << 4 = 52.
constexpr int32_t MCBPC_STUFFING_VALUE = 255;

// Lookup tables start with every index marked as no code.
template <size_t N> constexpr std::array<VlcDecodeEntry, N> empty_decode_table() {
    // Zero-filled entries would look like a valid value 0, so the value is set to -1 and the
    // length to 0.
    std::array<VlcDecodeEntry, N> t{};
    for (auto &e : t) e = {-1, 0};
    return t;
}

// Enters a code into a table indexed by the next index_bits bits; indexes
// past the table's end fold into its last entry.
template <size_t N>
constexpr void enter_code(std::array<VlcDecodeEntry, N> &t, uint32_t index_bits, uint32_t code, uint32_t length,
                          VlcDecodeEntry entry) {
    // The code is moved to the top of the index, and every combination of the bits after it gets
    // the same entry. "0011" in a 6-bit table fills 12..15. The length must not exceed index_bits,
    // or the shift count would wrap.
    uint32_t first = code << (index_bits - length);
    for (uint32_t i = first; i < first + (1u << (index_bits - length)); ++i) t[i < N ? i : N - 1] = entry;
}

// An entry packs both results into one value, mb_type in the low four bits and cbpc above them:
// type 3 with cbpc 2 is 35. The entry's length is what the reader consumes, not index_bits.
template <size_t N, size_t M>
constexpr std::array<VlcDecodeEntry, N> mcbpc_decode_table(const McbpcText (&codes)[M], uint32_t index_bits,
                                                           bool with_stuffing) {
    auto t = empty_decode_table<N>();
    for (const McbpcText &c : codes) {
        int32_t length = int32_t(text_length(c.bits));
        enter_code(t, index_bits, text_code(c.bits), uint32_t(length), {c.mb_type | (c.cbpc << 4), length});
    }
    // The stuffing code is entered with index_bits as its length, so this is right only for a
    // 9-bit index, the length of the code.
    if (with_stuffing)
        enter_code(t, index_bits, text_code(MCBPC_STUFFING), index_bits, {MCBPC_STUFFING_VALUE, int32_t(index_bits)});
    return t;
}

// Six bits cover the longest code. Indexes 0 and 1 belong to no code and keep the value -1.
constexpr std::array<VlcDecodeEntry, 64> cbpy_decode_table() {
    auto t = empty_decode_table<64>();
    for (int32_t cbpy = 0; cbpy < 16; ++cbpy) {
        uint32_t length = text_length(CBPY_CODES[cbpy]);
        enter_code(t, 6, text_code(CBPY_CODES[cbpy]), length, {cbpy, int32_t(length)});
    }
    return t;
}

// The motion codes after their first 0 bit, with the sign bit, by 12 bits.
constexpr std::array<VlcDecodeEntry, 4096> mv_decode_full() {
    // Dropping the first 0 and adding the sign cancel out, so the length of the string is used
    // unchanged. Magnitude 1, "01", leaves 1 plus sign: 10 fills 2048..3071 with +1 and 11 fills
    // 3072..4095 with -1. The smallest index in use is 4, for magnitude 32.
    auto t = empty_decode_table<4096>();
    for (int32_t m = 1; m <= 32; ++m) {
        uint32_t length = text_length(MV_CODES[m]); // rest after the 0, plus the sign
        uint32_t rest = text_code(MV_CODES[m]);
        enter_code(t, 12, rest << 1, length, {m, int32_t(length)});
        enter_code(t, 12, (rest << 1) | 1, length, {-m, int32_t(length)});
    }
    return t;
}

// Cuts one range out of the full table and keeps every (1 << shift)-th entry. That loses nothing
// as long as the codes of the range are no longer than 12 - shift bits. The index into the part is
// the top bits minus offset.
template <size_t N> constexpr std::array<VlcDecodeEntry, N> mv_decode_part(uint32_t shift, uint32_t offset) {
    constexpr auto full = mv_decode_full();
    std::array<VlcDecodeEntry, N> t{};
    for (uint32_t i = 0; i < N; ++i) t[i] = full[(i + offset) << shift];
    return t;
}

// Holds only the codes of up to 3 bits, sizes 0 to 4. All longer codes begin with 000, so index 0
// keeps length 0 and has to be handled apart from the others.
constexpr std::array<VlcDecodeEntry, 8> dc_size_luma_decode_table() {
    std::array<VlcDecodeEntry, 8> t{};
    for (int32_t size = 0; size <= 12; ++size) {
        uint32_t length = text_length(DC_SIZE_LUMA_CODES[size]);
        if (length <= 3) enter_code(t, 3, text_code(DC_SIZE_LUMA_CODES[size]), length, {size, int32_t(length)});
    }
    return t;
}

constexpr VlcCode code_of(const char *bits) { return {text_code(bits), text_length(bits)}; }

// Slots are cbpc * 8 + mb_type. Types end at 4, so slot 5 is free to carry the stuffing code.
template <size_t M>
constexpr std::array<VlcCode, 32> mcbpc_inter_encode_table(const McbpcText (&codes)[M]) {
    std::array<VlcCode, 32> t{};
    for (const McbpcText &c : codes) t[size_t(c.cbpc * 8 + c.mb_type)] = code_of(c.bits);
    t[5] = code_of(MCBPC_STUFFING);
    return t;
}

// The shift maps types 3 and 4 to 1 and 2, which packs four slots per cbpc and leaves slot 0 for
// stuffing. Type 4 with cbpc 3 is slot 3 * 4 + 2 = 14.
template <size_t M>
constexpr std::array<VlcCode, 16> mcbpc_intra_encode_table(const McbpcText (&codes)[M]) {
    std::array<VlcCode, 16> t{};
    for (const McbpcText &c : codes) t[size_t(c.cbpc * 4 + ((c.mb_type >> 1) & 3))] = code_of(c.bits);
    t[0] = code_of(MCBPC_STUFFING);
    return t;
}

constexpr std::array<VlcCode, 16> cbpy_encode_table() {
    std::array<VlcCode, 16> t{};
    for (int cbpy = 0; cbpy < 16; ++cbpy) t[size_t(cbpy)] = code_of(CBPY_CODES[cbpy]);
    return t;
}

// Indexed by the difference + 32. Unlike the decode tables these codes keep their first 0 bit: +1
// is 010 in slot 33 and -1 is 011 in slot 31. Zero has no sign bit.
constexpr std::array<VlcCode, 65> mv_encode_table() {
    std::array<VlcCode, 65> t{};
    t[32] = code_of(MV_CODES[0]);
    for (int m = 1; m <= 32; ++m) {
        VlcCode c = code_of(MV_CODES[m]);
        t[size_t(32 + m)] = {c.code << 1, c.length + 1};
        t[size_t(32 - m)] = {(c.code << 1) | 1, c.length + 1};
    }
    return t;
}

constexpr std::array<VlcCode, 13> dc_size_encode_table(const char *const (&size_codes)[13]) {
    std::array<VlcCode, 13> t{};
    for (size_t size = 0; size < 13; ++size) t[size] = code_of(size_codes[size]);
    return t;
}

// The size code of each differential followed by its size-bit field.
constexpr std::array<VlcCode, 511> dc_encode_table(const std::array<VlcCode, 13> &size_codes) {
    std::array<VlcCode, 511> t{};
    // Stops at 255, so the size never exceeds 8; larger sizes would need a marker bit after the
    // field, which these entries don't have.
    for (int d = -255; d <= 255; ++d) {
        uint32_t size = significant_bits(uint32_t(d < 0 ? -d : d));
        // A negative differential is stored as d + 2^size - 1, so its top bit is 0 where a
        // positive one has 1. For size 2, 3 is 11 and -3 is 00; with the luma size code 10 in
        // front, -3 becomes 1000, 4 bits.
        uint32_t field = d >= 0 ? uint32_t(d) : uint32_t(d + (1 << size) - 1);
        VlcCode c = size_codes[size];
        t[size_t(d + 255)] = {(c.code << size) | field, c.length + size};
    }
    return t;
}

// Classes 0..5: 00, 010, 011, 100, 101, 110; then one more leading 1 per class.
constexpr std::array<VlcCode, 15> warp_length_codes() {
    std::array<VlcCode, 15> t{{{0, 2}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}};
    // k - 3 ones and a closing 0: class 6 is 1110 with 4 bits, class 14 has eleven ones and 12
    // bits.
    for (uint32_t k = 6; k < 15; ++k) t[k] = {((1u << (k - 3)) - 1) << 1, k - 2};
    return t;
}

// Puts both code lists into one array, inter at index 0 and intra at 1, with the strings turned
// into numbers. Lengths still exclude the sign bit.
constexpr std::array<std::array<CoeffVlc, COEFF_CODES_PER_LIST>, 2> coeff_vlc_list() {
    std::array<std::array<CoeffVlc, COEFF_CODES_PER_LIST>, 2> t{};
    for (int i = 0; i < COEFF_CODES_PER_LIST; ++i) {
        const CoeffCodeText *src[2] = {&INTER_COEFF_CODES[i], &INTRA_COEFF_CODES[i]};
        for (int intra = 0; intra < 2; ++intra)
            t[size_t(intra)][size_t(i)] = {text_code(src[intra]->bits), text_length(src[intra]->bits),
                                           src[intra]->last, src[intra]->run, src[intra]->level};
    }
    return t;
}

} // namespace

const std::array<std::array<CoeffVlc, COEFF_CODES_PER_LIST>, 2> COEFF_VLC_LIST = coeff_vlc_list();

namespace {

using LimitTable = std::array<std::array<std::array<uint8_t, 64>, 2>, 2>;

// by_run: the largest level per run, else the largest run per level.
constexpr LimitTable coeff_limits(bool by_run) {
    LimitTable t{};
    // Built afresh instead of reading COEFF_VLC_LIST, which is const but not constexpr and can't
    // be used in a constant expression.
    auto list = coeff_vlc_list();
    for (int intra = 0; intra < 2; ++intra)
        for (const CoeffVlc &c : list[size_t(intra)]) {
            // A slot without any code stays 0. For inter events that are not last, run 0 has a
            // largest level of 12 and level 1 a largest run of 26. In the run table 0 is
            // ambiguous: it is also the right answer for a level coded only with run 0.
            uint8_t &slot = t[size_t(intra)][c.last][by_run ? c.run : c.level];
            uint8_t v = by_run ? c.level : c.run;
            if (v > slot) slot = v;
        }
    return t;
}

} // namespace

const LimitTable COEFF_MAX_LEVEL = coeff_limits(true);
const LimitTable COEFF_MAX_RUN = coeff_limits(false);

// Indexed by intra and the next 12 bits, the length of the longest code without its sign. Level 0
// means no code, since no listed event has that level.
CoeffDecodeEntry coeff_decode_tables[2][4096];
// Indexed by intra, last, the row that encode_row gives for the level, and run. Entries include
// the sign bit as their lowest bit.
CoeffEncodeEntry coeff_encode_tables[2][2][64][64];
// Indexed by value + WARP_VALUE_LIMIT, so that negative values have slots too.
WarpValueCode warp_value_codes[2 * WARP_VALUE_LIMIT + 1];

constexpr std::array<VlcDecodeEntry, 64> MCBPC_INTRA_DECODE = mcbpc_decode_table<64>(MCBPC_INTRA_CODES, 6, false);
// A 9-bit index would need 512 entries, but everything from 256 up starts with 1 and is the same
// one-bit code. Those all fold into entry 256, and a lookup has to limit its index in the same
// way.
constexpr std::array<VlcDecodeEntry, 257> MCBPC_INTER_DECODE = mcbpc_decode_table<257>(MCBPC_INTER_CODES, 9, true);
constexpr std::array<VlcDecodeEntry, 64> CBPY_DECODE = cbpy_decode_table();
// The three parts join without gaps in the 12-bit index. This one covers 512..4095, magnitudes 1
// to 3, by the top 4 bits.
constexpr std::array<VlcDecodeEntry, 14> MV_VLC_DECODE_SHORT = mv_decode_part<14>(8, 2);
// Covers 128..511, magnitudes 4 to 12, by the top 10 bits.
constexpr std::array<VlcDecodeEntry, 96> MV_VLC_DECODE_MEDIUM = mv_decode_part<96>(2, 32);
// Covers 4..127, magnitudes 13 to 32, by all 12 bits. Indexes 0..3 lie below every part and are no
// code, so a lookup must reject them first.
constexpr std::array<VlcDecodeEntry, 124> MV_VLC_DECODE_LONG = mv_decode_part<124>(0, 4);
constexpr std::array<VlcDecodeEntry, 8> DC_SIZE_LUMA_DECODE = dc_size_luma_decode_table();

constexpr std::array<VlcCode, 32> MCBPC_INTER_ENCODE = mcbpc_inter_encode_table(MCBPC_INTER_CODES);
constexpr std::array<VlcCode, 16> MCBPC_INTRA_ENCODE = mcbpc_intra_encode_table(MCBPC_INTRA_CODES);
constexpr std::array<VlcCode, 16> CBPY_ENCODE = cbpy_encode_table();
constexpr std::array<VlcCode, 65> MV_VLC_ENCODE = mv_encode_table();
constexpr std::array<VlcCode, 13> DC_SIZE_LUMA_ENCODE = dc_size_encode_table(DC_SIZE_LUMA_CODES);
constexpr std::array<VlcCode, 13> DC_SIZE_CHROMA_ENCODE = dc_size_encode_table(DC_SIZE_CHROMA_CODES);
// Needs the size codes built above; a change to the size strings carries through to these entries.
constexpr std::array<VlcCode, 511> DC_LUMA_ENCODE = dc_encode_table(DC_SIZE_LUMA_ENCODE);
constexpr std::array<VlcCode, 511> DC_CHROMA_ENCODE = dc_encode_table(DC_SIZE_CHROMA_ENCODE);
constexpr std::array<VlcCode, 15> WARP_LENGTH_CODES = warp_length_codes();

// Maps the position in a scan to the raster position in the block, row * 8 + column. Each row must
// be a permutation of 0..63. Row 0 also sets the order in which quantizer matrices are written.
const uint16_t SCAN_ORDERS[3][64] = {
    {// zigzag
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20,
    13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59,
    52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    },
    {// alternate horizontal
    0, 1, 2, 3, 8, 9, 16, 17, 10, 11, 4, 5, 6, 7, 15, 14, 13, 12, 19, 18, 24, 25, 32, 33, 26, 27,
    20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37, 38, 39, 44, 45, 46, 47,
    50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63,
    },
    {// alternate vertical
    0, 8, 16, 24, 1, 9, 2, 10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3, 11, 4, 12, 19,
    27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5, 13, 6, 14, 21, 29, 36, 44, 52, 60, 37, 45, 53,
    61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,

    },
};

namespace {

// The inter row of a signed level, the intra row of a magnitude.
constexpr int encode_row(int intra, int level) { return intra ? level : level + 32; }

// The fixed-length escape (type 3) of an inter event.
constexpr uint32_t escape3_code(int last, int run, int level) {
    // From the top: the 7-bit escape prefix 0000011, 11 for this type, last, 6 bits of run, a
    // marker, 12 bits of level in two's complement, a marker. The mask stops the sign extension of
    // a negative level from spilling into the run: -32 becomes 0xFE0.
    return 0x1E02001u | uint32_t(last) << 20 | uint32_t(run) << 14 | (uint32_t(level) & 0xFFF) << 1;
}
// 7 + 2 + 1 + 6 + 1 + 12 + 1 bits; the leading zeros of the code count too.
constexpr uint8_t ESCAPE3_LENGTH = 30;

} // namespace

// Fills the three writable tables and must run before anything reads them. The order of the steps
// matters: the listed codes replace provisional escapes, and step 4 builds its escapes out of the
// listed entries. Runs stop at 62 for an event that is not last, because a further coefficient
// must still fit in the block of 64.
void init_vlc_lookup_tables() {
    // 1: every decode entry starts without a code.
    for (auto &table : coeff_decode_tables)
        for (CoeffDecodeEntry &e : table) e.level = 0;

    // 2: every event the lists do not cover provisionally needs the writer's escape.
    for (int intra = 0; intra < 2; ++intra)
        for (int last = 0; last < 2; ++last)
            for (int run = 0; run < (last ? 64 : 63); ++run)
                for (int row = intra ? 0 : 32; row < 64; ++row)
                    coeff_encode_tables[intra][last][row][run].length = COEFF_ENCODE_ESCAPE;

    // 3: the listed codes, in both directions.
    for (int intra = 0; intra < 2; ++intra)
        for (const CoeffVlc &c : COEFF_VLC_LIST[size_t(intra)]) {
            // Same filling as in enter_code. The inter code "0111" has length 4 and takes
            // 1792..2047. The stored length leaves out the sign, which the reader must take
            // separately.
            uint32_t first = c.code << (12 - c.length);
            for (uint32_t i = first; i < first + (1u << (12 - c.length)); ++i)
                coeff_decode_tables[intra][i] = {uint8_t(c.length), c.last, c.run, int8_t(c.level)};
            uint8_t length = uint8_t(c.length + 1);
            // Written with sign bit 0. An intra row stands for a magnitude, so the sign of an
            // intra level isn't in the entry; inter levels get a second entry with the bit set.
            coeff_encode_tables[intra][c.last][encode_row(intra, c.level)][c.run] = {c.code << 1, length};
            if (!intra) coeff_encode_tables[intra][c.last][encode_row(intra, -c.level)][c.run] = {(c.code << 1) | 1, length};
        }

    // 4: escapes for the events without a code of their own.
    for (int intra = 0; intra < 2; ++intra)
        for (int last = 0; last < 2; ++last) {
            auto &rows = coeff_encode_tables[intra][last];
            const auto &max_level = COEFF_MAX_LEVEL[size_t(intra)][size_t(last)];
            const auto &max_run = COEFF_MAX_RUN[size_t(intra)][size_t(last)];
            for (int run = 0; run < (last ? 64 : 63); ++run) {
                // Levels 1..lmax of a run all have codes, so the search for escapes starts above
                // them. For a run without codes lmax is 0 and every level needs one.
                int lmax = max_level[size_t(run)];
                for (int level = lmax + 1; level <= (intra ? 63 : 31); ++level) {
                    CoeffEncodeEntry e{};
                    // First escape: the level is sent reduced by lmax. Inter, not last, run 0,
                    // level 15: lmax is 12, so the code of level 3 is sent after the prefix.
                    int level1 = level - lmax;
                    // Second escape: the run is sent reduced by the largest coded run of that
                    // level plus 1. Inter, not last, run 27, level 1: the largest run is 26, so
                    // run 0 is sent.
                    int run2 = run - max_run[size_t(level)] - 1;
                    if (level1 <= lmax) {
                        // level1 is within 1..lmax, so this entry is a listed code from step 3 and
                        // not itself an escape.
                        const CoeffEncodeEntry &r = rows[encode_row(intra, level1)][run];
                        // 6 is the 8-bit prefix 00000110. Level 15 from above: level 3 is 0101010
                        // with its sign, 7 bits, so the entry has 15.
                        e = {(6u << r.length) | r.code, uint8_t(8 + r.length)};
                    } else if (run2 >= 0 && max_level[size_t(run2)] >= level) {
                        // The check of max_level above ensures a listed code here. It also rejects
                        // levels that have no code at all, whose max_run of 0 means nothing.
                        const CoeffEncodeEntry &r = rows[encode_row(intra, level)][run2];
                        // 14 is the 9-bit prefix 000001110. Run 27 from above takes 100 from run
                        // 0, level 1, and comes to 12 bits.
                        e = {(14u << r.length) | r.code, uint8_t(9 + r.length)};
                    } else if (intra) {
                        continue; // stays with the writer's escape
                    } else {
                        // Neither reduction works, so the event is spelled out in full. The sign
                        // is part of the level field, and both signs are built separately.
                        rows[encode_row(0, level)][run] = {escape3_code(last, run, level), ESCAPE3_LENGTH};
                        rows[encode_row(0, -level)][run] = {escape3_code(last, run, -level), ESCAPE3_LENGTH};
                        continue;
                    }
                    rows[encode_row(intra, level)][run] = e;
                    // The sign is the last bit of the borrowed code, so setting bit 0 negates the
                    // level in either kind of escape.
                    if (!intra) rows[encode_row(0, -level)][run] = {e.code | 1, e.length};
                }
            }
            // Level -32 occupies row 0 and has no positive partner, since the rows end at 31; the
            // loop above never reaches it.
            if (!intra)
                for (int run = 0; run < (last ? 64 : 63); ++run)
                    rows[encode_row(0, -32)][run] = {escape3_code(last, run, -32), ESCAPE3_LENGTH};
        }

    // 5: sprite-trajectory differentials: the value field and its length class.
    warp_value_codes[WARP_VALUE_LIMIT] = {0, 0};
    // Class m holds the magnitudes with exactly m bits, up to 16383 for m = 14.
    for (int m = 1; m <= 14; ++m)
        for (int v = 1 << (m - 1); v < (1 << m); ++v) {
            warp_value_codes[WARP_VALUE_LIMIT + v] = {uint32_t(v), uint8_t(m)};
            // The complement of the magnitude within m bits, whose top bit is 0 and so marks the
            // value as negative. 5 is stored as 5 and -5 as 7 - 5 = 2, both with class 3.
            warp_value_codes[WARP_VALUE_LIMIT - v] = {uint32_t((1 << m) - 1 - v), uint8_t(m)};
        }
}

} // namespace qelt
