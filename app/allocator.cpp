/*
 * Limits glibc's arenas and trims their free memory on request.
 */
#include "app/allocator.h"

#include <malloc.h>

namespace lumeto {

void configure_allocator() { mallopt(M_ARENA_MAX, ALLOCATOR_ARENAS); }

void return_free_memory() { malloc_trim(0); }

}  // namespace lumeto
