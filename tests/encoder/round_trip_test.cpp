// The round trip: every stream the encoder writes decodes with the
// project's decoder to the encoder's own reconstruction, sample for sample,
// over a table of tool combinations and in every processor setting. The
// decisions of the searches are rewritten at random through a test seam, so
// that every macroblock mode and vector kind is coded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "bitstream/mv_prediction.h"
#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "recon/gmc.h"
#include "recon/vectors.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// Which source pictures a case encodes; content_picture turns the value and the frame index into a
// picture.
enum class Content { Moving, Steps, Still, Fields };

// The rows of kCases fill this by position and rely on the defaults for the rest. A new member
// belongs at the end: put anywhere else, it would shift the values of the longer rows.
struct Case {
    const char *name;
    int width, height;
    const char *types; // per frame: I, P, B forced, A automatic
    int max_bvop_run = 0;
    uint32_t stream_flags = 0;
    uint32_t layer_flags = 0;
    uint32_t picture_flags = 0;
    int quantiser = 4;
    int drop_threshold = 0;
    bool rewrite = true;   // random decisions through the seam
    bool warp = false;     // warp points through the seam
    bool dquant = false;   // a plugin's quantiser map
    int matrices = 0;      // 1: custom MPEG matrices, 2: with a weight 0 in each
    uint32_t needs = PLUGIN_WANTS_SOURCE;
    Content content = Content::Moving;
    int rewrite_every = 1; // decisions rewritten in frames n with n % rewrite_every == 0
    int switch_layer_at = 0; // from this frame on (when > 0) the layer flags are later_layer_flags
    uint32_t later_layer_flags = 0;
};

const Case kCases[] = {
    {"intra_and_predicted", 64, 48, "IPPPPAAA"},
    {"stub_decisions", 48, 32, "IPPBPBP", 1, 0, 0, 0, 4, 0, false},
    {"one_b_frame", 48, 48, "IBPBPBPB", 1},
    {"two_b_frames", 48, 32, "IBBPBBPBBP", 2},
    {"three_b_frames_flushed", 32, 32, "IBBBPBBB", 3},
    {"packed", 48, 32, "IPBPBBPBB", 2, STREAM_FLAG_PACKED},
    {"packed_flushed", 32, 32, "IBPBB", 2, STREAM_FLAG_PACKED},
    {"closed_groups", 48, 32, "IBBIBBPBIB", 2, STREAM_FLAG_CLOSED_GOV},
    {"intra_between_b_frames", 48, 32, "IBBPBBIBBP", 2},
    {"quarter_sample", 48, 48, "IBPBBPPB", 2, 0, LAYER_FLAG_QUARTER_PEL},
    {"mpeg_matrices", 48, 32, "IPBPIP", 1, 0, LAYER_FLAG_MPEG_QUANT, 0, 5, 0, true, false, false, 1},
    // A weight of 0 cannot be coded (it would end the matrix): it is taken
    // as 1. (A quantiser of 31 keeps the levels of weight 1 in range.)
    {"matrix_weight_zero", 48, 32, "IPBP", 1, 0, LAYER_FLAG_MPEG_QUANT, 0, 31, 0, true, false, false, 2},
    {"interlaced_field_dct", 64, 64, "IPBPBP", 1, 0, LAYER_FLAG_INTERLACED,
     PICTURE_FLAG_TOP_FIELD_FIRST | PICTURE_FLAG_ALTERNATE_SCAN, 4, 0, true, false, false, 0, PLUGIN_WANTS_SOURCE,
     Content::Fields},
    {"global_motion", 64, 48, "IPPBPBP", 1, 0, LAYER_FLAG_GMC, 0, 4, 0, true, true},
    {"global_motion_quarter", 48, 48, "IPBP", 1, 0, LAYER_FLAG_GMC | LAYER_FLAG_QUARTER_PEL, 0, 4, 0, true, true},
    {"trellis", 48, 32, "IPPBP", 1, 0, 0, PICTURE_FLAG_TRELLIS, 7},
    // Unchanged frames keep the zero vectors and are dropped; the frames
    // after them predict from the dropped ones, their margins and the rows
    // below a height that is not a multiple of 16.
    {"drop_threshold", 48, 40, "IPPPPPPPPPP", 0, 0, 0, 0, 20, 40, true, false, false, 0, PLUGIN_WANTS_SOURCE,
     Content::Steps, 3},
    {"drop_threshold_b_frames", 48, 40, "IPPBPPBPPPP", 1, 0, 0, 0, 4, 60, true, false, false, 0,
     PLUGIN_WANTS_SOURCE, Content::Steps, 3},
    {"dquant_map", 48, 48, "IPBPPBP", 1, 0, 0, 0, 6, 0, true, false, true, false,
     PLUGIN_WANTS_SOURCE | PLUGIN_WANTS_QUANT_MAP},
    // Unchanged frames: many inter macroblocks code nothing and hand their
    // quantiser change on.
    {"dquant_moves", 64, 48, "IPPPPPPPPP", 0, 0, 0, 0, 6, 0, true, false, true, 0,
     PLUGIN_WANTS_SOURCE | PLUGIN_WANTS_QUANT_MAP, Content::Steps, 3},
    {"dquant_map_mpeg", 48, 32, "IPPP", 0, 0, LAYER_FLAG_MPEG_QUANT, 0, 3, 0, true, false, true, 0,
     PLUGIN_WANTS_QUANT_MAP | PLUGIN_WANTS_SSE},
    {"odd_multiple_sizes", 50, 38, "IBPBBPP", 2},
    {"two_by_two", 2, 2, "IPBPBB", 1},
    {"scan_flags_in_progressive_layer", 48, 32, "IPPBP", 1, 0, 0,
     PICTURE_FLAG_ALTERNATE_SCAN | PICTURE_FLAG_TOP_FIELD_FIRST},
    {"debug_text_flat_content", 64, 48, "IPBP", 1, 0, 0, PICTURE_FLAG_DEBUG_TEXT | PICTURE_FLAG_FLAT_CONTENT},
    // The B-frames held when an intra frame starts a new layer are written
    // in that layer.
    {"layer_change_with_held_b_frames", 64, 64, "IBBIBBP", 2, 0, LAYER_FLAG_INTERLACED | LAYER_FLAG_QUARTER_PEL,
     PICTURE_FLAG_ALTERNATE_SCAN, 4, 0, true, false, false, 0, PLUGIN_WANTS_SOURCE, Content::Moving, 1, 3,
     LAYER_FLAG_MPEG_QUANT},
    // Chroma flat: the chroma DCs are their predictions, no chroma block is
    // coded, and the reconstruction holds what the decoder sees.
    {"greyscale", 48, 48, "IPBPBBPIB", 2, 0, 0, PICTURE_FLAG_GREYSCALE},
    {"greyscale_mpeg_acpred_by_bits", 48, 32, "IPBPPB", 1, 0, LAYER_FLAG_MPEG_QUANT | LAYER_FLAG_QUARTER_PEL,
     PICTURE_FLAG_GREYSCALE | PICTURE_FLAG_ACPRED_BY_BITS, 3, 0, true, false, true, 1,
     PLUGIN_WANTS_SOURCE | PLUGIN_WANTS_QUANT_MAP},
    {"b_frames_without_source_copies", 48, 32, "IBBPBBP", 2, 0, 0, 0, 4, 0, true, false, false, 0, 0},
    {"static_b_frames_flushed", 32, 32, "IBB", 2, 0, 0, 0, 4, 100, true, false, false, 0, PLUGIN_WANTS_SOURCE,
     Content::Still},
    {"every_tool", 64, 48, "IBBPBBP", 2, STREAM_FLAG_PACKED | STREAM_FLAG_CLOSED_GOV,
     LAYER_FLAG_QUARTER_PEL | LAYER_FLAG_GMC | LAYER_FLAG_MPEG_QUANT | LAYER_FLAG_INTERLACED,
     PICTURE_FLAG_TRELLIS | PICTURE_FLAG_ALTERNATE_SCAN, 5, 10, true, true, true, 1,
     PLUGIN_WANTS_SOURCE | PLUGIN_WANTS_QUANT_MAP, Content::Fields},
    // The earlier builds' kind of stream, reconstructed with the processor
    // setting's inverse transform.
    {"setting_transform", 48, 32, "IPBPBP", 1, STREAM_FLAG_SETTING_IDCT},
    {"setting_transform_quarter_sample", 48, 48, "IPBPP", 1, STREAM_FLAG_SETTING_IDCT, LAYER_FLAG_QUARTER_PEL},
};

// The seams' state for the case being encoded.
struct SeamState {
    TestRandom rng{1};
    bool rewrite = false;
    int every = 1;
};
// encode_case sets this up before the encoder is created, and the seam functions read it during
// the encode. Every draw advances the one generator, so adding or moving a draw changes all later
// decisions of the case.
SeamState seam;

// Returns the smallest code f for which magnitude is below 16 << f: 31 gives 1, 32 gives 2, 64
// gives 3. The result stops at 7, whatever the magnitude.
int fcode_for(int32_t magnitude) {
    int f = 1;
    while (f < 7 && magnitude >= (16 << f))
        ++f;
    return f;
}

// The largest magnitude of a component, as the fcode range counts it.
void count_vector(int32_t &m, MotionVector v) {
    // A code's range reaches one further down than up, hence the -1 - c: both 31 and -32 count as
    // 31 and fit code 1, while 32 needs code 2.
    for (int32_t c : {v.x, v.y})
        m = std::max(m, c >= 0 ? c : -1 - c);
}

// A random component in units (2 or 4 per sample) within the decoder's
// clamp at this position and a dozen samples.
int32_t random_component(int position, int count, int unit, bool odd) {
    const VectorRange r = vector_range(position, uint32_t(count), unit == 4 ? 6 : 5);
    // The decoder's range is cut to 12 samples either way, which is -24 to 24 in half samples and
    // -48 to 48 in quarter samples. Near the picture's edges the decoder's own limit may be the
    // tighter one.
    const int32_t low = std::max(r.low, -12 * unit), high = std::min(r.high, 12 * unit);
    int32_t v = low + int32_t(seam.rng.next() % uint32_t(high - low + 1));
    // Without sub-sample vectors an odd value moves to an even neighbour: 7 becomes 8, but a 7
    // that is already the upper limit becomes 6, so the range still holds.
    if (!odd && (v & 1)) v += v < high ? 1 : -1;
    return v;
}

bool in_range(MotionVector v, int x, int y, const EncoderInstance *in, int s) {
    const VectorRange rx = vector_range(x, uint32_t(in->geometry.mb_columns), s);
    const VectorRange ry = vector_range(y, uint32_t(in->geometry.mb_rows), s);
    return v.x >= rx.low && v.x <= rx.high && v.y >= ry.low && v.y <= ry.high;
}

// With quarter-sample vectors both arrays are written, the half-sample copy being the quotient
// rounded toward zero (-3 gives -1). Otherwise qpel_vectors is left alone.
void set_vector(Macroblock *mb, int k, MotionVector v, bool qpel) {
    if (qpel) mb->qpel_vectors[k] = v, mb->vectors[k] = {v.x / 2, v.y / 2};
    else mb->vectors[k] = v;
}

void rewrite_pvop(EncoderInstance *in, EncoderFrame *f) {
    const bool qpel = f->layer_flags & LAYER_FLAG_QUARTER_PEL;
    const bool svop = f->vop_coding_type == CODING_TYPE_S;
    const bool odd = qpel || (f->picture_flags & PICTURE_FLAG_HALF_PEL);
    const int unit = qpel ? 4 : 2, columns = in->geometry.mb_columns, total = columns * in->geometry.mb_rows;
    int32_t magnitude = 0;
    for (int n = 0; n < total; ++n) {
        Macroblock *mb = &f->macroblocks[n];
        const int x = n % columns, y = n / columns;
        for (int k = 0; k < 4; ++k)
            mb->vectors[k] = mb->qpel_vectors[k] = mb->vector_deltas[k] = {0, 0};
        mb->mcsel = 0;
        mb->cbp = 0x3F;
        const int choice = int(seam.rng.next() % 8);
        if (choice == 0) {
            mb->mb_type = MB_TYPE_INTRA;
        } else if (choice == 1 && !svop && !mb->dquant) {
            mb->mb_type = MB_TYPE_SKIPPED;
            mb->cbp = 0;
        } else if (choice == 2 && !mb->dquant) {
            mb->mb_type = MB_TYPE_INTER4V;
            for (int k = 0; k < 4; ++k) {
                const MotionVector v{random_component(x, columns, unit, odd),
                                     random_component(y, in->geometry.mb_rows, unit, odd)};
                set_vector(mb, k, v, qpel);
                count_vector(magnitude, v);
            }
        } else if (choice <= 4 || !svop) {
            mb->mb_type = MB_TYPE_INTER;
            // Now and then a zero vector, a skip when nothing is coded.
            const MotionVector v = choice == 7 ? MotionVector{0, 0}
                                               : MotionVector{random_component(x, columns, unit, odd),
                                                              random_component(y, in->geometry.mb_rows, unit, odd)};
            for (int k = 0; k < 4; ++k)
                set_vector(mb, k, v, qpel);
            count_vector(magnitude, v);
        } else {
            mb->mb_type = MB_TYPE_INTER;
            mb->mcsel = 1;
        }
    }
    f->fcode_forward = fcode_for(magnitude);
    // Global-motion vectors are limited by the fcode of the header.
    for (int n = 0; n < total; ++n) {
        Macroblock *mb = &f->macroblocks[n];
        if (svop) mb->gmc_vector = gmc_clamped_vector(&f->gmc, n % columns, n / columns, f->fcode_forward, qpel);
        if (!mb->mcsel) continue;
        for (int k = 0; k < 4; ++k)
            set_vector(mb, k, mb->gmc_vector, qpel);
    }
    for (int n = 0; n < total; ++n) {
        Macroblock *mb = &f->macroblocks[n];
        if (mb->mb_type != MB_TYPE_INTER && mb->mb_type != MB_TYPE_INTER4V) continue;
        if (mb->mcsel) continue;
        const int blocks = mb->mb_type == MB_TYPE_INTER4V ? 4 : 1;
        for (int k = 0; k < blocks; ++k) {
            const MotionVector p = qpel ? predict_mv_qpel(f->macroblocks, columns, 0, n % columns, n / columns, k)
                                        : predict_mv(f->macroblocks, columns, 0, n % columns, n / columns, k);
            const MotionVector v = qpel ? mb->qpel_vectors[k] : mb->vectors[k];
            mb->vector_deltas[k] = {v.x - p.x, v.y - p.y};
        }
    }
}

// Forward, backward, interpolated and direct macroblocks (with a delta, or
// skipped) of a B-frame; macroblocks whose co-located one was skipped stay.
void rewrite_bvop(EncoderInstance *in, EncoderFrame *f, int64_t trb, int64_t trd) {
    const bool qpel = in->layer_flags & LAYER_FLAG_QUARTER_PEL;
    const int unit = qpel ? 4 : 2, s = qpel ? 6 : 5, columns = in->geometry.mb_columns,
              total = columns * in->geometry.mb_rows;
    const EncoderFrame *future = in->current_frame;
    int32_t fm = 0, bm = 0;
    MotionVector fp{}, bp{};
    for (int n = 0; n < total; ++n) {
        Macroblock *mb = &f->macroblocks[n];
        const int x = n % columns, y = n / columns;
        if (x == 0) fp = bp = {0, 0};
        if (mb->mb_type == MB_TYPE_SKIPPED) continue;
        const Macroblock *col = &future->macroblocks[n];
        const auto random_vector = [&] {
            return MotionVector{random_component(x, columns, unit, true),
                                random_component(y, in->geometry.mb_rows, unit, true)};
        };
        const auto store = [&](MotionVector *half, MotionVector *quarter, int k, MotionVector v) {
            if (qpel) quarter[k] = v, half[k] = {v.x / 2, v.y / 2};
            else half[k] = v;
        };
        int choice = int(seam.rng.next() % 6);
        mb->cbp = seam.rng.next() % 4 ? 0x3F : 0;
        if (choice >= 4) {
            // Direct: the co-located vectors scaled, with a delta or without.
            const MotionVector delta =
                choice == 4 ? MotionVector{int32_t(seam.rng.next() % 7) - 3, int32_t(seam.rng.next() % 7) - 3}
                            : MotionVector{0, 0};
            const bool four = col->mb_type == MB_TYPE_INTER4V;
            bool possible = true;
            MotionVector forward[4], backward[4];
            for (int k = 0; k < 4; ++k) {
                const MotionVector m = qpel ? col->qpel_vectors[four ? k : 0] : col->vectors[four ? k : 0];
                const DirectComponents cx = direct_components(trb, trd, m.x, delta.x);
                const DirectComponents cy = direct_components(trb, trd, m.y, delta.y);
                forward[k] = {cx.forward, cy.forward};
                backward[k] = {cx.backward, cy.backward};
                possible = possible && in_range(forward[k], x, y, in, s) && in_range(backward[k], x, y, in, s);
            }
            if (possible) {
                for (int k = 0; k < 4; ++k) {
                    store(mb->vectors, mb->qpel_vectors, k, forward[k]);
                    store(mb->back_vectors, f->mb_states[n].back_qpel_vectors, k, backward[k]);
                }
                mb->vector_deltas[3] = delta;
                if (choice == 5) {
                    mb->mb_type = MB_TYPE_DIRECT_SKIPPED;
                    mb->cbp = 0;
                } else {
                    mb->mb_type = !four && !qpel ? MB_TYPE_DIRECT_1MV : MB_TYPE_DIRECT;
                }
                continue;
            }
            choice = 0;
        }
        if (choice == 3) choice = 0; // forward twice as often
        const MotionVector fv = random_vector(), bv = random_vector();
        for (int k = 0; k < 4; ++k) {
            store(mb->vectors, mb->qpel_vectors, k, fv);
            store(mb->back_vectors, f->mb_states[n].back_qpel_vectors, k, bv);
        }
        if (choice == 0 || choice == 2) { // forward, interpolated
            mb->vector_deltas[choice == 0 ? 0 : 1] = {fv.x - fp.x, fv.y - fp.y};
            fp = fv;
            count_vector(fm, fv);
        }
        if (choice == 1 || choice == 2) { // backward, interpolated
            mb->vector_deltas[0] = {bv.x - bp.x, bv.y - bp.y};
            bp = bv;
            count_vector(bm, bv);
        }
        mb->mb_type = choice == 0 ? MB_TYPE_FORWARD : choice == 1 ? MB_TYPE_BACKWARD : MB_TYPE_INTERPOLATE;
    }
    f->fcode_forward = fcode_for(fm);
    f->fcode_backward = fcode_for(bm);
}

// The decided seam of this file. A frame it passes over keeps the encoder's own decisions: with
// every at 3 and Content::Steps, frames 0, 3, 6 and so on, where the picture changes, are
// rewritten, while the repeats between them may still be dropped.
void rewrite_decisions(EncoderInstance *in, EncoderFrame *f, int64_t trb, int64_t trd) {
    if (!seam.rewrite || f->frame_number % seam.every) return;
    if (f->vop_coding_type == CODING_TYPE_B) rewrite_bvop(in, f, trb, trd);
    else rewrite_pvop(in, f);
}

// Draws small warps: the first point is within 4 units each way, the second within 3 and 2. The
// last value is 1 to 3 and so never zero.
int supply_warp_points(EncoderInstance *, EncoderFrame *, WarpPoint points[3]) {
    points[0] = {int32_t(seam.rng.next() % 9) - 4, int32_t(seam.rng.next() % 9) - 4};
    points[1] = {int32_t(seam.rng.next() % 7) - 3, int32_t(seam.rng.next() % 5) - 2};
    points[2] = {int32_t(seam.rng.next() % 5) - 2, 1 + int32_t(seam.rng.next() % 3)};
    return 1;
}

// Depends only on the case and the frame index, which lets expect_round_trip build the same source
// again for its error sum.
Picture content_picture(const Case &c, int n) {
    switch (c.content) {
    case Content::Still:
        return moving_picture(c.width, c.height, 0);
    case Content::Steps: // unchanged for three frames, then a step
        // Integer division makes groups of three: frames 0 to 2 show picture 0, frames 3 to 5 show
        // picture 3.
        return moving_picture(c.width, c.height, n / 3 * 3);
    case Content::Fields: { // the odd lines from later in the scene
        // Frame 1 takes its even lines from time 2 and its odd lines from time 7. Only luma rows
        // are interleaved; chroma stays that of the earlier time.
        Picture p = moving_picture(c.width, c.height, 2 * n);
        const Picture later = moving_picture(c.width, c.height, 2 * n + 5);
        for (int y = 1; y < c.height; y += 2)
            std::memcpy(p.data.data() + size_t(y) * c.width, later.data.data() + size_t(y) * c.width, size_t(c.width));
        return p;
    }
    default:
        return moving_picture(c.width, c.height, n);
    }
}

int forced(char t) { return t == 'I' ? STATS_I : t == 'P' ? STATS_P : t == 'B' ? STATS_B : FRAME_TYPE_AUTO; }

struct Encoded {
    PluginLog log;
    std::vector<uint8_t> stream;
    int frames = 0;
};

// Encodes one case from start to end, with every random choice fixed by seed, so each processor
// setting starts from the same draws. Seams and log are installed before the encoder is built and
// removed after it is gone.
void encode_case(const Case &c, uint32_t seed, Encoded &out) {
    seam.rng = TestRandom(seed);
    seam.rewrite = c.rewrite;
    seam.every = c.rewrite_every;
    encoder_test_seams.decided = rewrite_decisions;
    encoder_test_seams.warp_points = c.warp ? supply_warp_points : nullptr;
    PluginLog &log = out.log;
    log.needs = c.needs;
    // The quantiser map has a generator of its own, so its draws do not shift those behind the
    // modes and vectors.
    TestRandom map_rng(seed + 99);
    if (c.dquant)
        log.on_quant_map = [&map_rng](PluginFrameData &d) {
            // Changes run from -2 to 2, with a third of the entries forced to 0 and a fifth of the
            // others 0 by chance.
            for (int i = 0; i < d.mb_columns * d.mb_rows; ++i)
                d.quant_map[i] = map_rng.next() % 3 ? int32_t(map_rng.next() % 5) - 2 : 0;
            d.quant_map[0] = 2; // the first macroblock's own change too
        };
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderCreateParams p = create_params(c.width, c.height);
    p.max_bvop_run = c.max_bvop_run;
    p.stream_flags = c.stream_flags;
    p.drop_threshold = c.drop_threshold;
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    uint8_t intra[64], inter[64];
    // Every weight starts out above zero: intra runs from 8 to 47 and inter from 12 to 37. Only
    // the cases with matrices == 2 then put a zero in each.
    for (int i = 0; i < 64; ++i) {
        intra[i] = uint8_t(8 + (i * 7) % 40);
        inter[i] = uint8_t(12 + (i * 5) % 30);
    }
    if (c.matrices == 2) intra[5] = inter[9] = 0;
    {
        EncoderRun run(p);
        ASSERT_EQ(run.create_result(), 0);
        const int n = int(std::strlen(c.types));
        for (int i = 0; i < n; ++i) {
            Picture pic = content_picture(c, i);
            EncoderFrameParams f = frame_params(c.quantiser);
            // A switch_layer_at of 0 means no change. With 3, frames 0 to 2 are submitted with the
            // first flags and frame 3 onwards with the later ones.
            f.layer_flags = c.switch_layer_at && i >= c.switch_layer_at ? c.later_layer_flags : c.layer_flags;
            // Half-sample vectors are allowed whenever decisions are rewritten; without the flag
            // rewrite_pvop would draw only even components in half-sample layers.
            f.picture_flags = c.picture_flags | (c.rewrite ? PICTURE_FLAG_HALF_PEL : 0);
            f.frame_type = forced(c.types[i]);
            if (c.matrices) f.intra_matrix = intra, f.inter_matrix = inter;
            ASSERT_GE(run.encode(&pic, f), 0);
        }
        // Held B-frames come out here, so the stream is complete only after this call.
        run.drain(frame_params());
        out.stream = run.stream();
        out.frames = n;
    }
    encoder_test_seams.decided = nullptr;
    encoder_test_seams.warp_points = nullptr;
    querying_log = nullptr;
}

void expect_round_trip(const Case &c, const Encoded &e) {
    const DecodeResult d = decode_all(e.stream, c.width, c.height);
    EXPECT_EQ(d.error, 0);
    // These two are ASSERTs because the loop below indexes both lists up to e.frames.
    ASSERT_EQ(d.pictures.size(), size_t(e.frames));
    ASSERT_EQ(e.log.frames.size(), size_t(e.frames));
    // Macroblocks covering the picture, partial ones included: 50x38 gives 4 * 3 = 12.
    const int total = ((c.width + 15) / 16) * ((c.height + 15) / 16);
    for (int i = 0; i < e.frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const PluginLog::Frame &f = e.log.frames.at(i);
        const bool dropped = d.pictures[i].type == STATS_NOT_CODED;
        // A picture the decoder reports as not coded is accepted only where the encoder logged a
        // P- or S-frame with every macroblock static. Otherwise the two types must agree.
        if (dropped) EXPECT_TRUE((f.type == STATS_P || f.type == STATS_S) && f.report.static_mbs == total);
        else EXPECT_EQ(d.pictures[i].type, f.type);
        if (c.max_bvop_run == 0) { // one tick a frame, 25 a second
            EXPECT_EQ(d.pictures[i].seconds, i / 25);
        }
        // Without PLUGIN_WANTS_SOURCE the log holds no B-frame reconstruction to compare with; the
        // decoded type and the picture count have been checked all the same.
        if (f.type == STATS_B && !(c.needs & PLUGIN_WANTS_SOURCE)) continue;
        EXPECT_EQ(first_difference(d.pictures[i].picture, f.picture), -1);
        if (c.needs & PLUGIN_WANTS_SSE) { // the report's error against the source
            Picture source = content_picture(c, i);
            int64_t sse = 0;
            // The first width * height samples are the luma plane, so chroma stays out of the sum,
            // as it must to match luma_sse.
            for (size_t k = 0; k < size_t(c.width) * c.height; ++k)
                sse += (source.data[k] - f.picture[k]) * (source.data[k] - f.picture[k]);
            EXPECT_EQ(f.luma_sse, sse);
        }
    }
}

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesToTheReconstructionInEverySetting) {
    const Case &c = GetParam();
    for_each_setting([&](const Setting &s) {
        SCOPED_TRACE(s.name);
        Encoded e;
        encode_case(c, 7, e);
        // Ends only this setting's lambda, before an incomplete stream is decoded.
        if (HasFatalFailure()) return;
        expect_round_trip(c, e);
    });
}

// The row's name becomes part of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tools, RoundTrip, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A stream reconstructed with the precise transform decodes to the
// reconstruction whatever the settings of the encoder and the decoder; one
// of the earlier kind only where the decoder's setting takes the form of
// the encoder's (plain or SIMD).
class AcrossSettings : public testing::TestWithParam<Case> {};

TEST_P(AcrossSettings, DecodesToTheReconstruction) {
    const Case &c = GetParam();
    const bool precise = !(c.stream_flags & STREAM_FLAG_SETTING_IDCT);
    for_each_setting([&](const Setting &encoding) {
        Encoded e;
        encode_case(c, 11, e);
        if (HasFatalFailure()) return;
        const IdctFn encoders_transform = idct;
        for_each_setting([&](const Setting &decoding) {
            SCOPED_TRACE(std::string(encoding.name) + " decoded in " + decoding.name);
            const DecodeResult d = decode_all(e.stream, c.width, c.height);
            ASSERT_EQ(d.pictures.size(), size_t(e.frames));
            bool same = true;
            for (int i = 0; i < e.frames; ++i) same = same && d.pictures[i].picture == e.log.frames.at(i).picture;
            // The SIMD variants of the setting's transform share one form.
            if (precise || (idct == idct_c) == (encoders_transform == idct_c)) EXPECT_TRUE(same);
            else EXPECT_FALSE(same);
        });
    });
}

const Case kKinds[] = {
    {"precise", 48, 32, "IPPBPP", 1, 0, 0, 0, 3},
    {"precise_quarter_sample_mpeg", 48, 32, "IPBP", 1, 0, LAYER_FLAG_QUARTER_PEL | LAYER_FLAG_MPEG_QUANT, 0, 3},
    {"setting_transform", 48, 32, "IPPBPP", 1, STREAM_FLAG_SETTING_IDCT, 0, 0, 3},
};
INSTANTIATE_TEST_SUITE_P(Kinds, AcrossSettings, testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt::test
