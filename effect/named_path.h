// One of the interchangeable implementations of an effect routine, with the
// name that test and benchmark output give it.
#pragma once

#include <ostream>

template <typename Function>
struct NamedPath {
  const char* name;
  Function run;
};

// Lets test and benchmark output name a path instead of dumping its bytes.
template <typename Function>
std::ostream& operator<<(std::ostream& out, const NamedPath<Function>& path) {
  return out << path.name;
}
