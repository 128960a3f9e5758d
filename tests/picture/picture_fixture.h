// An allocated internal picture of a visible size, for the picture tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "picture/planar_image.h"
#include "support/test_support.h"

namespace qelt::test {

// The accessors count from the visible origin, so rows and columns down to -64 in luma and -32 in
// chroma reach the margins. A width of 17 gives pw = 32 + 128 = 160. The struct owns its planes
// and cannot be copied, since two owners would free them twice.
struct TestPicture {
    int width, height;
    uint32_t pw, ph;
    PlanarImage img{};
    TestPicture(int w, int h) : width(w), height(h), pw(padded_dimension(w)), ph(padded_dimension(h)) {
        EXPECT_EQ(planar_image_alloc(&img, pw, ph), 0);
    }
    ~TestPicture() { planar_image_free(&img, pw); }
    TestPicture(const TestPicture &) = delete;
    TestPicture &operator=(const TestPicture &) = delete;

    // The cast keeps a negative row signed: as int times uint32_t, row -1 with pw 160 would wrap
    // to 4294967136.
    uint8_t &y(int r, int c) { return img.y_plane[ptrdiff_t(r) * pw + c]; }
    uint8_t &u(int r, int c) { return img.u_plane[ptrdiff_t(r) * (pw / 2) + c]; }
    uint8_t &v(int r, int c) { return img.v_plane[ptrdiff_t(r) * (pw / 2) + c]; }

    // Random visible samples (chroma rounded up).
    void randomise(uint32_t seed) {
        TestRandom rnd(seed);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) y(r, c) = uint8_t(rnd.next());
        for (int r = 0; r < (height + 1) / 2; ++r)
            for (int c = 0; c < (width + 1) / 2; ++c) u(r, c) = uint8_t(rnd.next()), v(r, c) = uint8_t(rnd.next());
    }
    // Every sample of the three planes, margins included.
    std::vector<uint8_t> planes() {
        std::vector<uint8_t> out;
        for (int r = -64; r < int(ph) - 64; ++r) out.insert(out.end(), &y(r, -64), &y(r, -64) + pw);
        // U and V rows alternate in the result, which is meant for comparing pictures of equal
        // size.
        for (int r = -32; r < int(ph / 2) - 32; ++r) {
            out.insert(out.end(), &u(r, -32), &u(r, -32) + pw / 2);
            out.insert(out.end(), &v(r, -32), &v(r, -32) + pw / 2);
        }
        return out;
    }
};

} // namespace qelt::test
