// Whether GLOBAL_OP_INIT has completed in this process.
#pragma once

namespace qelt {

// True once the dispatch slots and tables are filled.
bool library_initialised();
void mark_library_initialised();

} // namespace qelt
