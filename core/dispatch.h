// Dispatch slots: one process-wide pointer per kernel, filled by INIT with
// the plain variant and then the SIMD variants of the stages whose
// condition the feature word meets, a later stage replacing an earlier one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>

namespace qelt {

enum class Stage : uint8_t {
    AnySimd,        // any of the low six feature bits
    Mmx,            // CPUFLAG_MMX
    Early3dnow,     // CPUFLAG_3DNOW, before the MMX-extension stage
    Mmxext,         // CPUFLAG_MMXEXT
    Late3dnow,      // CPUFLAG_3DNOW, after the MMX-extension stage
    Ext3dnow,       // CPUFLAG_3DNOWEXT
    Ext3dnowMmxext, // CPUFLAG_3DNOWEXT and CPUFLAG_MMXEXT
    Sse2,           // CPUFLAG_SSE2
};
inline constexpr int kStageCount = 8;

bool stage_enabled(Stage stage, uint32_t features);

// A slot value with its type erased; slot_row keeps the real type.
using Erased = const void *;

template <class T> struct Staged {
    Stage stage;
    T value;
};

struct SlotRow {
    const char *name;
    void *slot;
    void (*store)(void *slot, Erased value);
    Erased (*load)(const void *slot);
    Erased plain;
    Erased by_stage[kStageCount]; // null where the stage stores nothing
};

template <class T> Erased erase(T value) {
    if constexpr (std::is_function_v<std::remove_pointer_t<T>>)
        return reinterpret_cast<Erased>(value);
    else
        return static_cast<Erased>(value);
}

template <class T> T unerase(Erased value) {
    if constexpr (std::is_function_v<std::remove_pointer_t<T>>)
        return reinterpret_cast<T>(const_cast<void *>(value));
    else
        return static_cast<T>(value);
}

template <class T>
SlotRow slot_row(const char *name, T &slot, std::type_identity_t<T> plain,
                 std::initializer_list<Staged<std::type_identity_t<T>>> variants) {
    SlotRow row{name,
                &slot,
                [](void *s, Erased v) { *static_cast<T *>(s) = unerase<T>(v); },
                [](const void *s) { return erase(*static_cast<const T *>(s)); },
                erase(plain),
                {}};
    for (const auto &v : variants) row.by_stage[static_cast<int>(v.stage)] = erase(v.value);
    return row;
}

// Stores into every slot of the table what the stages choose for this
// feature word.
void fill_dispatch_slots(std::span<const SlotRow> table, uint32_t features);

// What a row's slot should hold under a feature word.
Erased slot_choice(const SlotRow &row, uint32_t features);

// Called by the motion searches, when not null, before their macroblock
// loop; every initialisation sets it to null (its row has no variant).
using MotionSearchHookFn = void (*)();
inline MotionSearchHookFn motion_search_hook = nullptr;

} // namespace qelt
