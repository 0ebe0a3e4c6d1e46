#pragma once
// The port core's in-memory binding for tests: what it allocates is counted (and an
// allocation can be made to fail), locks and semaphores are host ones, timers expire on one
// real timer thread, as DPCs do on the machine's DPC thread.

#include <cstddef>
#include <cstdint>

namespace portcore_test {

// Blocks handed out by CoreAllocate and not freed yet.
std::size_t LiveCoreBlocks();
// Makes the allocation `n` allocations from now (1 = the next) fail; 0 switches it off.
void FailCoreAllocationAfter(std::uint64_t n);
// Allocations made so far.
std::uint64_t CoreAllocationCount();

} // namespace portcore_test
