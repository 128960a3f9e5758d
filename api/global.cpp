/*
 * Serves the process-wide operations of the C entry point. codec_global checks the operation
 * number, the pointer and the version word, and only then casts the pointer to the record type of
 * that operation. INIT builds the shared tables, fills the dispatch slots for a processor feature
 * word and then sets the initialised mark. CONVERT refuses to run until that mark is set, while
 * INFO reads no such state and can be called first.
 */
#include "api/global.h"

#include "api/init_tables.h"
#include "api/slot_table.h"
#include "core/cpu.h"
#include "core/dispatch.h"
#include "core/init_state.h"
#include "picture/colour.h"
#include "qelt.h"

namespace qelt {

namespace {

const char kBuildString[] = "qelt-1.1.3";

int global_init(GlobalInitParams *params) {
    uint32_t word = params->cpu_features;
    // Without CPUFLAG_FORCE the caller's whole word is dropped in favour of the probed one; with
    // it, the word goes on to the slots as given, force bit included.
    if (!(word & CPUFLAG_FORCE)) word = probe_cpu_features();
    for (auto build : kTableBuilders) build();
    fill_dispatch_slots(slot_table(), word);
    // Set last because global_convert tests this mark: set earlier, a first INIT could admit a
    // conversion while tables or slots were still unfilled.
    mark_library_initialised();
    return 0;
}

int global_info(GlobalInfoParams *params) {
    params->library_version = API_VERSION;
    params->build_string = kBuildString;
    // Probed afresh, so this reports what the machine offers even when INIT was given a forced
    // word.
    params->cpu_features = probe_cpu_features();
    params->reserved = 0;
    return 0;
}

int global_convert(GlobalConvertParams *params) {
    if (!library_initialised()) return RESULT_FAIL;
    // The flip bit is masked out first, so YV12 passes with or without it; another format, or
    // another extra bit, is refused.
    if ((params->source.format & ~PIXFMT_VFLIP) != PIXFMT_YV12) return RESULT_BAD_FORMAT;
    int result = convert_yv12(*params);
    // MMX registers overlay the x87 stack, so the state is cleared before returning to a caller
    // that may use floating point. The result is held in a local because the clearing must follow
    // the conversion.
    clear_mmx_state();
    return result;
}

} // namespace

// For example 0x00010203 gives byte 2 = 1 and passes, while 0x00020000 gives 2 and fails; the top
// byte and the low 16 bits play no part.
bool version_accepted(int32_t version) { return ((static_cast<uint32_t>(version) >> 16) & 0xFF) == 1; }

} // namespace qelt

extern "C" int codec_global(void *, int operation, void *param1, void *) {
    using namespace qelt;
    if (operation < GLOBAL_OP_INIT || operation > GLOBAL_OP_CONVERT) return RESULT_FAIL;
    if (!param1) return RESULT_FAIL;
    // Reads the version before the record's type is settled, so every record passed here has to
    // begin with its 32-bit version word. The null test must stay ahead of this read.
    if (!version_accepted(*static_cast<const int32_t *>(param1))) return RESULT_BAD_VERSION;
    switch (operation) {
    case GLOBAL_OP_INIT: return global_init(static_cast<GlobalInitParams *>(param1));
    case GLOBAL_OP_INFO: return global_info(static_cast<GlobalInfoParams *>(param1));
    // The range check above leaves CONVERT to the default; an operation added inside the range
    // needs a case of its own or it would be taken for a conversion.
    default: return global_convert(static_cast<GlobalConvertParams *>(param1));
    }
}
