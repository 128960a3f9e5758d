// The chroma SAD of a vector with its cache, and the quarter-sample
// reference blocks built from half-sample planes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "encoder/motion/search.h"
#include "support/test_support.h"

namespace qelt {
namespace {

// The planes are 96 x 96 with the origin at (32, 32), so negative vectors and the extra row and
// column read by interpolation stay inside the buffer.
constexpr int kStride = 96, kRows = 96, kMargin = 32;

// A random plane of kRows x kStride with its origin kMargin inside.
struct Plane {
    // The seed alone fixes the content, so a failing case can be repeated. A narrower stride keeps
    // the same rows and margin: at 48 there are 16 columns from the origin to the end of the row.
    explicit Plane(uint32_t seed, int stride = kStride) : stride(stride), data(size_t(stride) * kRows) {
        test::TestRandom rng(seed);
        rng.fill(data.data(), data.size());
    }
    uint8_t *origin() { return data.data() + kMargin * stride + kMargin; }
    // Row and column count from the origin and may be negative, down to -kMargin. Nothing is range
    // checked here.
    int at(int row, int column) { return origin()[row * stride + column]; }
    int stride;
    std::vector<uint8_t> data;
};

// A search on the kernels of the slots as the library holds them (plain
// when not initialised), with the scratch area and rounding given.
Search search_on(SearchFrame *frame, uint8_t *scratch, int rounding) {
    // Only empty slots trigger the initialisation, so kernels chosen by for_each_setting stay in
    // force for the search.
    if (!sad8) test::init_forced(0);
    load_search_kernels(&frame->kernels);
    frame->stride = kStride;
    frame->scratch = scratch;
    frame->rounding = rounding;
    Search c{};
    // The search refers to the caller's frame, so a later change to frame->kernels is seen by a
    // search already returned, and the frame must outlive it.
    c.frame = frame;
    return c;
}

// Reference and current chroma at half the luma stride.
struct ChromaScene {
    Plane ref_u{11, kStride / 2}, ref_v{12, kStride / 2}, cur_u{13, kStride / 2}, cur_v{14, kStride / 2};
    // Eight rows at the luma stride, which is also the stride given to the frame; the chroma
    // planes have half of it.
    std::vector<uint8_t> scratch = std::vector<uint8_t>(8 * kStride);
    SearchFrame frame{};

    Search search(int rounding) {
        Search c = search_on(&frame, scratch.data(), rounding);
        c.ref[0].u = ref_u.origin();
        c.ref[0].v = ref_v.origin();
        c.cur_u = cur_u.origin();
        c.cur_v = cur_v.origin();
        // Zero initialisation would leave (0, 0) as the cached vector, which is also the first
        // vector tested, and a SAD that was never measured could be returned. This value matches
        // no tested vector.
        c.chroma.vector[0] = {SEARCH_NO_COST, SEARCH_NO_COST};
        return c;
    }

    // The SAD of one plane's 8x8 block at the half-sample vector, computed
    // sample by sample.
    static int expected_plane(Plane &cur, Plane &ref, int cx, int cy, int rounding) {
        int sad = 0;
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                // The shift rounds towards minus infinity and goes with the low bit as the
                // half-sample part: -3 gives column -2 plus a half, between samples -2 and -1.
                const int row = (cy >> 1) + r, col = (cx >> 1) + k;
                const int a = ref.at(row, col), right = ref.at(row, col + 1), below = ref.at(row + 1, col),
                          diagonal = ref.at(row + 1, col + 1);
                int p;
                if ((cx & 1) && (cy & 1))
                    p = (a + right + below + diagonal + 2 - rounding) >> 2;
                else if (cx & 1)
                    p = (a + right + 1) >> 1; // rounded up whatever the rounding control
                else if (cy & 1)
                    p = (a + below + 1) >> 1;
                else
                    p = a;
                sad += std::abs(cur.at(r, k) - p);
            }
        return sad;
    }
    int expected(int cx, int cy, int rounding) {
        return expected_plane(cur_u, ref_u, cx, cy, rounding) + expected_plane(cur_v, ref_v, cx, cy, rounding);
    }
};

// Both even, x odd alone, y odd alone and both odd all occur, with negative components among them.
// The furthest right is x = 9: 4 whole samples, 7 within the block and 1 for the neighbour make
// column 12, inside the 16 available.
const MotionVector kChromaVectors[] = {{0, 0}, {4, 6}, {5, 2}, {2, -3}, {-3, 5}, {-7, -9}, {9, 1}};

TEST(ChromaSadForVector, EveryParityAgainstTheSamples) {
    test::for_each_setting([](const test::Setting &s) {
        ChromaScene scene;
        for (int rounding = 0; rounding < 2; ++rounding)
            for (const MotionVector &v : kChromaVectors) {
                // A new search for each vector starts with an empty cache, so every value compared
                // here is measured.
                Search c = scene.search(rounding);
                EXPECT_EQ(chroma_sad_for_vector(v.x, v.y, &c), scene.expected(v.x, v.y, rounding))
                    << s.name << " r" << rounding << " " << v.x << "," << v.y;
            }
    });
}

// The kernels behind a counter.
int g_kernel_calls = 0;
// The kernel signature has no room for a context, so the count lives in a namespace variable that
// the test resets before measuring.
uint32_t counting_sad8(const uint8_t *a, const uint8_t *b, int stride) {
    ++g_kernel_calls;
    return sad8_c(a, b, stride);
}
uint32_t counting_sad8_bidir(const uint8_t *c, const uint8_t *a, const uint8_t *b, int stride) {
    ++g_kernel_calls;
    return sad8_bidir_c(c, a, b, stride);
}
void counting_interp_hv(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    ++g_kernel_calls;
    interp_hv_c(dst, src, stride, rounding);
}

TEST(ChromaSadForVector, OneEntryCache) {
    ChromaScene scene;
    Search c = scene.search(0);
    // The counters go in after scene.search(), which loads the kernel table anew and would
    // overwrite them. They reach c through its frame pointer.
    scene.frame.kernels.sad8 = counting_sad8;
    scene.frame.kernels.sad8_bidir = counting_sad8_bidir;
    scene.frame.kernels.interp_hv = counting_interp_hv;
    for (const MotionVector &v : kChromaVectors) {
        g_kernel_calls = 0;
        const int first = chroma_sad_for_vector(v.x, v.y, &c);
        const int calls = g_kernel_calls;
        EXPECT_GT(calls, 0);
        EXPECT_EQ(chroma_sad_for_vector(v.x, v.y, &c), first);
        EXPECT_EQ(g_kernel_calls, calls) << "the second call with the same vector uses no kernel";
        EXPECT_EQ(c.chroma.vector[0].x, v.x);
        EXPECT_EQ(c.chroma.vector[0].y, v.y);
        EXPECT_EQ(c.chroma.sad, first);
    }
    // One entry only: the first vector again is measured again.
    g_kernel_calls = 0;
    // The loop ended with (9, 1) in the cache, so (0, 0) has been displaced and must reach the
    // kernels again.
    chroma_sad_for_vector(kChromaVectors[0].x, kChromaVectors[0].y, &c);
    EXPECT_GT(g_kernel_calls, 0);
}

// Four half-sample planes per direction: full, vertical, horizontal, diagonal.
struct QpelScene {
    // Each plane has its own seed, so reading the wrong direction or the wrong half-sample plane
    // changes the samples.
    Plane planes[2][4] = {{Plane(1), Plane(2), Plane(3), Plane(4)}, {Plane(5), Plane(6), Plane(7), Plane(8)}};
    // Sixteen rows hold a 16x16 block for each direction side by side, at columns 0 and 16.
    std::vector<uint8_t> scratch = std::vector<uint8_t>(16 * kStride + 32);
    SearchFrame frame{};

    Search search(int rounding) {
        Search c = search_on(&frame, scratch.data(), rounding);
        for (int d = 0; d < 2; ++d)
            for (int i = 0; i < 4; ++i) c.ref[d].luma[i] = planes[d][i].origin();
        return c;
    }
    // Sample (row, column) of half-sample position (hx, hy).
    int half(int direction, int hx, int hy, int row, int column) {
        // Bit 1 of the plane index is the horizontal half and bit 0 the vertical one. Position (3,
        // -1) selects plane 3 at whole offset (1, -1), as -1 has its low bit set and shifts to -1.
        return planes[direction][((hx & 1) << 1) | (hy & 1)].at((hy >> 1) + row, (hx >> 1) + column);
    }
    int expected(int direction, int qx, int qy, int row, int column, int rounding) {
        // Division truncates towards zero and the remainder of the vector gives the second
        // neighbour: 3 splits into 1 and 2, -5 into -2 and -3. An even component gives the same
        // position twice.
        const int hx = qx / 2, hy = qy / 2, hx2 = qx - hx, hy2 = qy - hy;
        const int a = half(direction, hx, hy, row, column);
        if ((qx & 1) && (qy & 1))
            return (a + half(direction, hx, hy2, row, column) + half(direction, hx2, hy, row, column) +
                    half(direction, hx2, hy2, row, column) + 2 - rounding) >>
                   2;
        // Unlike the chroma average above, the two-sample average follows the rounding control: 10
        // and 11 give 11 with rounding 0 and 10 with rounding 1.
        if (qx & 1) return (a + half(direction, hx2, hy, row, column) + 1 - rounding) >> 1;
        if (qy & 1) return (a + half(direction, hx, hy2, row, column) + 1 - rounding) >> 1;
        return a;
    }
};

// (-3, 0) averages the half-sample positions -1 and -2 horizontally.
const MotionVector kQuarterVectors[] = {{0, 0}, {4, -6}, {-3, 0}, {3, 0}, {0, -5}, {1, 1}, {-3, -5}, {7, -1}};

TEST(QpelSearchBlock, BlocksAgainstTheAveragedHalfSamples) {
    test::for_each_setting([](const test::Setting &s) {
        QpelScene scene;
        for (int rounding = 0; rounding < 2; ++rounding)
            for (int direction = 0; direction < 2; ++direction)
                for (const MotionVector &q : kQuarterVectors) {
                    Search c = scene.search(rounding);
                    for (int block = 0; block < 4; ++block) {
                        // Each block is compared before the next call, because blocks built in the
                        // scratch area reuse the same place. Plane and scratch pointers share
                        // kStride, so one index formula serves both.
                        const uint8_t *p = qpel_search_block_8x8(q.x, q.y, block, direction, &c);
                        // Bit 1 of the block number selects the lower half and bit 0 the right
                        // one, so block 3 starts at (8, 8).
                        const int r0 = 8 * (block >> 1), c0 = 8 * (block & 1);
                        for (int r = 0; r < 8; ++r)
                            for (int k = 0; k < 8; ++k)
                                ASSERT_EQ(p[r * kStride + k],
                                          scene.expected(direction, q.x, q.y, r0 + r, c0 + k, rounding))
                                    << s.name << " r" << rounding << " d" << direction << " " << q.x << "," << q.y
                                    << " block " << block << " at " << r << "," << k;
                    }
                    const uint8_t *p = qpel_search_block_16x16(q.x, q.y, direction, &c);
                    for (int r = 0; r < 16; ++r)
                        for (int k = 0; k < 16; ++k)
                            ASSERT_EQ(p[r * kStride + k], scene.expected(direction, q.x, q.y, r, k, rounding))
                                << s.name << " r" << rounding << " d" << direction << " " << q.x << "," << q.y
                                << " 16x16 at " << r << "," << k;
                }
    });
}

// Compares addresses instead of samples: an even vector must return a pointer into the plane
// without a copy.
TEST(QpelSearchBlock, FullAndHalfSamplePositionsPointIntoTheirPlane) {
    QpelScene scene;
    Search c = scene.search(0);
    // (6, -2) is the half-sample position (3, -1): the diagonal plane.
    const uint8_t *diagonal = scene.planes[1][3].origin() + 1 - kStride;
    EXPECT_EQ(qpel_search_block_16x16(6, -2, 1, &c), diagonal);
    // Block 3 lies 8 rows and 8 columns further on in the same plane.
    EXPECT_EQ(qpel_search_block_8x8(6, -2, 3, 1, &c), diagonal + 8 * kStride + 8);
    // Odd positions are built at column 16 * direction of the scratch area.
    EXPECT_EQ(qpel_search_block_8x8(1, 0, 2, 0, &c), scene.scratch.data());
    // The block number does not move the scratch address, as block 2 above starts at its
    // beginning; only the direction does.
    EXPECT_EQ(qpel_search_block_16x16(1, 0, 1, &c), scene.scratch.data() + 16);
}

} // namespace
} // namespace qelt
