// A process-wide object made on first use and never destroyed. It lives in
// static storage, not on the heap: the library's unload may still use it,
// and unloading the library leaves no heap block behind that nothing points to.
#pragma once
#include <new>

// One object per (T, Tag).
template <class T, class Tag = T>
T& qz_immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T();
  return *object;
}
