// 32-bit two's-complement integer whose sums, differences, products and
// left shifts wrap around; right shifts are arithmetic.
#pragma once

#include <cstdint>

namespace qelt {

class Wrap32 {
public:
    constexpr Wrap32(int32_t value = 0) : bits_(uint32_t(value)) {}

    constexpr int32_t value() const { return int32_t(bits_); }
    // Keeps the low half without saturating, so 40000 comes out as -25536.
    constexpr int16_t low16() const { return int16_t(bits_); }

    // Works on the unsigned words, where overflow is defined to wrap; the same sum on int32_t
    // would be undefined.
    friend constexpr Wrap32 operator+(Wrap32 a, Wrap32 b) { return bits(a.bits_ + b.bits_); }
    friend constexpr Wrap32 operator-(Wrap32 a, Wrap32 b) { return bits(a.bits_ - b.bits_); }
    friend constexpr Wrap32 operator*(Wrap32 a, Wrap32 b) { return bits(a.bits_ * b.bits_); }
    constexpr Wrap32 operator<<(int n) const { return bits(bits_ << n); }
    // Shifts the signed value so that the sign is copied in: -5 >> 1 gives -3, not a large
    // positive number.
    constexpr Wrap32 operator>>(int n) const { return Wrap32(value() >> n); }
    constexpr bool operator==(const Wrap32 &) const = default;

private:
    static constexpr Wrap32 bits(uint32_t b) {
        Wrap32 w;
        w.bits_ = b;
        return w;
    }
    uint32_t bits_;
};

} // namespace qelt
