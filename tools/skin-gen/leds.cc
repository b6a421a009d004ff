#include "leds.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"

namespace vellora::skin {
namespace {

constexpr int kSamples = 4;

// The lens colour at a brightness: green at full saturation, so that only the brightness
// carries the shading through a recolouring.
Rgba Lens(double value, double alpha) {
  value = std::clamp(value, 0.0, 1.0);
  return {0.0, value, 0.0, alpha};
}

// A neutral grey. Recolouring keeps it grey but doubles its level, so bezels stay dark.
Rgba Grey(double level, double alpha) { return {level, level, level, alpha}; }

}  // namespace

gfx::Surface RoundLed(int size) {
  gfx::Surface led(size, size);
  const double c = size / 2.0;
  const double bezel = c - 0.5;
  const double lens = bezel * 0.80;
  // Bezel: a recessed ring, dark at the top and catching light at the bottom.
  Shade(led, led.bounds(), kSamples, [&](double x, double y) {
    const double d = std::hypot(x - c, y - c);
    if (d > bezel) return Rgba{};
    const double t = (y - (c - bezel)) / (2 * bezel);
    return Grey(0.08 + 0.20 * t, 1.0);
  });
  // Lens: brightest at a spot up and to the left, falling towards the rim, with a faint glow
  // inside the bottom edge where a real lens gathers light.
  const double spot_x = c - 0.25 * lens, spot_y = c - 0.30 * lens;
  Shade(led, led.bounds(), kSamples, [&](double x, double y) {
    const double d = std::hypot(x - c, y - c);
    if (d > lens) return Rgba{};
    const double fall = std::min(1.0, std::hypot(x - spot_x, y - spot_y) / (1.35 * lens));
    const double glow =
        0.18 * SmoothStep(0.55, 1.0, d / lens) * SmoothStep(0.0, 0.8, (y - c) / lens);
    return Lens(1.0 - 0.58 * std::pow(fall, 1.4) + glow, 1.0);
  });
  // Specular spot: white, strongest at its centre.
  const double hx = c, hy = c - 0.48 * lens, rx = 0.58 * lens, ry = 0.34 * lens;
  Shade(led, led.bounds(), kSamples, [&](double x, double y) {
    const double e = std::hypot((x - hx) / rx, (y - hy) / ry);
    if (e >= 1.0) return Rgba{};
    return Grey(1.0, 0.75 * (1.0 - SmoothStep(0.15, 1.0, e)));
  });
  return led;
}

gfx::Surface BarLed(int length, int thickness, bool vertical) {
  gfx::Surface led(vertical ? thickness : length, vertical ? length : thickness);
  // Along the bar is u, across it is v (0 at the lit side).
  const auto uv = [vertical](double x, double y) {
    return vertical ? std::pair{y, x} : std::pair{x, y};
  };
  const gfx::Rect outer{0, 0, length, thickness};
  const double inset = std::max(2.0, thickness * 0.2);
  const gfx::Rect inner{static_cast<int>(inset), static_cast<int>(inset),
                        static_cast<int>(length - 2 * inset),
                        static_cast<int>(thickness - 2 * inset)};
  Shade(led, led.bounds(), kSamples, [&](double x, double y) {
    const auto [u, v] = uv(x, y);
    const double cover = RoundedCoverage(u, v, outer, thickness / 2.0);
    return Grey(0.08 + 0.18 * (v / thickness), cover);
  });
  Shade(led, led.bounds(), kSamples, [&](double x, double y) {
    const auto [u, v] = uv(x, y);
    const double cover = RoundedCoverage(u, v, inner, inner.height / 2.0);
    if (cover <= 0) return Rgba{};
    const double across = (v - inner.y) / inner.height;                     // 0 lit side .. 1
    const double along = std::abs(u - length / 2.0) / (inner.width / 2.0);  // 0 middle .. 1
    return Lens(1.0 - 0.45 * across - 0.2 * std::pow(along, 3), cover);
  });
  // A specular streak along the lit side.
  Shade(led, led.bounds(), kSamples, [&](double x, double y) {
    const auto [u, v] = uv(x, y);
    const double across = (v - inner.y) / inner.height;
    const double along = std::abs(u - length / 2.0) / (inner.width / 2.0);
    if (across < 0 || across > 0.45 || along > 0.9) return Rgba{};
    return Grey(1.0,
                0.6 * (1.0 - SmoothStep(0.1, 0.45, across)) * (1.0 - SmoothStep(0.5, 0.9, along)));
  });
  return led;
}

}  // namespace vellora::skin
