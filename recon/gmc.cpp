/*
 * Predicts blocks of a picture that moves as a whole: up to three warping points become a
 * fixed-point map from each pixel to its source in the reference, which is then sampled
 * bilinearly. A setup function must run first; it fills a GmcWarp with origins and steps and
 * installs either the general warp or the plain translation as three function pointers. The frame
 * walk and the vector derivation go through those pointers, because the two variants keep their
 * origins in different units. Source positions are clamped near the picture's edges, but samples
 * just outside are still read, so the reference needs its margins filled beforehand.
 */
#include "recon/gmc.h"

#include <algorithm>
#include <cstddef>

#include "bitstream/header_records.h"

namespace qelt {

namespace {

// Two's-complement wrap of the fixed-point arithmetic, without overflow.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// The shift works on the unsigned value, so bits pushed past the top are dropped instead of
// overflowing; s must stay within 0..63.
int32_t wrap_shl(int64_t v, int s) { return wrap(int64_t(uint64_t(v) << s)); }

// Division rounding half away from zero; d > 0.
int64_t rdiv(int64_t n, int64_t d) { return n > 0 ? (n + (d >> 1)) / d : (n - (d >> 1)) / d; }

// Bit length of v - 1: ceil(log2 v) for v >= 1.
int ceil_log2(int v) {
    // For example 352 gives 9, because 256 is too small and 512 is enough; 1 gives 0.
    int n = 0;
    while ((1 << n) < v)
        ++n;
    return n;
}

// One sample of a source position: column sx, row sy, 4-bit fractions.
struct Tap {
    ptrdiff_t sx, sy;
    // Both are 0..15, the weight in sixteenths of the next column and of the next row.
    uint32_t fx, fy;
};

// Bilinear sample; the second sample of a pair is read at weight 0 too.
inline uint8_t bilinear(const uint8_t *src, ptrdiff_t stride, const Tap &t, uint32_t bias) {
    // Four samples are read whatever the fractions are, so column sx + 1 and row sy + 1 must be
    // readable even for a tap on the last position.
    const uint8_t *s = src + t.sy * stride + t.sx;
    const uint32_t top = (16 - t.fx) * s[0] + t.fx * s[1];
    const uint32_t bottom = (16 - t.fx) * s[stride] + t.fx * s[stride + 1];
    // The weights add up to 256, hence the shift by 8. With 10 and 20 at fx 4, fy 0 the sum is
    // 3200, exactly 12.5: bias 0 gives 3328 >> 8 = 13, bias 1 gives 12.
    return uint8_t(((16 - t.fy) * top + t.fy * bottom + 128 - bias) >> 8);
}

// 64, 16, 4 or 1 for accuracy 0 to 3, and 0 when rounding is 0. At accuracy a the fractions are
// multiples of 2^(3 - a), so the weighted sum moves in steps of exactly this size; subtracting one
// step turns only the exact halves downwards.
uint32_t rounding_bias(const GmcWarp *w, int rounding) { return uint32_t(rounding & 1) << (6 - 2 * w->warp_accuracy); }

// Position p (1/16 sample) of the general warp clamped to 0..limit: in range
// the sample and fraction, else the edge sample `outside` or 0 at full weight.
inline void warp_axis(int32_t p, int32_t limit, int32_t outside, ptrdiff_t *s, uint32_t *f) {
    // Position 0 may take the other branch because the result is the same, sample 0 with no
    // fraction. The limit itself is allowed and names the first sample past the visible picture.
    if (p > 0 && p <= limit) {
        *s = p >> 4;
        *f = uint32_t(p & 15);
    } else {
        *s = p > limit ? outside : 0;
        *f = 0;
    }
}

// The translation's block origin: in -margin..limit the sample and its
// fraction, else the edge sample `outside` or -16 (-8) at full weight.
inline void translate_axis(int32_t p, int32_t margin, int32_t limit, int32_t outside, int32_t below, ptrdiff_t *s,
                           uint32_t *f) {
    // The shift floors and the mask stays positive, so negative positions split correctly: p = -5
    // gives sample -1 and fraction 11, as -16 + 11 = -5.
    if (p >= -margin && p <= limit) {
        *s = p >> 4;
        *f = uint32_t(p & 15);
    } else {
        *s = p > limit ? outside : below;
        *f = 0;
    }
}

// The general warp over an n x n block whose first pixel's source is
// (u, v); calls out(i, j, tap) per pixel with the positions clamped to
// the picture of width_16 x height_16 (in 1/16 samples).
template <class Out>
void warp_block(const GmcWarp *w, int n, uint32_t u, uint32_t v, int32_t width_16, int32_t height_16, Out out) {
    // u and v carry 16 fraction bits below a unit of 1/2^(accuracy + 1) sample. Dropping those
    // bits and scaling by 2^up gives 1/16 sample at every accuracy, for example half samples times
    // 8 at accuracy 0.
    const int up = 3 - w->warp_accuracy;
    for (int j = 0; j < n; ++j) {
        // The running positions are unsigned so that stepping far outside the picture wraps with a
        // defined result; they are read as signed only when a tap is formed.
        uint32_t pu = u, pv = v;
        for (int i = 0; i < n; ++i) {
            Tap t;
            warp_axis((int32_t(pu) >> 16) * (1 << up), width_16, width_16 >> 4, &t.sx, &t.fx);
            warp_axis((int32_t(pv) >> 16) * (1 << up), height_16, height_16 >> 4, &t.sy, &t.fy);
            out(i, j, t);
            pu += uint32_t(w->du_dx);
            pv += uint32_t(w->dv_dx);
        }
        // Each row restarts from the advanced row origin, not from where the previous row ended.
        u += uint32_t(w->du_dy);
        v += uint32_t(w->dv_dy);
    }
}

// True when every pixel of the n x n block from (u, v) has its source
// strictly inside the picture, so that no position is clamped: the
// positions are linear in the pixel, so the corners bound them, and with
// the corners inside the 32-bit range no sum of the steps wraps.
bool warp_block_inside(const GmcWarp *w, int n, uint32_t u, uint32_t v, int32_t width_16, int32_t height_16) {
    const int up = 3 - w->warp_accuracy;
    const auto inside = [&](uint32_t origin, int32_t d_dx, int32_t d_dy, int32_t limit) {
        const int64_t o = int32_t(origin), last = n - 1;
        // The corners are formed in 64 bits, so a sum beyond 32 bits is seen here and rejected
        // rather than wrapped.
        const int64_t corners[4] = {o, o + last * d_dx, o + last * d_dy, o + last * (int64_t(d_dx) + d_dy)};
        for (const int64_t c : corners) {
            if (c < INT32_MIN || c > INT32_MAX) return false;
            // Flooring keeps the order of positions, so testing the floored corners bounds every
            // floored pixel between them. The accepted range is the one that warp_axis passes
            // through unclamped.
            const int64_t p = (c >> 16) * (int64_t(1) << up);
            if (p <= 0 || p > limit) return false;
        }
        return true;
    };
    return inside(u, w->du_dx, w->du_dy, width_16) && inside(v, w->dv_dx, w->dv_dy, height_16);
}

// Source of the first pixel of block (mb_x, mb_y) of size n from origin.
uint32_t warp_start(int32_t origin, int n, int mb_x, int mb_y, int32_t d_dx, int32_t d_dy) {
    // Equals stepping n pixels per macroblock across and down, modulo 2^32. Chroma uses the same
    // steps with n = 8, because moving one chroma pixel shifts the source by as many chroma
    // samples as one luma pixel does in luma samples.
    return uint32_t(origin) + uint32_t(n) * (uint32_t(mb_y) * uint32_t(d_dy) + uint32_t(mb_x) * uint32_t(d_dx));
}

void set_geometry(int num_points, int accuracy, int width, int height, GmcWarp *out) {
    out->point_count = num_points;
    // The clamp keeps the later shifts by 3 - accuracy and 6 - 2 * accuracy from going negative.
    out->warp_accuracy = std::clamp(accuracy, 0, 3);
    out->width_16 = wrap_shl(width, 4);
    out->height_16 = wrap_shl(height, 4);
}

} // namespace

// Builds the affine map. points[0] is read whatever num_points says, so the array needs at least
// one entry; points 1 and 2 count only when num_points covers them, and act as extra displacement,
// in half samples, across the full width and full height.
void gmc_setup_warp(int num_points, int accuracy, const WarpPoint *points, int width, int height, GmcWarp *out) {
    set_geometry(num_points, accuracy, width, height, out);
    const int a = out->warp_accuracy;
    const WarpPoint zero{0, 0};
    const WarpPoint &p0 = points[0];
    const WarpPoint &p1 = num_points >= 2 ? points[1] : zero;
    // A size below 1 is taken as 1, which keeps the divisor of rdiv positive.
    const int64_t w = std::max(width, 1), h = std::max(height, 1);
    const int alpha = ceil_log2(int(w));
    const int64_t w1 = int64_t(1) << alpha;
    // Steps are held at 16 * 2^alpha per sample, so the first term is the unwarped step. For width
    // 352 and p1.du = 2, w1 is 512 and the step is 8192 + 23 = 8215, which adds about one sample
    // over the whole width.
    int64_t du_dx = 16 * w1 + rdiv(8 * w1 * p1.du, w);
    int64_t dv_dx = rdiv(8 * w1 * p1.dv, w);
    int64_t du_dy, dv_dy;
    int l = alpha;
    if (num_points >= 3) {
        const int beta = ceil_log2(int(h));
        const int64_t h1 = int64_t(1) << beta;
        du_dy = rdiv(8 * h1 * points[2].du, h);
        dv_dy = 16 * h1 + rdiv(8 * h1 * points[2].dv, h);
        // Both pairs of steps must share one scale, the larger power of two. For 720 x 480 alpha
        // is 10 and beta 9, so the vertical steps are doubled and l stays 10.
        if (beta > alpha) {
            du_dx *= int64_t(1) << (beta - alpha);
            dv_dx *= int64_t(1) << (beta - alpha);
            l = beta;
        } else {
            du_dy *= int64_t(1) << (alpha - beta);
            dv_dy *= int64_t(1) << (alpha - beta);
        }
    } else {
        // Without a third point the vertical step is the horizontal one turned by a right angle,
        // so the map can only rotate, zoom and shift.
        du_dy = -dv_dx;
        dv_dy = du_dx;
    }
    // Brings one whole sample to 2^(a + 17), the scale warp_block expects: 16 * 2^l shifted by a -
    // l + 13.
    const int shift = std::max(a - l + 13, 0);
    out->du_dx = wrap_shl(du_dx, shift);
    out->du_dy = wrap_shl(du_dy, shift);
    out->dv_dx = wrap_shl(dv_dx, shift);
    out->dv_dy = wrap_shl(dv_dy, shift);
    // The added 0x8000 is half of the 16-bit fraction, so the later shift by 16 rounds to nearest.
    out->luma_origin_u = wrap(int64_t(wrap_shl(p0.du, a + 16)) + 0x8000);
    out->luma_origin_v = wrap(int64_t(wrap_shl(p0.dv, a + 16)) + 0x8000);
    // A chroma sample sits half a luma sample in from its 2x2 group's corner. The map is therefore
    // taken at that centre, which adds half of each step, then moved back by half a sample and
    // halved; all terms are carried times four until the final shift, where 0x20000 becomes the
    // usual 0x8000. The steps must already be in their final scale here.
    out->chroma_origin_u = wrap(int64_t(wrap_shl(int64_t(p0.du) - 1, a + 17)) + 0x20000 + out->du_dx + out->du_dy) >> 2;
    out->chroma_origin_v = wrap(int64_t(wrap_shl(int64_t(p0.dv) - 1, a + 17)) + 0x20000 + out->dv_dx + out->dv_dy) >> 2;
    // The three belong together, since they read the origins in the scale set above, while the
    // translation forms expect 1/16 sample.
    out->predict_luma = gmc_predict_16x16_warp;
    out->predict_chroma = gmc_predict_8x8_warp;
    out->average_vector = gmc_average_mv_warp;
}

void gmc_setup(int num_points, int accuracy, const WarpPoint *points, int width, int height, GmcWarp *out) {
    set_geometry(num_points, accuracy, width, height, out);
    const auto nonzero = [](const WarpPoint &p) { return p.du != 0 || p.dv != 0; };
    // Only a moving second or third point makes pixels shift by different amounts; otherwise the
    // cheaper translation gives one displacement for the whole picture.
    const bool general =
        num_points >= 2 && width > 0 && height > 0 && (nonzero(points[1]) || (num_points >= 3 && nonzero(points[2])));
    if (general) {
        gmc_setup_warp(num_points, accuracy, points, width, height, out);
        return;
    }
    // Whole warping-point units are half samples: 8 per 1/16 sample.
    if (num_points <= 0 || !nonzero(points[0])) {
        // With num_points at 0 or below, points is not read at all.
        out->luma_origin_u = out->luma_origin_v = out->chroma_origin_u = out->chroma_origin_v = 0;
    } else {
        // Halves the displacement for chroma but keeps an odd remainder as a half sample, so no
        // quarter positions arise: 5 becomes 2 | 1 = 3, stored as 24, and 4 becomes 2, stored as
        // 16.
        const auto chroma = [](int32_t d) { return wrap_shl((d >> 1) | (d & 1), 3); };
        out->luma_origin_u = wrap_shl(points[0].du, 3);
        out->luma_origin_v = wrap_shl(points[0].dv, 3);
        out->chroma_origin_u = chroma(points[0].du);
        out->chroma_origin_v = chroma(points[0].dv);
    }
    out->predict_luma = gmc_predict_16x16_translate;
    out->predict_chroma = gmc_predict_8x8_translate;
    out->average_vector = gmc_average_mv_translate;
}

// Row by row, each pixel's bilinear sample in the form 16 a + f (b - a),
// which is the weighted sum of the two.
void gmc_warp_16x16_inside_c(const GmcWarp *w, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride,
                               uint32_t u, uint32_t v, uint32_t bias) {
    // Nothing is clamped here, so the caller must have confirmed the block with warp_block_inside
    // for the same u and v.
    const int up = 3 - w->warp_accuracy;
    const ptrdiff_t stride = src_stride;
    const int32_t round = int32_t(128 - bias);
    for (int j = 0; j < 16; ++j) {
        uint8_t *row = dst + ptrdiff_t(j) * dst_stride;
        uint32_t pu = u, pv = v;
        for (int i = 0; i < 16; ++i) {
            const int32_t x = (int32_t(pu) >> 16) * (1 << up), y = (int32_t(pv) >> 16) * (1 << up);
            const uint8_t *s = src + ptrdiff_t(y >> 4) * stride + (x >> 4);
            const int32_t fx = x & 15, fy = y & 15;
            const int32_t top = 16 * s[0] + fx * (s[1] - s[0]);
            const int32_t bottom = 16 * s[stride] + fx * (s[stride + 1] - s[stride]);
            row[i] = uint8_t((16 * top + fy * (bottom - top) + round) >> 8);
            pu += uint32_t(w->du_dx);
            pv += uint32_t(w->dv_dx);
        }
        u += uint32_t(w->du_dy);
        v += uint32_t(w->dv_dy);
    }
}

// dst points at the block itself, but src at sample (0, 0) of the reference plane, because mb_x
// and mb_y already enter the source position.
void gmc_predict_16x16_warp(const GmcWarp *w, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride,
                            int mb_x, int mb_y, int rounding) {
    const uint32_t bias = rounding_bias(w, rounding);
    const uint32_t u = warp_start(w->luma_origin_u, 16, mb_x, mb_y, w->du_dx, w->du_dy);
    const uint32_t v = warp_start(w->luma_origin_v, 16, mb_x, mb_y, w->dv_dx, w->dv_dy);
    // Blocks needing no clamping take the faster loop, through the gmc_warp_16x16_inside slot when
    // it is set and the C form when it is null.
    if (warp_block_inside(w, 16, u, v, w->width_16, w->height_16)) {
        (gmc_warp_16x16_inside ? gmc_warp_16x16_inside : gmc_warp_16x16_inside_c)(w, dst, src, dst_stride,
                                                                                     src_stride, u, v, bias);
        return;
    }
    warp_block(w, 16, u, v, w->width_16, w->height_16, [&](int i, int j, const Tap &t) {
        dst[ptrdiff_t(j) * dst_stride + i] = bilinear(src, src_stride, t, bias);
    });
}

void gmc_predict_8x8_warp(const GmcWarp *w, uint8_t *dst_u, const uint8_t *src_u, uint8_t *dst_v, const uint8_t *src_v,
                          int dst_stride, int src_stride, int mb_x, int mb_y, int rounding) {
    const uint32_t bias = rounding_bias(w, rounding);
    // Limits are half the luma ones, and one tap serves both planes, so Cb and Cr stay aligned and
    // the position is worked out once per pixel.
    warp_block(w, 8, warp_start(w->chroma_origin_u, 8, mb_x, mb_y, w->du_dx, w->du_dy),
               warp_start(w->chroma_origin_v, 8, mb_x, mb_y, w->dv_dx, w->dv_dy), w->width_16 >> 1, w->height_16 >> 1,
               [&](int i, int j, const Tap &t) {
                   const ptrdiff_t at = ptrdiff_t(j) * dst_stride + i;
                   dst_u[at] = bilinear(src_u, src_stride, t, bias);
                   dst_v[at] = bilinear(src_v, src_stride, t, bias);
               });
}

// Averages the displacement of all 256 luma pixels: it sums their source positions, without the
// clamping that prediction applies, and then takes away the sum of the pixels' own positions.
void gmc_average_mv_warp(const GmcWarp *w, MotionVector *out, int mb_x, int mb_y, int quarter_sample) {
    const int a = w->warp_accuracy;
    int64_t sum_u = 0, sum_v = 0;
    uint32_t u = warp_start(w->luma_origin_u, 16, mb_x, mb_y, w->du_dx, w->du_dy);
    uint32_t v = warp_start(w->luma_origin_v, 16, mb_x, mb_y, w->dv_dx, w->dv_dy);
    const uint32_t du = uint32_t(w->du_dx), dv = uint32_t(w->dv_dx);
    for (int j = 0; j < 16; ++j) {
        // Sixteen values of 16 bits each: a row sums in 32 bits.
        int32_t row_u = 0, row_v = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            row_u += int32_t(u + i * du) >> 16;
            row_v += int32_t(v + i * dv) >> 16;
        }
        sum_u += row_u;
        sum_v += row_v;
        u += uint32_t(w->du_dy);
        v += uint32_t(w->dv_dy);
    }
    // One row's columns add up to 256 * mb_x + 120, where 120 is 0 + 1 + ... + 15. The shift
    // supplies 16 rows and 2^(a + 1) units per sample.
    sum_u -= (256 * int64_t(mb_x) + 120) << (a + 5);
    sum_v -= (256 * int64_t(mb_y) + 120) << (a + 5);
    const int d = a - (quarter_sample ? 1 : 0);
    // Divides by 256 pixels and converts to half or quarter samples, with ties going away from
    // zero. At d = 0, 128 gives 1 and -128 gives -1. Quarter samples at accuracy 0 make d = -1,
    // which still leaves positive shifts.
    const auto average = [d](int64_t s) { return wrap((s + (int64_t(1) << (d + 7)) - (s <= 0 ? 1 : 0)) >> (d + 8)); };
    out->x = average(sum_u);
    out->y = average(sum_v);
}

void gmc_predict_16x16_translate(const GmcWarp *w, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride,
                                 int mb_x, int mb_y, int rounding) {
    const uint32_t bias = rounding_bias(w, rounding);
    Tap t;
    // Every pixel shares one fraction, so only the block's corner is clamped. A corner at the
    // right limit reads 17 columns from the margin, the last at weight 0.
    translate_axis(wrap(256 * int64_t(mb_x) + w->luma_origin_u), 64, w->width_16, w->width_16 >> 4, -16, &t.sx, &t.fx);
    translate_axis(wrap(256 * int64_t(mb_y) + w->luma_origin_v), 64, w->height_16, w->height_16 >> 4, -16, &t.sy,
                   &t.fy);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            dst[ptrdiff_t(j) * dst_stride + i] = bilinear(src, src_stride, {t.sx + i, t.sy + j, t.fx, t.fy}, bias);
}

void gmc_predict_8x8_translate(const GmcWarp *w, uint8_t *dst_u, const uint8_t *src_u, uint8_t *dst_v,
                               const uint8_t *src_v, int dst_stride, int src_stride, int mb_x, int mb_y, int rounding) {
    const uint32_t bias = rounding_bias(w, rounding);
    Tap t;
    // A chroma macroblock is 8 samples wide, hence 128 units of 1/16 sample per step.
    translate_axis(wrap(128 * int64_t(mb_x) + w->chroma_origin_u), 32, w->width_16 >> 1, w->width_16 >> 5, -8, &t.sx,
                   &t.fx);
    translate_axis(wrap(128 * int64_t(mb_y) + w->chroma_origin_v), 32, w->height_16 >> 1, w->height_16 >> 5, -8, &t.sy,
                   &t.fy);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const Tap at{t.sx + i, t.sy + j, t.fx, t.fy};
            dst_u[ptrdiff_t(j) * dst_stride + i] = bilinear(src_u, src_stride, at, bias);
            dst_v[ptrdiff_t(j) * dst_stride + i] = bilinear(src_v, src_stride, at, bias);
        }
}

void gmc_average_mv_translate(const GmcWarp *w, MotionVector *out, int, int, int quarter_sample) {
    const auto average = [quarter_sample](int32_t origin) {
        const int64_t t = int64_t(origin) * (quarter_sample ? 2 : 1);
        // Eight origin units make a half sample, and ties round away from zero. An origin of 40
        // gives 5 in half samples, or 80 and thus 10 in quarter samples; -40 gives -5.
        return wrap((t + (t <= 0 ? 3 : 4)) >> 3);
    };
    out->x = average(w->luma_origin_u);
    out->y = average(w->luma_origin_v);
}

MotionVector gmc_clamped_vector(const GmcWarp *warp, int mb_x, int mb_y, int fcode, int quarter_sample) {
    MotionVector v;
    warp->average_vector(warp, &v, mb_x, mb_y, quarter_sample);
    // The range doubles with each fcode: 1 allows -32..31 and 7 allows -2048..2047. Values of
    // fcode outside 1..7 are pulled in first.
    const int32_t limit = int32_t(1) << (std::clamp(fcode, 1, 7) + 4);
    v.x = std::clamp(v.x, -limit, limit - 1);
    v.y = std::clamp(v.y, -limit, limit - 1);
    return v;
}

// Fills the vector of every macroblock and, when dst is given, its prediction too. dst must not
// share planes with ref, since later macroblocks may still read what earlier ones would have
// overwritten.
void gmc_predict_frame(const GmcWarp *warp, const PlanarImage *ref, int mb_columns, int mb_rows, int stride,
                       int stride_uv, int fcode, int quarter_sample, int rounding, Macroblock *mbs, PlanarImage *dst) {
    for (int y = 0; y < mb_rows; ++y)
        for (int x = 0; x < mb_columns; ++x) {
            if (dst) {
                warp->predict_luma(warp, plane_at(dst->y_plane, stride, 16 * y, 16 * x), ref->y_plane, stride, stride,
                                   x, y, rounding);
                warp->predict_chroma(warp, plane_at(dst->u_plane, stride_uv, 8 * y, 8 * x), ref->u_plane,
                                     plane_at(dst->v_plane, stride_uv, 8 * y, 8 * x), ref->v_plane, stride_uv,
                                     stride_uv, x, y, rounding);
            }
            // The records are packed, mb_columns to a row with no spare column, and are written
            // even when dst is null.
            Macroblock &mb = mbs[ptrdiff_t(y) * mb_columns + x];
            mb.gmc_vector = gmc_clamped_vector(warp, x, y, fcode, quarter_sample);
            mb.mcsel = 0;
        }
}

} // namespace qelt
