// offset-margins: how near 160 sin(T / 2) comes to a half-integer, where
// ANGLESHIFT's rounding would turn, over every distinct T the 32-bit clock gives
// (83.7 million of them). The sine's last bit differs between C libraries; the
// offsets are the same on every build as long as this margin dwarfs any
// library's error. Exits 1 if it is below 1e-9.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "animation.h"
#include "extended.h"

namespace {

struct Closest {
  double margin = 1;
  float T = 0;
  std::uint64_t count = 0;
};

void visit(float T, Closest& closest) {
  const DoubleDouble x = two_product(160.0, std::sin(static_cast<double>(T) * 0.5));
  const double margin = std::fabs((x.head - (std::floor(x.head) + 0.5)) + x.tail);
  if (margin < closest.margin) {
    closest.margin = margin;
    closest.T = T;
  }
  ++closest.count;
}

float from_bits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
std::uint32_t to_bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

int main() {
  // Below 16,384 s every reading has a T of its own; from there on T's step
  // exceeds a millisecond, so every single up to the last T is some reading's.
  constexpr std::uint32_t fine_readings = 16384000;
  const std::uint32_t first_coarse = to_bits(16384.0f);
  const std::uint32_t last = to_bits(offsets_at(4294967295u).T);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Closest> results(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint32_t c = t; c < fine_readings; c += threads) visit(offsets_at(c).T, results[t]);
      for (std::uint32_t bits = first_coarse + t; bits <= last; bits += threads)
        visit(from_bits(bits), results[t]);
    });
  }
  Closest closest;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    closest.count += results[t].count;
    if (results[t].margin < closest.margin) {
      closest.margin = results[t].margin;
      closest.T = results[t].T;
    }
  }
  std::printf("%llu distinct T: 160 sin(T / 2) comes within %.3g of a half-integer, at T = %.9g\n",
              static_cast<unsigned long long>(closest.count), closest.margin,
              static_cast<double>(closest.T));
  return closest.margin > 1e-9 ? 0 : 1;
}
