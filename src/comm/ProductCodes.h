#pragma once
// How the service knows this product: the software code that enrolment,
// version and update requests carry, and the hardware version sent with it.
// The terminal and the updater send the same texts.

namespace kova {

inline constexpr const char* kSoftCode = "TesvanoVideoPC";
inline constexpr const char* kHardVersion = "1.0.0.0";

}  // namespace kova
