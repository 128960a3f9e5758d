// The dispatch slots whose SIMD variants the tests compare with the plain
// form (or with a model of the plain result), named by the comparison
// tables themselves. Every slot with SIMD variants needs a place in one:
// the CTest compared_slots gathers the names of every test program and
// fails on a slot that none names.
//
//   const bool kCompared = test::compare_rows(kKernels, &Kernel::name);
//   const bool kCompared = test::compare_slots({"calc_cbp"});
#pragma once

#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace qelt::test {

// Each returns true, for a namespace-scope constant that runs it at start-up.
bool compare_slots(std::initializer_list<const char *> names);
bool compare_slot_at(const void *slot);

// A table's rows, by a member holding the slot's name or pointing at the slot.
template <class Row, std::size_t N, class Member> bool compare_rows(const Row (&rows)[N], Member Row::*member) {
    for (const Row &row : rows) {
        if constexpr (std::is_convertible_v<Member, const char *>)
            compare_slots({row.*member});
        else
            compare_slot_at(row.*member);
    }
    return true;
}

} // namespace qelt::test
