#include "tunnel.h"

#include <cmath>

#include "extended.h"

namespace {
constexpr int CENTRE_X = 160;
constexpr int CENTRE_Y = 120;
constexpr double ANGLE_UNITS_PER_HALF_TURN = 256;
// Slightly more than pi, so a half turn comes to 255.99997 units, not 256: that is
// why the exact upper directions floor to 63, 127, 191 and 255.
constexpr double HALF_TURN = 3.141593;
}  // namespace

void PRECALCLUTS(std::int32_t (&TANGLE)[320][240], std::int32_t (&TDEPTH)[320][240],
                 std::int32_t DEPTHSCALE) {
  fill_table_columns(TANGLE, TDEPTH, DEPTHSCALE, 0, SCREEN_WIDTH);
}

void fill_table_columns(std::int32_t (&TANGLE)[320][240], std::int32_t (&TDEPTH)[320][240],
                        std::int32_t DEPTHSCALE, int first_x, int end_x) {
  // Formed as a shift; done unsigned so that a negative scale cannot misbehave.
  const auto numerator =
      static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(DEPTHSCALE) << 8));
  for (int x = first_x; x < end_x; ++x) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      // Integer differences give +0 on the centre row, so its right half is +pi.
      const double a =
          std::atan2(static_cast<double>(CENTRE_Y - y), static_cast<double>(CENTRE_X - x));
      // Kept to 64 bits and then stored as a double, or rounded to double at once:
      // the two differ by an ulp at most, and no q on this screen but the exact
      // zeros comes within 1e-6 of an integer, so the floor is the same (and the
      // same whichever C library's last bit atan2 has).
      const double q = a * ANGLE_UNITS_PER_HALF_TURN / HALF_TURN;
      TANGLE[x][y] = static_cast<std::int32_t>(std::floor(q));

      const int n = (x - CENTRE_X) * (x - CENTRE_X) + (y - CENTRE_Y) * (y - CENTRE_Y);
      const auto d = static_cast<float>(std::sqrt(static_cast<double>(n)));
      // At the centre d is 0 and the quotient +infinity, which converts to INT32_MIN.
      TDEPTH[x][y] = nearest_int32_of_extended_quotient(numerator, d);
    }
  }
}
