#pragma once
// The compiler's generic vectors, kept to 16 bytes (SSE2 on a plain x86-64
// build, NEON on ARM): wider ones are split into scalar code where the
// processor lacks them. Loads and stores go through memcpy, so any alignment
// will do.
#include <cstring>

namespace rx {

typedef float F2 __attribute__((vector_size(8)));
typedef float F4 __attribute__((vector_size(16)));
typedef double D2 __attribute__((vector_size(16)));

template <typename V, typename T>
inline V Load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
inline void Store(T* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace rx
