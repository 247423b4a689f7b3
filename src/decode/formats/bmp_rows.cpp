// The BMP row converters: 1 and 4 bits to one palette index per pixel, and
// 24 bits to a grey level per pixel, (red * 30) / 100 + (green * 59) / 100 +
// (blue * 11) / 100 with each quotient truncated on its own.
#include <cstdint>

#include "decode/decode_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SKIMMO_GREY_SSSE3 1
#endif

namespace decode {

namespace {

// x / 100 truncated, for x below 16384: (x * 5243) >> 19.
constexpr uint32_t kDiv100Magic = 5243;
static_assert((16383u * kDiv100Magic) >> 19 == 163 && (9999u * kDiv100Magic) >> 19 == 99);

#ifdef SKIMMO_GREY_SSSE3
// One channel's 16 bytes out of 48 interleaved ones.
__attribute__((target("ssse3"))) inline __m128i pick(__m128i a, __m128i b, __m128i c, __m128i ma,
                                                     __m128i mb, __m128i mc) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb)),
                      _mm_shuffle_epi8(c, mc));
}

// (v * weight) / 100 in 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i term(__m128i v, __m128i weight, __m128i magic) {
  return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(v, weight), magic), 3);
}

// Sixteen pixels at a time: the three channels are picked out of 48 bytes
// by byte shuffles, weighted and divided in 16-bit lanes. Answers how many
// pixels it did; the scalar loop does the rest.
__attribute__((target("ssse3"))) int32_t grey_rows_ssse3(const uint8_t* raw, uint8_t* out,
                                                         int32_t width) {
  const __m128i blue0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i blue1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i blue2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i green0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i green1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i green2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i red0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i red1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i red2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  const __m128i zero = _mm_setzero_si128();
  const __m128i magic = _mm_set1_epi16(short(kDiv100Magic));
  const __m128i red_weight = _mm_set1_epi16(30), green_weight = _mm_set1_epi16(59),
                blue_weight = _mm_set1_epi16(11);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const uint8_t* p = raw + 3 * j;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i blue = pick(a, b, c, blue0, blue1, blue2);
    __m128i green = pick(a, b, c, green0, green1, green2);
    __m128i red = pick(a, b, c, red0, red1, red2);
    __m128i lo =
        _mm_add_epi16(_mm_add_epi16(term(_mm_unpacklo_epi8(red, zero), red_weight, magic),
                                    term(_mm_unpacklo_epi8(green, zero), green_weight, magic)),
                      term(_mm_unpacklo_epi8(blue, zero), blue_weight, magic));
    __m128i hi =
        _mm_add_epi16(_mm_add_epi16(term(_mm_unpackhi_epi8(red, zero), red_weight, magic),
                                    term(_mm_unpackhi_epi8(green, zero), green_weight, magic)),
                      term(_mm_unpackhi_epi8(blue, zero), blue_weight, magic));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(lo, hi));
  }
  return j;
}
#endif

}  // namespace

void bmp_row_1bit(const uint8_t* raw, uint8_t* out, int32_t width) {
  for (int32_t j = 0; j < width; ++j) out[j] = uint8_t((raw[j >> 3] >> (7 - (j & 7))) & 1);
}

void bmp_row_4bit(const uint8_t* raw, uint8_t* out, int32_t width) {
  for (int32_t j = 0; j < width; ++j)
    out[j] = uint8_t(j & 1 ? raw[j >> 1] & 0x0F : raw[j >> 1] >> 4);
}

void bmp_row_24bit(const uint8_t* raw, uint8_t* out, int32_t width) {
  int32_t j = 0;
#ifdef SKIMMO_GREY_SSSE3
  if (__builtin_cpu_supports("ssse3")) j = grey_rows_ssse3(raw, out, width);
#endif
  for (; j < width; ++j) {
    const uint8_t* p = raw + 3 * j;
    out[j] = uint8_t(p[2] * 30 / 100 + p[1] * 59 / 100 + p[0] * 11 / 100);
  }
}

}  // namespace decode
