// P-frame motion estimation on synthetic pictures, with the frame records
// built by hand.
#include "encoder/motion/pvop_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "support/test_support.h"

namespace qelt {
namespace {

using Paint = std::function<int(double, double)>;

// A smooth texture: a translation of it is found exactly by a search that
// starts anywhere near it.
int smooth(double x, double y) {
    constexpr double tau = 2 * std::numbers::pi;
    // The three amplitudes add up to 110, so the value stays within 18 to 238 and the clamp in
    // paint_into never alters a sample. The arguments are real numbers, which lets a caller shift
    // the texture by a fraction of a sample.
    const double v = 128 + 50 * std::sin(tau * x / 37 + 0.3) + 40 * std::sin(tau * y / 29 + 1.1) +
                     20 * std::sin(tau * (x + y) / 53);
    return int(std::lround(v));
}

// 128 with samples raised in the 8x8 block at (x0, y0), row by row, each
// by up to 3: a SAD of total against a flat 128.
Paint bump(int total, int x0, int y0) {
    // The captures are by value, since the returned function outlives this call.
    return [=](double x, double y) {
        if (x < x0 || x >= x0 + 8 || y < y0 || y >= y0 + 8) return 128;
        const int i = int(y - y0) * 8 + int(x - x0);
        // A total of 5 raises the first sample by 3 and the second by 2, and the clamp leaves the
        // rest at 128. 64 samples raised by 3 hold at most 192, so a larger total would not be
        // reached.
        return 128 + std::clamp(total - 3 * i, 0, 3);
    };
}

// An instance with a current and a reference frame, their macroblocks, the
// reference's half-sample planes and a global-motion picture; every
// macroblock at quantiser 4; the library initialised in the plain setting.
class Scene {
public:
    // Leaves a scene that already matches itself: both pictures are flat 128 in every plane, so a
    // test paints only what should differ. The global-motion picture is allocated but not painted
    // here; a test that relies on it fills it through gmc().
    Scene(int width, int height) {
        test::init_forced(0);
        in_.geometry = frame_geometry(width, height);
        // The instance gets only a pointer to the scratch memory; the vector is a member so that
        // the memory lasts as long as the scene.
        scratch_.resize(size_t(search_scratch_bytes(in_.geometry.padded_width)));
        in_.search_scratch = scratch_.data();
        for (PlanarImage *p : pictures())
            EXPECT_EQ(planar_image_alloc(p, in_.geometry.padded_width, in_.geometry.padded_height), 0);
        Macroblock blank{};
        blank.quantiser = 4;
        // One record per macroblock, row by row. The frames below keep raw pointers into these
        // vectors, so the vectors must not be resized after construction, not even through
        // macroblocks().
        cur_mbs_.assign(size_t(in_.geometry.mb_columns * in_.geometry.mb_rows), blank);
        ref_mbs_.assign(cur_mbs_.size(), blank);
        cur_states_.assign(cur_mbs_.size(), EncoderMacroblock{});
        ref_states_.assign(cur_mbs_.size(), EncoderMacroblock{});
        cur_.macroblocks = cur_mbs_.data();
        ref_.macroblocks = ref_mbs_.data();
        cur_.mb_states = cur_states_.data();
        ref_.mb_states = ref_states_.data();
        // Defaults that a test may override through current(), but only before run().
        cur_.fcode_forward = 1;
        cur_.vop_coding_type = CODING_TYPE_P;
        for (int plane = 0; plane < 3; ++plane) {
            paint(true, plane, [](double, double) { return 128; });
            paint(false, plane, [](double, double) { return 128; });
        }
    }
    // Frees the same list that the constructor allocated, with the same padded width.
    ~Scene() {
        for (PlanarImage *p : pictures()) planar_image_free(p, uint32_t(in_.geometry.padded_width));
    }

    // Sets every sample of a plane (0 luma, 1 U, 2 V), margins included,
    // to f(column, row).
    void paint(bool current, int plane, const Paint &f) { paint_into(current ? cur_.picture : ref_.picture, plane, f); }
    void paint_into(PlanarImage &picture, int plane, const Paint &f) {
        // The chroma planes have half the luma size in each direction, so the padded size and the
        // margin are halved together.
        const int shift = plane ? 1 : 0, pw = in_.geometry.padded_width >> shift,
                  ph = in_.geometry.padded_height >> shift;
        const int margin = PICTURE_LUMA_MARGIN >> shift;
        // The plane pointer addresses the first sample inside the margins, and a row is pw samples
        // long.
        uint8_t *origin = plane == 0 ? picture.y_plane : plane == 1 ? picture.u_plane : picture.v_plane;
        // The padded size includes the margins, so the loops cover ph rows and pw columns starting
        // at -margin, and f is called with negative coordinates too. The texture therefore goes on
        // past the picture edge, where vectors may point.
        for (int y = -margin; y < ph - margin; ++y)
            for (int x = -margin; x < pw - margin; ++x) origin[y * pw + x] = uint8_t(std::clamp(f(x, y), 0, 255));
    }
    // The reference is the texture, the current picture the texture moved
    // by (dx, dy) samples against it: the vector of every macroblock.
    void translate(const Paint &f, double dx, double dy) {
        // Sample x of the current picture equals sample x + dx of the reference, so the matching
        // vector is (dx, dy) itself and not its negative. Only luma is painted; chroma stays as it
        // was.
        paint(false, 0, f);
        paint(true, 0, [&](double x, double y) { return f(x + dx, y + dy); });
    }

    // Painting and changes to the frame or macroblock records have to come before this call, and
    // results are read from the current frame's records after it.
    void run(uint32_t picture_flags, uint32_t search_flags, uint32_t layer_flags = 0) {
        cur_.picture_flags = picture_flags;
        cur_.search_flags = search_flags;
        cur_.layer_flags = layer_flags;
        // The half-sample planes are derived from the reference picture, so they are built here,
        // after the test has painted it. Painting the reference later would leave them describing
        // the old content.
        planar_image_build_halfpel(&ref_.picture, &ref_.halfpel_h, &ref_.halfpel_v, &ref_.halfpel_hv,
                                   uint32_t(in_.geometry.padded_width), uint32_t(in_.geometry.padded_height),
                                   (layer_flags & LAYER_FLAG_QUARTER_PEL) ? 1 : 0, in_.vop_rounding_type);
        EXPECT_EQ(search_pvop_motion(&in_, &cur_, &ref_), 0);
    }

    Macroblock &mb(int x, int y) { return cur_mbs_[size_t(y * in_.geometry.mb_columns + x)]; }
    EncoderMacroblock &state(int x, int y) { return cur_states_[size_t(y * in_.geometry.mb_columns + x)]; }
    // Finds the state by the address of m, so m must be a reference to an element of
    // macroblocks(). A copy of a macroblock would give a meaningless index.
    const EncoderMacroblock &state(const Macroblock &m) const { return cur_states_[size_t(&m - cur_mbs_.data())]; }
    std::vector<Macroblock> &macroblocks() { return cur_mbs_; }
    int columns() const { return in_.geometry.mb_columns; }
    int rows() const { return in_.geometry.mb_rows; }
    EncoderFrame &current() { return cur_; }
    EncoderFrame &reference() { return ref_; }
    int padded_width() const { return in_.geometry.padded_width; }
    PlanarImage &gmc() { return in_.prediction; }
    // True for macroblocks with a neighbour on all four sides. A 96x80 picture has 6 by 5
    // macroblocks, of which 4 by 3 are interior.
    bool interior(int x, int y) const { return x > 0 && y > 0 && x + 1 < columns() && y + 1 < rows(); }

private:
    // One list serves both allocation and release, so a picture added here gets both.
    std::vector<PlanarImage *> pictures() {
        return {&cur_.picture, &ref_.picture, &ref_.halfpel_h, &ref_.halfpel_v, &ref_.halfpel_hv, &in_.prediction};
    }

    EncoderInstance in_{};
    EncoderFrame cur_{}, ref_{};
    std::vector<uint8_t> scratch_;
    std::vector<Macroblock> cur_mbs_, ref_mbs_;
    std::vector<EncoderMacroblock> cur_states_, ref_states_;
};

bool coded_with_vectors(const Macroblock &m) { return m.mb_type == MB_TYPE_INTER || m.mb_type == MB_TYPE_INTER4V; }

// The fcode the frame must get: that of its largest coded vector component.
int law_fcode(Scene &s, bool qpel) {
    // Starts at zero, so a frame without a coded vector gets the fcode for magnitude 0. The mcsel
    // field is not looked at, which suits the P-frames this helper is used on; global-motion
    // macroblocks are also MB_TYPE_INTER but are left out of the frame's vector count.
    int32_t m = 0;
    for (const Macroblock &mb : s.macroblocks()) {
        const int n = mb.mb_type == MB_TYPE_INTER4V ? 4 : mb.mb_type == MB_TYPE_INTER ? 1 : 0;
        // The range of an fcode reaches one step further on the negative side, so a negative v
        // counts as -1 - v: -32 gives 31, while +32 gives 32. A quarter-sample layer is measured
        // on its quarter-sample vectors.
        for (int k = 0; k < n; ++k)
            for (const int32_t v : {(qpel ? mb.qpel_vectors : mb.vectors)[k].x, (qpel ? mb.qpel_vectors : mb.vectors)[k].y})
                m = std::max(m, v >= 0 ? v : -1 - v);
    }
    return fcode_for_range(m);
}

TEST(NormalisePvopSearchFlags, ByPictureAndLayerFlags) {
    constexpr uint32_t rd = PICTURE_FLAG_RD_DECISION, hp = PICTURE_FLAG_HALF_PEL, qp = LAYER_FLAG_QUARTER_PEL;
    struct Case {
        uint32_t search, picture, layer, expected;
    };
    // The order of the rules shows in the results. In the row without half samples,
    // SEARCH_RD_HALF_REFINE_16 is dropped, yet the SEARCH_RD_QUARTER_REFINE_16 it implies is
    // expected, so the implication has to be applied before the removal. The two SEARCH_RD_SQUARE
    // rows also differ: with SEARCH_BLOCKS_8 both block sizes end up refined, without it only the
    // 16 size.
    const Case cases[] = {
        // Without the rate-distortion decision its refinements go.
        {0x7C000 | SEARCH_SQUARE_16, hp, qp, SEARCH_SQUARE_16},
        // The square implies both half refinements, which imply the quarter
        // ones; those replace the SAD refinements of the same size.
        {SEARCH_RD_SQUARE | SEARCH_BLOCKS_8 | SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_8 | SEARCH_QUARTER_REFINE_16,
         rd | hp, qp,
         SEARCH_RD_SQUARE | SEARCH_BLOCKS_8 | SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8 |
             SEARCH_RD_QUARTER_REFINE_16 | SEARCH_RD_QUARTER_REFINE_8},
        {SEARCH_RD_SQUARE, rd | hp, qp, SEARCH_RD_SQUARE | SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_QUARTER_REFINE_16},
        // Outside quarter-sample layers the quarter refinements go.
        {SEARCH_RD_HALF_REFINE_16 | SEARCH_QUARTER_REFINE_8 | SEARCH_HALF_REFINE_16, rd | hp, 0,
         SEARCH_RD_HALF_REFINE_16 | SEARCH_HALF_REFINE_16},
        // Without half samples: the half refinements and the extended search.
        {SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_EXTENDED_16 | SEARCH_RD_HALF_REFINE_16 |
             SEARCH_QUARTER_REFINE_16,
         rd, qp, SEARCH_RD_QUARTER_REFINE_16},
        {SEARCH_CHROMA_P | SEARCH_CHROMA_B | SEARCH_BLOCKS_8, PICTURE_FLAG_GREYSCALE | hp, 0, SEARCH_BLOCKS_8},
        // The fast quarter refinements drop the rate-distortion half ones
        // after they have implied their quarter ones.
        {SEARCH_RD_HALF_REFINE_8 | SEARCH_RD_HALF_REFINE_16 | SEARCH_FAST_QUARTER_8 | SEARCH_FAST_QUARTER_16, rd | hp, qp,
         SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_QUARTER_REFINE_16 | SEARCH_FAST_QUARTER_8 | SEARCH_FAST_QUARTER_16},
        {0xFFFFFFFF, 0, 0, 0xFFFFFFFF & ~(0x7C000u | 0x30180u | 0xC450u)},
    };
    // The flags are streamed in hexadecimal so that a failing row can be matched to the table.
    for (const Case &c : cases)
        EXPECT_EQ(normalise_pvop_search_flags(c.search, c.picture, c.layer), c.expected)
            << std::hex << c.search << " " << c.picture << " " << c.layer;
}

// The fields follow the argument order of Scene::run: picture, search, layer. The flag function
// tested above takes search first, and since all are uint32_t the compiler would not notice a
// swap.
struct FlagSet {
    const char *name;
    uint32_t picture, search, layer;
};

// Also passed outside quarter-sample layers and without half samples, to check that refinements
// the picture does not permit leave no trace in the vectors.
constexpr uint32_t kAllSearch = 0x3F0FFFFF;

// The integer translation test picks entries by index, so a new set belongs at the end; inserting
// one earlier would pair the existing displacements with other flags.
const FlagSet kFlagSets[] = {
    {"full sample", 0, 0, 0},
    {"half sample", PICTURE_FLAG_HALF_PEL, SEARCH_HALF_REFINE_16, 0},
    {"half four vectors", PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS,
     SEARCH_SQUARE_16 | SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_BLOCKS_8 | SEARCH_EXTENDED_16, 0},
    {"chroma diagonal", PICTURE_FLAG_HALF_PEL, SEARCH_DIAMOND_DIAGONAL_16 | SEARCH_HALF_REFINE_16 | SEARCH_CHROMA_P, 0},
    {"quarter ring", PICTURE_FLAG_HALF_PEL, SEARCH_HALF_REFINE_16 | SEARCH_QUARTER_REFINE_16, LAYER_FLAG_QUARTER_PEL},
    {"quarter fast", PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS,
     SEARCH_QUARTER_REFINE_16 | SEARCH_FAST_QUARTER_16 | SEARCH_BLOCKS_8 | SEARCH_FAST_QUARTER_8 | SEARCH_CHROMA_P,
     LAYER_FLAG_QUARTER_PEL},
    {"everything", PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_FLAT_CONTENT, kAllSearch,
     LAYER_FLAG_QUARTER_PEL},
};

TEST(SearchPvopMotion, AStaticPictureIsAllSkippedWithFcode1) {
    for (const FlagSet &set : kFlagSets) {
        Scene s(80, 48);
        s.translate(smooth, 0, 0);
        // Starts above the expected value, so the final 1 has to be written by the search and
        // cannot be left over.
        s.current().fcode_forward = 3;
        // A quantiser change forbids the skip (and four vectors).
        s.mb(2, 1).dquant = 2;
        s.run(set.picture, set.search, set.layer);
        for (int y = 0; y < s.rows(); ++y)
            for (int x = 0; x < s.columns(); ++x) {
                const Macroblock &m = s.mb(x, y);
                const bool changed = x == 2 && y == 1;
                EXPECT_EQ(m.mb_type, changed ? MB_TYPE_INTER : MB_TYPE_SKIPPED) << set.name << " " << x << "," << y;
                // All four entries are checked for skipped macroblocks as well: the vectors must
                // be zero there, not merely unused.
                for (int k = 0; k < 4; ++k) {
                    EXPECT_TRUE(m.vectors[k].x == 0 && m.vectors[k].y == 0) << set.name;
                    EXPECT_TRUE(m.qpel_vectors[k].x == 0 && m.qpel_vectors[k].y == 0) << set.name;
                }
                EXPECT_EQ(m.cbp, changed ? 0x3F : 0) << set.name;
            }
        EXPECT_EQ(s.current().fcode_forward, 1) << set.name;
        // Only the macroblock with the quantiser change codes a vector. It counts as one although
        // it is zero, and adds nothing to the sum of squares.
        EXPECT_EQ(s.current().vector_count, 1) << set.name;
        EXPECT_EQ(s.current().vector_square_sum, 0) << set.name;
    }
}

TEST(SearchPvopMotion, AnIntegerTranslationIsFoundExactly) {
    struct Case {
        FlagSet set;
        int dx, dy;
    };
    // The displacements are in whole samples. Each set of flags gets at least one, with both signs
    // occurring in either direction.
    const Case cases[] = {
        {kFlagSets[0], 2, 5},   {kFlagSets[1], 3, -2}, {kFlagSets[2], -4, 3}, {kFlagSets[3], 4, -2},
        {kFlagSets[4], 3, -2},  {kFlagSets[5], -3, 1}, {kFlagSets[6], 2, 2},  {kFlagSets[6], -5, -3},
    };
    for (const Case &c : cases) {
        Scene s(96, 80);
        s.translate(smooth, c.dx, c.dy);
        // The chroma moves with the luma (by half as many chroma samples).
        for (int plane = 1; plane < 3; ++plane)
            s.paint(true, plane, [&](double x, double y) { return smooth(x + c.dx / 2.0 + 7 * plane, y + c.dy / 2.0); });
        // The offsets of 7 and 14 columns give U and V different textures. They are the same in
        // both pictures, so they add no motion.
        for (int plane = 1; plane < 3; ++plane)
            s.paint(false, plane, [&](double x, double y) { return smooth(x + 7 * plane, y); });
        s.run(c.set.picture, c.set.search, c.set.layer);
        const bool qpel = c.set.layer & LAYER_FLAG_QUARTER_PEL;
        for (int y = 0; y < s.rows(); ++y)
            for (int x = 0; x < s.columns(); ++x) {
                // Macroblocks on the picture edge are not held to the exact vector.
                if (!s.interior(x, y)) continue;
                const Macroblock &m = s.mb(x, y);
                // Stops the test at the first macroblock of another type, since the vector checks
                // below presume a coded vector.
                ASSERT_TRUE(coded_with_vectors(m)) << c.set.name << " " << x << "," << y << " " << m.mb_type;
                for (int k = 0; k < 4; ++k) {
                    // These vectors are in half samples, so a displacement of 3 gives 6; the
                    // quarter-sample ones below give 12. All four entries are expected to agree
                    // even when the macroblock codes one vector.
                    EXPECT_EQ(m.vectors[k].x, 2 * c.dx) << c.set.name << " " << x << "," << y;
                    EXPECT_EQ(m.vectors[k].y, 2 * c.dy) << c.set.name << " " << x << "," << y;
                    if (!qpel) continue;
                    EXPECT_EQ(m.qpel_vectors[k].x, 4 * c.dx) << c.set.name << " " << x << "," << y;
                    EXPECT_EQ(m.qpel_vectors[k].y, 4 * c.dy) << c.set.name << " " << x << "," << y;
                }
            }
        EXPECT_EQ(s.current().fcode_forward, law_fcode(s, qpel)) << c.set.name;
    }
}

TEST(SearchPvopMotion, WithoutHalfSamplesOutsideQuarterLayersEveryVectorIsEven) {
    for (const bool half : {false, true}) {
        Scene s(96, 80);
        // In half samples the displacement is (3, -5), odd in both components.
        s.translate(smooth, 1.5, -2.5); // the best vectors are odd
        s.run((half ? PICTURE_FLAG_HALF_PEL : 0) | PICTURE_FLAG_FOUR_VECTORS, kAllSearch, 0);
        int odd = 0;
        // The OR of the components has its low bit set if either is odd, negative values included.
        // Every macroblock is counted, whatever its type.
        for (const Macroblock &m : s.macroblocks())
            for (int k = 0; k < 4; ++k) odd += ((m.vectors[k].x | m.vectors[k].y) & 1) != 0;
        if (half)
            EXPECT_GT(odd, 0); // the content does ask for half samples
        else
            EXPECT_EQ(odd, 0);
    }
}

TEST(SearchPvopMotion, TheFcodeIsTheLawsValueForTheLargestCodedVector) {
    struct Case {
        int fcode, dx;
        uint32_t layer;
        int expected;
    };
    // The first column is the fcode at entry and the last the one expected after the search. No
    // row expects more than it starts with: the value is lowered to what the vectors need, as in
    // the row that goes from 3 to 2 for a displacement of 20, or 40 half samples.
    const Case cases[] = {
        {1, -16, 0, 1}, // -32 half samples: magnitude 31
        {2, -16, 0, 1},
        {2, 16, 0, 2}, // +32: magnitude 32
        {3, 20, 0, 2},
        {1, 3, 0, 1},
        {2, -8, LAYER_FLAG_QUARTER_PEL, 1}, // -32 quarter samples
        {2, 8, LAYER_FLAG_QUARTER_PEL, 2},
    };
    for (const Case &c : cases) {
        Scene s(96, 64);
        s.translate(smooth, c.dx, 0);
        s.current().fcode_forward = c.fcode;
        s.run(PICTURE_FLAG_HALF_PEL, SEARCH_HALF_REFINE_16 | SEARCH_QUARTER_REFINE_16, c.layer);
        const bool qpel = c.layer != 0;
        EXPECT_EQ(s.current().fcode_forward, c.expected) << c.fcode << " " << c.dx;
        // The second check uses the vectors actually chosen, so it also covers edge macroblocks
        // whose vector may differ from the displacement.
        EXPECT_EQ(s.current().fcode_forward, law_fcode(s, qpel)) << c.fcode << " " << c.dx;
        int64_t squares = 0;
        int32_t count = 0;
        for (const Macroblock &m : s.macroblocks()) {
            const int n = m.mb_type == MB_TYPE_INTER4V ? 4 : m.mb_type == MB_TYPE_INTER ? 1 : 0;
            for (int k = 0; k < n; ++k) {
                // The statistics use the unit the layer codes: quarter samples in a quarter-sample
                // layer, half samples elsewhere.
                const MotionVector v = qpel ? m.qpel_vectors[k] : m.vectors[k];
                squares += int64_t(v.x) * v.x + int64_t(v.y) * v.y;
                ++count;
            }
        }
        EXPECT_EQ(s.current().vector_count, count);
        EXPECT_EQ(s.current().vector_square_sum, squares);
    }
}

TEST(SearchPvopMotion, EarlySkipThresholds) {
    // The two skips give the same macroblock type and are told apart by the stored cost:
    // kEarlySkip keeps the SAD measured at the zero vector, kSkip ends with 0.
    enum Result { kEarlySkip, kSkip, kInter, kGlobal, kRdDecided };
    struct Case {
        const char *name;
        uint32_t picture, search;
        int luma, u, v; // SAD against the reference in block 0, U and V
        int coding_type, dquant;
        Result expected;
    };
    // Quantiser 4: early skip below T0 = 24 (48 with the rate-distortion
    // decision), chroma at most 88.
    const Case cases[] = {
        {"T0 20", 0, 0, 5, 0, 0, CODING_TYPE_P, 0, kEarlySkip},
        {"T0 24", 0, 0, 6, 0, 0, CODING_TYPE_P, 0, kSkip},
        {"T0 44 rd", PICTURE_FLAG_RD_DECISION, 0, 11, 0, 0, CODING_TYPE_P, 0, kEarlySkip},
        {"T0 48 rd", PICTURE_FLAG_RD_DECISION, 0, 12, 0, 0, CODING_TYPE_P, 0, kRdDecided},
        {"U 88", 0, 0, 0, 88, 0, CODING_TYPE_P, 0, kEarlySkip},
        {"U 89", 0, 0, 0, 89, 0, CODING_TYPE_P, 0, kInter},
        {"U+V 89", 0, 0, 0, 44, 45, CODING_TYPE_P, 0, kInter},
        {"chroma in T0 20", 0, SEARCH_CHROMA_P, 0, 10, 10, CODING_TYPE_P, 0, kEarlySkip},
        {"chroma in T0 89", 0, SEARCH_CHROMA_P, 0, 89, 0, CODING_TYPE_P, 0, kInter},
        {"dquant", 0, 0, 0, 0, 0, CODING_TYPE_P, -1, kInter},
        {"S-frame", 0, 0, 0, 0, 0, CODING_TYPE_S, 0, kGlobal},
    };
    for (const Case &c : cases) {
        Scene s(48, 48);
        // All three bumps fall in macroblock (1, 1): luma (16, 16) is the corner of its first
        // block, and chroma (8, 8) the corner of its U and V blocks.
        s.paint(true, 0, bump(c.luma, 16, 16));
        s.paint(true, 1, bump(c.u, 8, 8));
        s.paint(true, 2, bump(c.v, 8, 8));
        s.current().vop_coding_type = c.coding_type;
        s.mb(1, 1).dquant = c.dquant;
        // The global-motion picture equals the flat current picture, so in the S-frame row global
        // motion predicts the macroblock exactly.
        for (int plane = 0; plane < 3; ++plane) s.paint_into(s.gmc(), plane, [](double, double) { return 128; });
        s.run(c.picture, c.search);
        const Macroblock &m = s.mb(1, 1);
        // The luma difference counts four times, so 5 gives 20, below the limit of 24, and 6 gives
        // 24, which no longer passes. Chroma is added only with SEARCH_CHROMA_P: 10 in U and 10 in
        // V also give 20.
        const int t0 = 4 * c.luma + ((c.search & SEARCH_CHROMA_P) ? c.u + c.v : 0);
        switch (c.expected) {
        case kEarlySkip:
            EXPECT_EQ(m.mb_type, MB_TYPE_SKIPPED) << c.name;
            EXPECT_EQ(s.state(1, 1).cost, t0) << c.name;
            break;
        case kSkip:
            EXPECT_EQ(m.mb_type, MB_TYPE_SKIPPED) << c.name;
            EXPECT_EQ(s.state(1, 1).cost, 0) << c.name;
            break;
        case kRdDecided: // the rate-distortion decision, which never skips
            EXPECT_EQ(m.mb_type, MB_TYPE_INTER) << c.name;
            EXPECT_EQ(s.state(1, 1).cost, 0) << c.name;
            break;
        case kInter:
        case kGlobal:
            // Both outcomes are inter macroblocks with a zero vector and every block offered for
            // coding; only mcsel separates them.
            EXPECT_EQ(m.mb_type, MB_TYPE_INTER) << c.name;
            EXPECT_EQ(m.mcsel, c.expected == kGlobal ? 1 : 0) << c.name;
            EXPECT_TRUE(m.vectors[0].x == 0 && m.vectors[0].y == 0) << c.name;
            EXPECT_EQ(m.cbp, 0x3F) << c.name;
            break;
        }
    }
}

// A context and macroblocks for the mode decision alone: the current block
// flat (deviation 0) or a checkerboard, no skip.
struct Decision {
    // Builds the least state the decision reads, without running a search. The context points to
    // members of this object, so a Decision must not be copied or moved.
    explicit Decision(bool textured) : plane(size_t(kStride) * 16) {
        test::init_forced(0);
        // The checkerboard alternates 0 and 40: its mean is 20 and each of the 256 samples lies 20
        // away from it, 5120 in total. The flat block has no deviation.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) plane[size_t(y * kStride + x)] = textured ? uint8_t(((x ^ y) & 1) * 40) : 90;
        load_search_kernels(&frame.kernels);
        frame.stride = kStride;
        // In this 2 by 2 picture the macroblock under test is (1, 1), index 3. Index 2 is its left
        // neighbour, 1 the one above and 0 the one above-left.
        frame.geometry.mb_columns = frame.geometry.mb_rows = 2;
        c.frame = &frame;
        c.cur_luma = plane.data();
        // Entry 0 is the cost of one vector and entries 1 to 4 those of the four blocks. A test
        // sets the entries its decision needs.
        std::fill_n(c.best_cost, 5, SEARCH_NO_COST);
        for (Macroblock &m : mbs) {
            m.mb_type = MB_TYPE_INTER;
            m.quantiser = 4;
        }
    }
    Macroblock &mb() { return mbs[3]; }
    EncoderMacroblock &state() { return states[3]; }
    void decide(uint32_t picture_flags) {
        // A starting value no test expects, so a check on the cost fails unless the decision
        // stores its own.
        state().cost = 50000;
        decide_pvop_mode_sad(&c, &mb(), &state(), mbs, 1, 1, {100000, 0, 0}, picture_flags, nullptr, CODING_TYPE_P);
    }

    static constexpr int kStride = 32;
    std::vector<uint8_t> plane;
    SearchFrame frame{};
    Search c{};
    Macroblock mbs[4]{};
    EncoderMacroblock states[4]{};
};

TEST(DecidePvopModeSad, IntraAboveTheThresholdAndTheDeviation) {
    struct Case {
        int q;
        bool above, left, chroma, textured;
        int32_t threshold;
    };
    // The expected thresholds fit 450, plus 60 for each quantiser step above 10, minus 80 for each
    // intra neighbour to the left or above, plus 50 when chroma is in the cost. Quantiser 31 gives
    // 450 + 21 * 60 = 1710; quantiser 4 with both neighbours and chroma gives 450 - 160 + 50 =
    // 340.
    const Case cases[] = {
        {10, false, false, false, false, 450}, {11, false, false, false, false, 510},
        {4, true, true, true, false, 340},     {31, false, false, false, false, 1710},
        {10, true, false, false, false, 370},  {2, false, true, false, true, 370},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pvop_intra_threshold(c.q, c.above, c.left, c.chroma), c.threshold);
        Decision d(c.textured);
        d.frame.chroma_in_cost = c.chroma;
        d.mb().quantiser = c.q;
        d.mbs[1].mb_type = c.above ? MB_TYPE_INTRA : MB_TYPE_INTER;
        d.mbs[2].mb_type = c.left ? MB_TYPE_INTRA : MB_TYPE_INTER;
        // The neighbour above-left does not count.
        d.mbs[0].mb_type = MB_TYPE_INTRA;
        const int32_t deviation = int32_t(dev16(d.plane.data(), Decision::kStride));
        // The comparison is strict: a cost equal to threshold plus deviation stays inter, and one
        // more turns the macroblock intra.
        for (const int32_t extra : {0, 1}) {
            d.c.best_cost[0] = c.threshold + deviation + extra;
            d.decide(0);
            EXPECT_EQ(d.mb().mb_type, extra ? MB_TYPE_INTRA : MB_TYPE_INTER) << c.q << " " << extra;
            EXPECT_EQ(d.mb().cbp, extra ? 0 : 0x3F);
        }
    }
}

TEST(DecidePvopModeSad, FourVectorsWhenTheirCostsAndTwoQDoNotExceedOne) {
    struct Case {
        uint32_t picture;
        int dquant;
        int32_t cost;
        int expected;
    };
    // Blocks at 100 each and quantiser 4: four vectors cost 408.
    const Case cases[] = {
        {PICTURE_FLAG_FOUR_VECTORS, 0, 408, MB_TYPE_INTER4V},
        {PICTURE_FLAG_FOUR_VECTORS, 0, 407, MB_TYPE_INTER},
        {PICTURE_FLAG_FOUR_VECTORS, 1, 408, MB_TYPE_INTER},
        {0, 0, 408, MB_TYPE_INTER},
    };
    for (const Case &c : cases) {
        // The textured block has a large deviation, which keeps the costs used here well away from
        // the intra decision.
        Decision d(true);
        d.mb().dquant = c.dquant;
        d.c.best_cost[0] = c.cost;
        // Four blocks at 100 plus twice the quantiser make 400 + 8 = 408. A one-vector cost of 408
        // is a tie, which goes to four vectors; 407 keeps one.
        std::fill_n(d.c.best_cost + 1, 4, 100);
        d.decide(c.picture);
        EXPECT_EQ(d.mb().mb_type, c.expected) << c.cost << " " << c.dquant;
        // With four vectors the stored cost includes the 2 q added for them.
        EXPECT_EQ(d.state().cost, c.expected == MB_TYPE_INTER4V ? 408 : c.cost);
    }
}

// Macroblock (1, 1) of 48x48 with its four blocks each moved its own way
// (two samples left, right, down, up); everything else still.
void four_motions(Scene &s) {
    s.paint(false, 0, smooth);
    // Each entry is the vector its block should get, in whole samples.
    const int moves[4][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
    s.paint(true, 0, [&](double x, double y) {
        // Blocks are numbered left to right, then top to bottom: (24, 16) gives 1 and (16, 24)
        // gives 2. Outside the macroblock k is -1, which the next line tests before indexing
        // moves.
        const int k = (x >= 16 && x < 32 && y >= 16 && y < 32) ? (x >= 24) + 2 * (y >= 24) : -1;
        return k < 0 ? smooth(x, y) : smooth(x + moves[k][0], y + moves[k][1]);
    });
}

TEST(SearchPvopMotion, FourVectorGate) {
    struct Case {
        int q, dquant;
        uint32_t fast;
        int expected;
    };
    // The one-vector cost lies between 30 q and 240 q at quantiser 31.
    const Case cases[] = {
        {31, 0, 0, MB_TYPE_INTER4V},
        {31, 0, SEARCH_FAST_QUARTER_16, MB_TYPE_INTER},
        {31, 2, 0, MB_TYPE_INTER},
        {8, 0, SEARCH_FAST_QUARTER_16, MB_TYPE_INTER4V},
    };
    // The rows fit a gate on the one-vector cost of 30 q, raised to 240 q by
    // SEARCH_FAST_QUARTER_16. At quantiser 31 these are 930 and 7440, so the same content passes
    // the first and not the second; at quantiser 8 the higher gate is only 1920. A quantiser
    // change rules four vectors out regardless of cost.
    for (const Case &c : cases) {
        Scene s(48, 48);
        four_motions(s);
        for (Macroblock &m : s.macroblocks()) m.quantiser = c.q;
        s.mb(1, 1).dquant = c.dquant;
        s.run(PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_HALF_PEL, SEARCH_BLOCKS_8 | SEARCH_SQUARE_8 | SEARCH_HALF_REFINE_8 | c.fast);
        const Macroblock &m = s.mb(1, 1);
        EXPECT_EQ(m.mb_type, c.expected) << c.q << " " << c.fast << " cost " << s.state(1, 1).cost;
        if (c.expected != MB_TYPE_INTER4V) continue;
        const int moves[4][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
        for (int k = 0; k < 4; ++k) {
            // Outside quarter-sample layers the vectors are in half samples, hence twice the
            // moves.
            EXPECT_EQ(m.vectors[k].x, 2 * moves[k][0]) << k;
            EXPECT_EQ(m.vectors[k].y, 2 * moves[k][1]) << k;
        }
        EXPECT_EQ(s.current().fcode_forward, law_fcode(s, false));
    }
}

TEST(SearchPvopMotion, FlatContentInAnSFrameTakesGlobalMotionWithEveryBlockOffered) {
    Scene s(48, 32);
    // The current luma and the global-motion luma below are the same shifted texture, so global
    // motion predicts it with no error.
    s.translate(smooth, 1, 2);
    for (int plane = 0; plane < 3; ++plane)
        s.paint_into(s.gmc(), plane, [&](double x, double y) { return plane ? 128 : smooth(x + 1, y + 2); });
    s.current().vop_coding_type = CODING_TYPE_S;
    for (Macroblock &m : s.macroblocks()) {
        // Differs on purpose from the true displacement of (4, 8) quarter samples: finding (5, -3)
        // afterwards shows that the vector was taken from this field and not searched for.
        m.gmc_vector = {5, -3};
        m.cbp = 0;
    }
    s.run(PICTURE_FLAG_FLAT_CONTENT | PICTURE_FLAG_HALF_PEL, SEARCH_STATIC_NEIGHBOURS, LAYER_FLAG_QUARTER_PEL);
    for (const Macroblock &m : s.macroblocks()) {
        EXPECT_EQ(m.mb_type, MB_TYPE_INTER);
        EXPECT_EQ(m.mcsel, 1);
        EXPECT_EQ(m.cbp, 0x3F);
        EXPECT_EQ(s.state(m).cost, 0);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(m.qpel_vectors[k].x == 5 && m.qpel_vectors[k].y == -3);
            // Halving rounds toward zero, so -3 becomes -1; an arithmetic shift would give -2.
            EXPECT_TRUE(m.vectors[k].x == 2 && m.vectors[k].y == -1); // truncated
        }
    }
    // Not counted: the fcode of no vector.
    EXPECT_EQ(s.current().vector_count, 0);
    // Global-motion macroblocks code no vector of their own, so the (5, -3) stored in them has no
    // influence on the fcode.
    EXPECT_EQ(s.current().fcode_forward, 1);
}

TEST(ChromaAllowsSkip, UAndUPlusVAgainst22Q) {
    struct Case {
        int u, v, quant, expected;
    };
    // At quantiser 4 the limit is 22 * 4 = 88, still allowed when reached exactly. In the row with
    // 44 and 45 each plane passes alone and only the sum of 89 fails; the row with 89 in V alone
    // shows that a clean U is not enough.
    const Case cases[] = {{88, 0, 4, 1}, {89, 0, 4, 0}, {44, 44, 4, 1}, {44, 45, 4, 0}, {0, 89, 4, 0}, {0, 0, 1, 1}};
    for (const Case &c : cases) {
        Scene s(48, 32);
        s.paint(true, 1, bump(c.u, 8, 8));
        s.paint(true, 2, bump(c.v, 8, 8));
        // The width passed is that of a chroma row, half the padded luma width. Macroblock (1, 1)
        // has its chroma blocks at (8, 8), where the bumps were painted.
        EXPECT_EQ(chroma_allows_skip(&s.current().picture, &s.reference().picture, 1, 1, s.padded_width() / 2, c.quant),
                  c.expected)
            << c.u << " " << c.v;
        // Elsewhere the pictures agree.
        EXPECT_EQ(chroma_allows_skip(&s.current().picture, &s.reference().picture, 2, 0, s.padded_width() / 2, 1), 1);
    }
}

} // namespace
} // namespace qelt
