// Vector costs, the cached chroma SAD and the quarter-sample reference
// blocks of the motion searches.
#include "encoder/motion/search.h"

#include <cstddef>

namespace qelt {

// The list is positional and must follow the field order of SearchKernels. Neighbours such as
// interp_h, interp_v and interp_hv share one type, so swapping them still compiles.
void load_search_kernels(SearchKernels *k) {
    *k = {sad16,
          sad8,
          sad16bi,
          sad8_bidir,
          sad16_split,
          dev16,
          interp_h,
          interp_v,
          interp_hv,
          interp_avg2,
          interp_avg4,
          average2_16x16,
          average4_16x16,
          transfer_8to16,
          transfer_8to16diff,
          transfer_8to16diff2,
          fdct,
          quant_h263_intra,
          quant_h263_inter,
          dequant_h263_intra,
          dequant_h263_inter,
          quant_mpeg_intra_any_weight,
          quant_mpeg_inter_any_weight,
          dequant_mpeg_intra,
          dequant_mpeg_inter,
          sse8_16bit};
}

int32_t measure_chroma_sad(int cx, int cy, Search *search) {
    ChromaSadCache &cache = search->chroma;
    cache.vector[0] = {cx, cy};
    const SearchFrame &f = *search->frame;
    const SearchKernels &k = f.kernels;
    const int cs = f.stride / 2;
    // The shifts round down, so a negative odd component starts at the lower neighbour: cx = -3
    // gives column -2, and its odd bit then averages columns -2 and -1 for position -1.5.
    const ptrdiff_t offset = (cx >> 1) + ptrdiff_t(cy >> 1) * cs;
    const uint8_t *u = search->ref[0].u + offset;
    const uint8_t *v = search->ref[0].v + offset;
    uint32_t sad;
    if (cx & cy & 1) {
        // U and V take turns in the same scratch block, so U must be measured before V is built.
        // Forward quarter-sample blocks built without a cache start there too and do not survive
        // this branch.
        k.interp_hv(f.scratch, u, cs, f.rounding);
        sad = k.sad8(search->cur_u, f.scratch, cs);
        k.interp_hv(f.scratch, v, cs, f.rounding);
        sad += k.sad8(search->cur_v, f.scratch, cs);
    } else if ((cx | cy) & 1) {
        // One odd component: the rounded-up mean of the two neighbours.
        const ptrdiff_t step = (cy & 1) ? cs : 1;
        sad = k.sad8_bidir(search->cur_u, u, u + step, cs) + k.sad8_bidir(search->cur_v, v, v + step, cs);
    } else {
        sad = k.sad8(search->cur_u, u, cs) + k.sad8(search->cur_v, v, cs);
    }
    cache.sad = int32_t(sad);
    return cache.sad;
}

void qpel_cache_reset(QpelBlockCache *cache, uint8_t *scratch, int stride, int64_t scratch_bytes) {
    // Set first, so that each early return below leaves the cache switched off.
    cache->mask = -1;
    cache->last = 0;
    const int64_t rows = stride > 0 ? scratch_bytes / stride : 0;
    const int64_t per_band = stride / 16, bands = rows / 16 - 1;
    if (per_band <= 0 || bands <= 0) return;
    // Halving keeps the count a power of two, which the mask and the slot ^ 1 step need. With room
    // for 100 blocks, 256 drops to 128 and then 64, giving mask 63; room for fewer than 4 keeps
    // nothing.
    int slots = QpelBlockCache::kMaxSlots;
    while (slots >= 4 && slots > per_band * bands) slots /= 2;
    if (slots < 4) return;
    for (int i = 0; i < slots; ++i) {
        // Slots lie side by side in bands of 16 rows and share the luma stride. At stride 800 a
        // band holds 50, so slot 53 starts at row 32, column 48.
        cache->slots[i] = scratch + (16 * (1 + i / per_band)) * ptrdiff_t(stride) + 16 * (i % per_band);
        cache->entries[i] = {nullptr, 0, 0, 0};
    }
    cache->mask = slots - 1;
}

namespace {

// Builds at dst the block at offset of the quarter-sample vector (qx, qy),
// one component or both odd: one 8x8 block, or with quadrants 4 the
// macroblock, averaged from its two (or four) half-sample neighbours.
void build_qpel_block(uint8_t *dst, int qx, int qy, const uint8_t *const *planes, ptrdiff_t offset, int quadrants,
                      const SearchFrame &f) {
    const SearchKernels &k = f.kernels;
    const int rounding = f.rounding;
    const int32_t stride = f.stride;
    // Division truncates toward zero and the remainder goes to the second half, so an odd
    // component yields its two half-sample neighbours: 5 gives 2 and 3, -3 gives -1 and -2. An
    // even one yields the same value twice.
    const int hx = qx / 2, hy = qy / 2, hx2 = qx - hx, hy2 = qy - hy;
    const uint8_t *first = half_sample_block(planes, {hx, hy}, stride) + offset;
    if (qx & qy & 1) {
        const uint8_t *second = half_sample_block(planes, {hx, hy2}, stride) + offset;
        const uint8_t *third = half_sample_block(planes, {hx2, hy}, stride) + offset;
        const uint8_t *fourth = half_sample_block(planes, {hx2, hy2}, stride) + offset;
        if (quadrants == 4)
            k.average4_16x16(dst, first, second, third, fourth, stride, rounding);
        else
            k.interp_avg4(dst, first, second, third, fourth, stride, rounding);
        return;
    }
    const uint8_t *second = (qy & 1) ? half_sample_block(planes, {hx, hy2}, stride) + offset
                                     : half_sample_block(planes, {hx2, hy}, stride) + offset;
    if (quadrants == 4)
        k.average2_16x16(dst, first, second, stride, rounding);
    else
        k.interp_avg2(dst, first, second, stride, rounding, 8);
}

// The block at offset of the quarter-sample vector (qx, qy): quadrants 8x8
// blocks (1, or 4 for the macroblock) averaged from the half-sample planes.
const uint8_t *qpel_search_block(int qx, int qy, ptrdiff_t offset, int quadrants, int direction, Search *search) {
    const SearchFrame &f = *search->frame;
    const uint8_t *const *planes = search->ref[direction].luma;
    if (!((qx | qy) & 1)) return half_sample_block(planes, {qx / 2, qy / 2}, f.stride) + offset;
    QpelBlockCache *cache = f.qpel_cache;
    // Without a cache each direction has one fixed place, so a forward and a backward block can
    // coexist, but the next interpolated block of the same direction overwrites the earlier one.
    if (!cache || cache->mask < 0) {
        uint8_t *dst = f.scratch + 16 * direction;
        build_qpel_block(dst, qx, qy, planes, offset, quadrants, f);
        return dst;
    }
    // The origin tells apart reference, macroblock and block. Rounding and plane contents are not
    // part of the entry, so a change of either needs a qpel_cache_reset first.
    const uint8_t *origin = planes[0] + offset;
    const uintptr_t key = uintptr_t(origin) >> 3;
    // Unsigned arithmetic lets negative vectors wrap in a defined way.
    int slot = int((uint32_t(qx) * 0x9E37u + uint32_t(qy) * 0x85EBu + uint32_t(key) * 0xC2B3u + uint32_t(quadrants)) >>
                   4) &
               cache->mask;
    QpelBlockCache::Entry &hit = cache->entries[slot];
    if (hit.origin == origin && hit.qx == qx && hit.qy == qy && hit.quadrants == quadrants) {
        cache->last = slot;
        return cache->slots[slot];
    }
    // Spares the block returned last, whose pointer the caller may still hold; older pointers can
    // be overwritten. A block moved to the neighbouring slot is not found under its own hash
    // later, which costs only a rebuild.
    if (slot == cache->last) slot ^= 1;
    cache->entries[slot] = {origin, qx, qy, quadrants};
    cache->last = slot;
    uint8_t *dst = cache->slots[slot];
    build_qpel_block(dst, qx, qy, planes, offset, quadrants, f);
    return dst;
}

} // namespace

const uint8_t *qpel_search_block_8x8(int qx, int qy, int block, int direction, Search *search) {
    const ptrdiff_t offset = 8 * (block & 1) + 8 * (block >> 1) * ptrdiff_t(search->frame->stride);
    return qpel_search_block(qx, qy, offset, 1, direction, search);
}

const uint8_t *qpel_search_block_16x16(int qx, int qy, int direction, Search *search) {
    return qpel_search_block(qx, qy, 0, 4, direction, search);
}

int fcode_for_range(int v) {
    // The 64-bit shift keeps the loop finite up to INT32_MAX. 31 gives 1, 32 gives 2, and zero or
    // a negative v gives 1; the result is not capped at 7.
    int f = 1;
    while ((int64_t(16) << f) <= v) ++f;
    return f;
}

} // namespace qelt
