#pragma once

#include <cstddef>

// Counts calls to the global operator new, so a benchmark can show that a
// hot path allocates nothing.
namespace kivobench {

std::size_t allocationCount();

} // namespace kivobench
