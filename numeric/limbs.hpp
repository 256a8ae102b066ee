#pragma once
// Fixed-width integers in two's complement limbs: exact arithmetic in the
// ring Z / 2^(64 L) on GMP's low-level layer, for sums whose bound is known
// in advance (a caller that keeps every value within its signed range gets
// exact integers). Inline: the numbers are a few limbs long, where a call
// costs as much as the additions.

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace brelox {

using Limb = mp_limb_t;
static_assert(GMP_NUMB_BITS == 64, "the limb arithmetic assumes 64-bit limbs without nails");

// Multiplier of a child's number: sign and magnitude (limbs, no high zero
// limb), reduced modulo 2^(64 L).
struct Factor {
  int sign = 0;
  std::vector<Limb> magnitude;
};

inline Factor factorOf(const mpz_class& value, std::size_t limbs) {
  Factor f;
  f.sign = sgn(value);
  if (f.sign == 0) return f;
  const mpz_class m = abs(value);
  const std::size_t n = std::min(mpz_size(m.get_mpz_t()), limbs);
  f.magnitude.assign(mpz_limbs_read(m.get_mpz_t()), mpz_limbs_read(m.get_mpz_t()) + n);
  while (!f.magnitude.empty() && f.magnitude.back() == 0) f.magnitude.pop_back();
  if (f.magnitude.empty()) f.sign = 0;  // a multiple of 2^(64 L): worth 0 in the ring
  return f;
}

// dst += src over L limbs, carry out dropped (the ring Z / 2^(64 L)).
// Inline: the numbers of a sweep are a few limbs long, where a library
// call costs as much as the additions.
inline void addInto(Limb* dst, const Limb* src, std::size_t L) {
  unsigned __int128 carry = 0;
  for (std::size_t i = 0; i < L; ++i) {
    carry += static_cast<unsigned __int128>(dst[i]) + src[i];
    dst[i] = static_cast<Limb>(carry);
    carry >>= 64;
  }
}

// dst += src * f in Z / 2^(64 L).
inline void addTimes(Limb* dst, const Limb* src, std::size_t L, const Factor& f, std::vector<Limb>& scratch) {
  const std::size_t m = f.magnitude.size();
  if (m == 1 && f.magnitude[0] == 1) {
    if (f.sign > 0) addInto(dst, src, L);
    else mpn_sub_n(dst, dst, src, static_cast<mp_size_t>(L));
  } else if (m == 1) {
    if (f.sign > 0) mpn_addmul_1(dst, src, static_cast<mp_size_t>(L), f.magnitude[0]);
    else mpn_submul_1(dst, src, static_cast<mp_size_t>(L), f.magnitude[0]);
  } else {
    scratch.resize(L + m);
    mpn_mul(scratch.data(), src, static_cast<mp_size_t>(L), f.magnitude.data(), static_cast<mp_size_t>(m));
    if (f.sign > 0) addInto(dst, scratch.data(), L);
    else mpn_sub_n(dst, dst, scratch.data(), static_cast<mp_size_t>(L));
  }
}

// dst = src * f in Z / 2^(64 L).
inline void multiplyInto(Limb* dst, const Limb* src, std::size_t L, const Factor& f, std::vector<Limb>& scratch) {
  const std::size_t m = f.magnitude.size();
  if (m == 1 && f.magnitude[0] == 1) {
    std::copy(src, src + L, dst);
  } else if (m == 1) {
    mpn_mul_1(dst, src, static_cast<mp_size_t>(L), f.magnitude[0]);
  } else {
    scratch.resize(L + m);
    mpn_mul(scratch.data(), src, static_cast<mp_size_t>(L), f.magnitude.data(), static_cast<mp_size_t>(m));
    std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(L), dst);
  }
  if (f.sign < 0) mpn_neg(dst, dst, static_cast<mp_size_t>(L));
}

inline mpz_class fromTwosComplement(const Limb* limbs, std::size_t L) {
  mpz_class z;
  mpz_import(z.get_mpz_t(), L, -1, sizeof(Limb), 0, 0, limbs);
  if (L > 0 && (limbs[L - 1] >> 63) != 0) {
    mpz_class wrap;
    mpz_ui_pow_ui(wrap.get_mpz_t(), 2, 64 * L);
    z -= wrap;
  }
  return z;
}

inline double log2Abs(const mpz_class& v) {
  if (v == 0) return -1e300;
  long e = 0;
  const double d = mpz_get_d_2exp(&e, v.get_mpz_t());
  return static_cast<double>(e) + std::log2(std::fabs(d));
}

// How a state's numbers are laid out at one step, and how a child's are
// added to its target's.

}  // namespace brelox
