#pragma once

#include <cstddef>

// Counts calls to the global operator new, so a benchmark can show that a
// hot path allocates nothing.
namespace kivobench {

std::size_t allocationCount();
// Calls to malloc, calloc and realloc: Qt containers allocate with these,
// not with operator new.
std::size_t mallocCount();

} // namespace kivobench
