// The search patterns. Each drives a candidate check and learns of
// improvements only through improved_direction, best_vector[0] (or
// best_qpel_vector[0]) and best_cost[0] of the search.
#include <cstdlib>

#include "encoder/motion/search.h"

namespace qelt {

namespace {

// The eight neighbours at one step, in probing order: the direction bit,
// the offset and the neighbours of that neighbour not yet tested from here.
struct Neighbour {
    int bit, dx, dy, untested;
};
constexpr Neighbour kSquare[8] = {
    {0x01, -2, 0, 0x51},  {0x02, 2, 0, 0xA2},  {0x04, 0, -2, 0x34}, {0x08, 0, 2, 0xC8},
    {0x10, -2, -2, 0x75}, {0x20, 2, -2, 0xB6}, {0x40, -2, 2, 0xD9}, {0x80, 2, 2, 0xEA},
};

// The four neighbours of the diamond whose bits are set in directions.
void check_diamond(int x, int y, Search *search, int directions, CandidateCheck check) {
    for (int i = 0; i < 4; ++i)
        if (directions & kSquare[i].bit) check(x + kSquare[i].dx, y + kSquare[i].dy, search, kSquare[i].bit);
}

// After an improvement in direction d, the two neighbours across it.
void check_across(int x, int y, Search *search, int d, CandidateCheck check) {
    if (d == SEARCH_DIR_LEFT || d == SEARCH_DIR_RIGHT) {
        check(x, y + 2, search, SEARCH_DIR_DOWN);
        check(x, y - 2, search, SEARCH_DIR_UP);
    } else {
        check(x + 2, y, search, SEARCH_DIR_RIGHT);
        check(x - 2, y, search, SEARCH_DIR_LEFT);
    }
}

void move_to_best(int &x, int &y, const Search *search) {
    x = search->best_vector[0].x;
    y = search->best_vector[0].y;
}

} // namespace

int direction_mask(MotionVector winner, const MotionVector *candidates, int count) {
    int mask = 0xFF;
    for (int i = 0; i < count; ++i) {
        const MotionVector &v = candidates[i];
        if (winner.x == v.x && winner.y == v.y + 2) mask &= ~SEARCH_DIR_UP;
        if (winner.x == v.x && winner.y == v.y - 2) mask &= ~SEARCH_DIR_DOWN;
        if (winner.y == v.y && winner.x == v.x + 2) mask &= ~SEARCH_DIR_LEFT;
        if (winner.y == v.y && winner.x == v.x - 2) mask &= ~SEARCH_DIR_RIGHT;
    }
    return mask;
}

void pattern_diamond(int x, int y, Search *search, int directions, CandidateCheck check) {
    for (;;) {
        search->improved_direction = 0;
        check_diamond(x, y, search, directions, check);
        const int d = search->improved_direction;
        if (d == 0) return;
        move_to_best(x, y, search);
        check_across(x, y, search, d, check);
        directions = d | search->improved_direction;
        move_to_best(x, y, search);
    }
}

void pattern_diamond_diagonal(int x, int y, Search *search, int directions, CandidateCheck check) {
    // Codes of the diagonals: their two direction bits.
    constexpr int UL = 5, DL = 9, UR = 6, DR = 10;
    struct Diagonals {
        int count, codes[4];
    };
    const auto diagonals_after = [](int tried) -> Diagonals {
        switch (tried) {
        case 1: return {2, {UL, DL}};
        case 2: return {2, {UR, DR}};
        case 4: return {2, {UR, UL}};
        case 8: return {2, {DR, DL}};
        case UL: return {3, {DL, UL, UR}};
        case UR: return {3, {UL, UR, DR}};
        case DL: return {3, {UL, DL, DR}};
        case DR: return {3, {UR, DR, DL}};
        default: return {4, {UL, DL, UR, DR}};
        }
    };
    for (;;) {
        search->improved_direction = 0;
        check_diamond(x, y, search, directions, check);
        const int d = search->improved_direction;
        if (d != 0) {
            search->improved_direction = 0;
            move_to_best(x, y, search);
            check_across(x, y, search, d, check);
            directions = d + search->improved_direction;
            move_to_best(x, y, search);
            continue;
        }
        // The neighbours tried are the four low bits.
        const Diagonals probe = diagonals_after(directions & 15);
        for (int i = 0; i < probe.count; ++i) {
            const int code = probe.codes[i];
            check(x + (code & 1 ? -2 : 2), y + (code & 4 ? -2 : 2), search, code);
        }
        if (search->improved_direction == 0) return;
        directions = search->improved_direction;
        search->improved_direction = 0;
        move_to_best(x, y, search);
    }
}

void pattern_square(int x, int y, Search *search, int directions, CandidateCheck check) {
    while (directions != 0) {
        search->improved_direction = 0;
        for (const Neighbour &n : kSquare)
            if (directions & n.bit) check(x + n.dx, y + n.dy, search, n.untested);
        directions = search->improved_direction;
        move_to_best(x, y, search);
    }
}

void pattern_ring(int x, int y, Search *search, CandidateCheck check, int direction) {
    check(x, y - 1, search, direction);
    check(x + 1, y - 1, search, direction);
    check(x + 1, y, search, direction);
    check(x + 1, y + 1, search, direction);
    check(x, y + 1, search, direction);
    check(x - 1, y + 1, search, direction);
    check(x - 1, y, search, direction);
    check(x - 1, y - 1, search, direction);
}

namespace {

struct Tracked {
    MotionVector v;
    int32_t cost;
    int32_t cbp;
};

// A best and a second best of quarter-sample probes.
struct TwoBest {
    Tracked best, second;
    Search *search;
    CandidateCheck check;
    int direction;

    // Probes (x, y) against the second best, so that the check reports its
    // cost exactly when it beats it; true when it became the best.
    bool probe(int x, int y) {
        search->best_cost[0] = second.cost;
        check(x, y, search, direction);
        const int32_t cost = search->best_cost[0];
        if (cost >= second.cost) return false;
        const Tracked p{{x, y}, cost, search->best_cbp};
        if (cost < best.cost) {
            second = best;
            best = p;
            return true;
        }
        second = p;
        return false;
    }

    // Starts afresh from b with no second best.
    void restart(const Tracked &b) {
        best = b;
        second = {b.v, SEARCH_NO_COST, b.cbp};
    }
};

} // namespace

void pattern_qpel_two_best(Search *search, CandidateCheck check, int direction) {
    const MotionVector centre{2 * search->best_vector[0].x, 2 * search->best_vector[0].y};
    TwoBest t{{}, {}, search, check, direction};
    t.restart({centre, search->best_cost[0], search->best_cbp});
    search->best_qpel_vector[0] = centre;
    search->search_in_quarter = 1;

    // The half-sample ring around the centre; the neighbour that became the
    // best leaves the mask of its own untested neighbours.
    int mask = 0;
    for (const Neighbour &n : kSquare)
        if (t.probe(centre.x + n.dx, centre.y + n.dy)) mask = n.untested;

    // The partner S of the best, tracked through the search alone.
    const MotionVector b = t.best.v;
    search->best_qpel_vector[0] = t.second.v;
    if (std::abs(b.x - t.second.v.x) > 2 || std::abs(b.y - t.second.v.y) > 2) {
        search->best_cost[0] = SEARCH_NO_COST;
        for (const Neighbour &n : kSquare) check(b.x + n.dx, b.y + n.dy, search, direction);
    } else {
        search->best_cost[0] = t.second.cost;
        for (const Neighbour &n : kSquare)
            if (mask & n.bit) check(b.x + n.dx, b.y + n.dy, search, direction);
    }
    const MotionVector s = search->best_qpel_vector[0];

    // Quarter-sample positions between the best and its partner.
    const int32_t g = t.best.cost;
    search->best_qpel_vector[0] = b;
    search->best_vector[0] = halved(b);
    t.restart(t.best);
    const int mx = (b.x + s.x) >> 1, my = (b.y + s.y) >> 1;
    const bool same_row = s.y == b.y, same_column = !same_row && s.x == b.x;
    if (same_row) {
        t.probe(mx, b.y);
        t.probe(b.x, b.y - 1);
        t.probe(b.x, b.y + 1);
    } else if (same_column) {
        t.probe(b.x, my);
        t.probe(b.x - 1, b.y);
        t.probe(b.x + 1, b.y);
    } else {
        t.probe(b.x, my);
        t.probe(mx, b.y);
    }

    search->best_qpel_vector[0] = t.best.v;
    search->best_cost[0] = t.best.cost;
    search->best_cbp = t.best.cbp;
    if (t.second.cost >= g) return;

    // Two probes beat the centre: the corner between them, against the best.
    const MotionVector best = t.best.v, second = t.second.v;
    if (same_row) {
        if (best.x == second.x) {
            check(mx, b.y - 1, search, direction);
            check(mx, b.y + 1, search, direction);
        } else {
            check(mx, best.x == b.x ? best.y : second.y, search, direction);
        }
    } else if (same_column) {
        if (best.y == second.y) {
            check(b.x - 1, my, search, direction);
            check(b.x + 1, my, search, direction);
        } else {
            check(best.y == b.y ? best.x : second.x, my, search, direction);
        }
    } else {
        check(mx, my, search, direction);
    }
}

} // namespace qelt
