// The search patterns driven by a recording candidate check over synthetic
// cost surfaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "encoder/motion/search.h"

namespace qelt {
namespace {

struct Visit {
    int x, y, direction;
    bool operator==(const Visit &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Visit &v) {
    return os << "(" << v.x << "," << v.y << " d" << v.direction << ")";
}

// The surface the recording check evaluates, and what it saw.
struct Surface {
    std::function<int32_t(int, int)> cost;
    std::vector<Visit> visits;
};
Surface *g_surface = nullptr;

// Records every call, then behaves as a search's check: the window, the
// best in entry 0 (best_qpel_vector while search_in_quarter) and a
// coded-block pattern that names the candidate.
int32_t cbp_of(int x, int y) { return ((x & 7) << 3) | (y & 7); }
void recording_check(int x, int y, Search *c, int direction) {
    g_surface->visits.push_back({x, y, direction});
    if (!in_search_window(x, y, c)) return;
    const int32_t cost = g_surface->cost(x, y);
    if (cost < c->best_cost[0]) {
        c->best_cost[0] = cost;
        (c->search_in_quarter ? c->best_qpel_vector : c->best_vector)[0] = {x, y};
        c->improved_direction = direction;
        c->best_cbp = cbp_of(x, y);
    }
}

class Patterns : public testing::Test {
protected:
    // The context with the best at (x, y) and the surface's cost there.
    void start(int x, int y, std::function<int32_t(int, int)> cost, int window = 64) {
        surface_.cost = std::move(cost);
        surface_.visits.clear();
        g_surface = &surface_;
        c_ = {};
        c_.window = {window, -window, window, -window};
        c_.best_vector[0] = {x, y};
        c_.best_cost[0] = surface_.cost(x, y);
    }
    const std::vector<Visit> &visits() const { return surface_.visits; }
    MotionVector best() const { return c_.best_vector[0]; }

    Surface surface_;
    Search c_{};
};

// 10 times the city-block distance from (cx, cy).
std::function<int32_t(int, int)> bowl(int cx, int cy) {
    return [=](int x, int y) { return 10 * (std::abs(x - cx) + std::abs(y - cy)); };
}
int32_t flat(int, int) { return 100; }
// Listed points, 1000 elsewhere.
std::function<int32_t(int, int)> points(std::map<std::pair<int, int>, int32_t> costs) {
    return [costs = std::move(costs)](int x, int y) {
        auto it = costs.find({x, y});
        return it == costs.end() ? 1000 : it->second;
    };
}

using Visits = std::vector<Visit>;

TEST(DirectionMask, LeavesOutTheStepsBackToACandidate) {
    const MotionVector w{2, 0};
    struct Case {
        std::vector<MotionVector> candidates;
        int mask;
    };
    const Case cases[] = {
        {{{0, 0}}, 0xFF & ~1},  // the winner lies 2 to its right: no step left
        {{{4, 0}}, 0xFF & ~2},  // 2 to its left
        {{{2, -2}}, 0xFF & ~4}, // 2 below it
        {{{2, 2}}, 0xFF & ~8},  // 2 above it
        {{w, {3, 0}, {0, 2}, {2, 4}, {6, 0}}, 0xFF},
        {{w, {0, 0}, {2, 2}, {0, 0}}, 0xF6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(direction_mask(w, c.candidates.data(), int(c.candidates.size())), c.mask) << c.candidates.size();
}

TEST_F(Patterns, NoDirectionsEvaluateNothing) {
    start(0, 0, flat);
    pattern_diamond(0, 0, &c_, 0, recording_check);
    pattern_square(0, 0, &c_, 0, recording_check);
    EXPECT_TRUE(visits().empty());
}

TEST_F(Patterns, DiamondFollowsEachImprovementAndItsCrossNeighbours) {
    start(0, 0, flat);
    pattern_diamond(0, 0, &c_, 15, recording_check);
    EXPECT_EQ(visits(), (Visits{{-2, 0, 1}, {2, 0, 2}, {0, -2, 4}, {0, 2, 8}}));

    start(0, 0, bowl(4, 2));
    pattern_diamond(0, 0, &c_, 15, recording_check);
    // (2, 0) wins; across it (2, 2) improves, so right and down go on.
    EXPECT_EQ(visits(), (Visits{{-2, 0, 1}, {2, 0, 2}, {0, -2, 4}, {0, 2, 8}, {2, 2, 8}, {2, -2, 4},
                                {4, 2, 2}, {2, 4, 8}, {4, 4, 8}, {4, 0, 4}, {6, 2, 2}}));
    EXPECT_EQ(best().x, 4);
    EXPECT_EQ(best().y, 2);
    EXPECT_EQ(c_.best_cost[0], 0);
}

TEST_F(Patterns, DiamondStaysInsideTheWindowThroughTheCheck) {
    start(0, 0, bowl(40, 0), 6);
    pattern_diamond(0, 0, &c_, 15, recording_check);
    EXPECT_EQ(best().x, 6);
    EXPECT_EQ(best().y, 0);
}

TEST_F(Patterns, DiamondDiagonalProbesTheDiagonalsBeforeStopping) {
    start(0, 0, flat);
    pattern_diamond_diagonal(0, 0, &c_, 15, recording_check);
    EXPECT_EQ(visits(), (Visits{{-2, 0, 1}, {2, 0, 2}, {0, -2, 4}, {0, 2, 8},
                                {-2, -2, 5}, {-2, 2, 9}, {2, -2, 6}, {2, 2, 10}}));

    // Only the diagonal (2, 2) improves: from there its two directions, then
    // the diagonals that go with them.
    start(0, 0, points({{{0, 0}, 10}, {{2, 2}, 0}}));
    pattern_diamond_diagonal(0, 0, &c_, 15, recording_check);
    EXPECT_EQ(visits(), (Visits{{-2, 0, 1}, {2, 0, 2}, {0, -2, 4}, {0, 2, 8}, {-2, -2, 5}, {-2, 2, 9},
                                {2, -2, 6}, {2, 2, 10}, {4, 2, 2}, {2, 4, 8}, {4, 0, 6}, {4, 4, 10},
                                {0, 4, 9}}));
}

TEST_F(Patterns, DiamondDiagonalFollowsItsCrossNeighbours) {
    // (-2, 0) improves, then across it (-2, -2): left and up go on from there.
    start(0, 0, points({{{0, 0}, 30}, {{-2, 0}, 20}, {{-2, -2}, 10}}));
    pattern_diamond_diagonal(0, 0, &c_, 15, recording_check);
    EXPECT_EQ(visits(), (Visits{{-2, 0, 1}, {2, 0, 2}, {0, -2, 4}, {0, 2, 8}, {-2, 2, 8}, {-2, -2, 4},
                                {-4, -2, 1}, {-2, -4, 4}, {-4, 0, 9}, {-4, -4, 5}, {0, -4, 6}}));
    EXPECT_EQ(best().x, -2);
    EXPECT_EQ(best().y, -2);
}

TEST_F(Patterns, DiamondDiagonalPicksTheDiagonalsByTheNeighboursTried) {
    // Directions 0xF1 try only the left neighbour: the two left diagonals follow.
    start(0, 0, flat);
    pattern_diamond_diagonal(0, 0, &c_, 0xF1, recording_check);
    EXPECT_EQ(visits(), (Visits{{-2, 0, 1}, {-2, -2, 5}, {-2, 2, 9}}));
    start(0, 0, flat);
    pattern_diamond_diagonal(0, 0, &c_, 4, recording_check);
    EXPECT_EQ(visits(), (Visits{{0, -2, 4}, {2, -2, 6}, {-2, -2, 5}}));
}

TEST_F(Patterns, SquareTestsOnlyTheNewCentresUntestedNeighbours) {
    start(0, 0, bowl(2, -2));
    pattern_square(0, 0, &c_, 0xFF, recording_check);
    EXPECT_EQ(visits(), (Visits{{-2, 0, 0x51}, {2, 0, 0xA2}, {0, -2, 0x34}, {0, 2, 0xC8}, {-2, -2, 0x75},
                                {2, -2, 0xB6}, {-2, 2, 0xD9}, {2, 2, 0xEA},
                                // from (2, -2) with 0xB6
                                {4, -2, 0xA2}, {2, -4, 0x34}, {0, -4, 0x75}, {4, -4, 0xB6}, {4, 0, 0xEA}}));
    EXPECT_EQ(best().x, 2);
    EXPECT_EQ(best().y, -2);
}

TEST_F(Patterns, RingVisitsTheEightNeighboursClockwiseFromAbove) {
    start(5, 5, bowl(6, 6));
    pattern_ring(5, 5, &c_, recording_check, 7);
    EXPECT_EQ(visits(), (Visits{{5, 4, 7}, {6, 4, 7}, {6, 5, 7}, {6, 6, 7}, {5, 6, 7}, {4, 6, 7}, {4, 5, 7},
                                {4, 4, 7}}));
    EXPECT_EQ(best().x, 6);
    EXPECT_EQ(best().y, 6);
}

// pattern_qpel_two_best from the half-sample best (0, 0) (quarter (0, 0)),
// whose cost 100 and pattern are the context's at entry.
class QpelTwoBest : public Patterns {
protected:
    void run(std::map<std::pair<int, int>, int32_t> costs, int window = 64) {
        costs[{0, 0}] = 100;
        start(0, 0, points(std::move(costs)), window);
        c_.best_cbp = kEntryCbp;
        pattern_qpel_two_best(&c_, recording_check, 3);
    }
    static constexpr int32_t kEntryCbp = 0x2A;
    static Visits ring() {
        return {{-2, 0, 3}, {2, 0, 3}, {0, -2, 3}, {0, 2, 3}, {-2, -2, 3}, {2, -2, 3}, {-2, 2, 3}, {2, 2, 3}};
    }
    static Visits then(Visits a, const Visits &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    void expect_result(int x, int y, int32_t cost, int32_t cbp) {
        EXPECT_EQ(c_.best_qpel_vector[0].x, x);
        EXPECT_EQ(c_.best_qpel_vector[0].y, y);
        EXPECT_EQ(c_.best_cost[0], cost);
        EXPECT_EQ(c_.best_cbp, cbp);
        EXPECT_EQ(c_.search_in_quarter, 1);
    }
};

TEST_F(QpelTwoBest, BestAndSecondThenTheCornerBetweenThem) {
    run({{{-2, 0}, 150}, {{2, 0}, 90}, {{0, -2}, 120}, {{0, 2}, 95}, {{-2, -2}, 200}, {{2, -2}, 130},
         {{-2, 2}, 160}, {{2, 2}, 85},
         // (2, 2) best, (2, 0) second: the untested neighbours of (2, 2).
         {{4, 2}, 88}, {{2, 4}, 95}, {{4, 0}, 87}, {{0, 4}, 200}, {{4, 4}, 300},
         // partner (4, 0): the quarter positions toward it, then the corner.
         {{2, 1}, 80}, {{3, 2}, 82}, {{3, 1}, 70}});
    EXPECT_EQ(visits(), then(ring(), {{4, 2, 3}, {2, 4, 3}, {4, 0, 3}, {0, 4, 3}, {4, 4, 3},
                                      {2, 1, 3}, {3, 2, 3}, {3, 1, 3}}));
    expect_result(3, 1, 70, cbp_of(3, 1));
    EXPECT_EQ(c_.best_vector[0].x, 1); // the half-sample best, halved
    EXPECT_EQ(c_.best_vector[0].y, 1);
}

TEST_F(QpelTwoBest, KeepsThePatternOfTheCandidateItKeeps) {
    // As above, but the corner (3, 1) does not win: (2, 1) is kept, although
    // the last probe the check took was (3, 2) as second best.
    run({{{2, 0}, 90}, {{0, 2}, 95}, {{2, 2}, 85}, {{4, 0}, 87}, {{2, 1}, 80}, {{3, 2}, 82}, {{3, 1}, 90}});
    expect_result(2, 1, 80, cbp_of(2, 1));
}

TEST_F(QpelTwoBest, CentreStaysBestWithItsOwnPattern) {
    // The centre stays best: no continuation, and with the second best
    // (0, 2) adjacent no probe of a second ring; then toward (0, 2).
    run({{{0, 2}, 110}, {{2, 2}, 120}, {{0, 1}, 105}});
    EXPECT_EQ(visits(), then(ring(), {{0, 1, 3}, {-1, 0, 3}, {1, 0, 3}}));
    expect_result(0, 0, 100, kEntryCbp);
}

TEST_F(QpelTwoBest, FarSecondBestProbesTheWholeRingAroundTheBest) {
    run({{{-2, 0}, 50}, {{2, 0}, 60}, {{-4, 0}, 55}, {{-3, 0}, 45}});
    EXPECT_EQ(visits(), then(ring(), {// the eight around (-2, 0), the centre included
                                      {-4, 0, 3}, {0, 0, 3}, {-2, -2, 3}, {-2, 2, 3}, {-4, -2, 3}, {0, -2, 3},
                                      {-4, 2, 3}, {0, 2, 3},
                                      // toward the partner (-4, 0)
                                      {-3, 0, 3}, {-2, -1, 3}, {-2, 1, 3}}));
    expect_result(-3, 0, 45, cbp_of(-3, 0));
}

TEST_F(QpelTwoBest, NoCandidateInTheWindowKeepsTheCentre) {
    // Every neighbour lies outside: no second best is ever found.
    run({{{2, 0}, 10}}, 0);
    expect_result(0, 0, 100, kEntryCbp);
    EXPECT_EQ(c_.best_vector[0].x, 0);
    EXPECT_EQ(c_.best_vector[0].y, 0);
}

} // namespace
} // namespace qelt
