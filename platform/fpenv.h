// The floating-point environment the arithmetic of the effect assumes.
#pragma once

// Masks every floating-point exception, selects round-to-nearest-even and, on
// x86, sets the x87 precision control to a 64-bit significand. Called first
// thing in main; nothing changes the environment afterwards.
void reset_floating_point_environment();
