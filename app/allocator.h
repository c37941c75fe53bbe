#pragma once
// The C library's allocator, set for a program that frees buffers of megabytes on many threads.
// glibc's malloc gives each thread that allocates an arena of its own (up to eight per CPU), and
// once a large block has been freed it serves blocks of up to 32 MB from those arenas instead of
// mapping them; memory freed into an arena stays resident. Left alone, every export left tens of
// megabytes in each of the arenas its threads had used, and the resident size that Settings shows
// grew export after export.
//
// - configure_allocator(): once, in setup_app, before any job thread: at most ALLOCATOR_ARENAS
//   arenas for the whole process, so freed memory gathers in a few places that can be trimmed.
// - return_free_memory(): when a job ends: every arena gives its free pages back to the system.
//   Other threads may allocate meanwhile; each arena is locked only while it is trimmed.
// Buffers worth keeping from one picture to the next are kept by the scratch pool
// (core/image/scratch.h), inside the memory budget, not by the allocator.
namespace lumeto {

inline constexpr int ALLOCATOR_ARENAS = 2;

void configure_allocator();
void return_free_memory();

}  // namespace lumeto
