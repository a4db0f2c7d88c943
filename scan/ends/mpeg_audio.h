// MPEG audio frame headers, read by the MP3 test and its end rule.
#pragma once

#include <cstdint>

namespace mendora::ends {

// The length of the frame whose 4-byte header is h (layers I to III, MPEG 1, 2 and 2.5),
// or 0 when h is no valid frame header.
inline std::uint32_t MpegAudioFrameLength(const std::uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const unsigned version = (h[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const unsigned layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const unsigned rate = h[2] >> 4;
  const unsigned sampling = (h[2] >> 2) & 3;
  if (version == 1 || layer == 0 || rate == 0 || rate == 15 || sampling == 3) return 0;
  static constexpr std::uint16_t kRates[2][3][16] = {
      {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG 1 layer III
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // layer II
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},  // layer I
      {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG 2 and 2.5, III
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // II
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}}};   // I
  static constexpr std::uint32_t kSampling[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const std::uint32_t bitRate = kRates[mpeg1 ? 0 : 1][layer - 1][rate] * 1000u;
  const std::uint32_t samples = kSampling[sampling] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const std::uint32_t padding = (h[2] >> 1) & 1;
  if (layer == 3) return (12 * bitRate / samples + padding) * 4;
  const std::uint32_t factor = layer == 1 && !mpeg1 ? 72 : 144;
  return factor * bitRate / samples + padding;
}

// Whether two frame headers have the same version, layer and sample rate.
inline bool SameStream(const std::uint8_t* a, const std::uint8_t* b) {
  return (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

// How many bytes of a frame MpegAudioInfoFrame reads.
inline constexpr std::uint32_t kMpegAudioInfoReach = 40;

// Whether the layer III frame at h carries an encoder's information tag (Xing, Info or VBRI)
// in place of audio: encoders write it as a stream's first frame only.
inline bool MpegAudioInfoFrame(const std::uint8_t* h) {
  if (((h[1] >> 1) & 3) != 1) return false;
  const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
  const bool mono = (h[3] >> 6) == 3;
  const std::uint32_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  const auto tag = [h](std::uint32_t q, const char* t) {
    return h[q] == t[0] && h[q + 1] == t[1] && h[q + 2] == t[2] && h[q + 3] == t[3];
  };
  return tag(at, "Xing") || tag(at, "Info") || tag(36, "VBRI");
}

}  // namespace mendora::ends
