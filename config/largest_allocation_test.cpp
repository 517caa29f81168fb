// Counts the largest single allocation of the test program, so that a test
// can tell that bad input was refused before anything was allocated for it.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

std::atomic<size_t> g_largestAllocation{0};

void* operator new(std::size_t n) {
    size_t seen = g_largestAllocation.load();
    while (n > seen && !g_largestAllocation.compare_exchange_weak(seen, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
