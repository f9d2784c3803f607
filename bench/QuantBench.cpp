// The encoder's hot kernels per 8x8 block: our ISLOW forward DCT against libjpeg-turbo's
// exported C jpeg_fdct_islow (its compressor uses an AVX2 version that is not exported), and
// our quantizer against a plain std::nearbyint loop and libjpeg 6b's integer-divide loop.
// Prints ns per block, best of several runs, and the ratio to each peer.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "engine/ForwardDCT.h"
#include "engine/QuantTables.h"

extern "C" void jpeg_fdct_islow(std::int16_t* data);  // DCTELEM is short in Debian's build

namespace {

constexpr int kBlocks = 4096;  // one strip of 4096 blocks: a 32768-pixel-wide picture
constexpr int kRuns = 30;

volatile std::int64_t gSink;

// Best time per block of `work`, which handles kBlocks blocks per call.
double NsPerBlock(const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kBlocks);
  }
  return best;
}

void Line(const char* what, double ours, const char* peer, double theirs) {
  std::printf("%-30s %8.2f ns  vs %-34s %8.2f ns  %6.2fx\n", what, ours, peer, theirs,
              theirs / ours);
}

std::int64_t Sum(const std::vector<std::int16_t>& v) {
  std::int64_t s = 0;
  for (std::int16_t x : v) s += x;
  return s;
}

}  // namespace

int main() {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> sample(0, 255);
  const int width = 8 * kBlocks;
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(8 * width));
  for (std::uint8_t& v : strip) v = static_cast<std::uint8_t>(sample(rng));
  const std::uint8_t* rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = strip.data() + r * width;
  std::vector<std::int16_t> dct(64 * kBlocks);
  std::vector<std::int16_t> out(64 * kBlocks);

  std::printf("Per 8x8 block, best of %d runs over %d blocks; ratio = peer time / our time\n",
              kRuns, kBlocks);

  // Forward DCT.
  const double peerDCT = NsPerBlock([&] {
    for (int b = 0; b < kBlocks; ++b) {
      std::int16_t* d = &dct[static_cast<std::size_t>(64 * b)];
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c)
          d[8 * r + c] = static_cast<std::int16_t>(rows[r][8 * b + c] - 128);
      }
      jpeg_fdct_islow(d);
    }
  });
  const double ourDCT = NsPerBlock([&] { qvl::ForwardDCTRow(rows, kBlocks, dct.data()); });
  const double scalarDCT = NsPerBlock([&] { qvl::ForwardDCTRowScalar(rows, kBlocks, dct.data()); });
  Line(qvl::CpuHasAvx2() ? "ForwardDCTRow (AVX2)" : "ForwardDCTRow (scalar)", ourDCT,
       "libjpeg jpeg_fdct_islow (C)", peerDCT);
  Line("ForwardDCTRowScalar", scalarDCT, "libjpeg jpeg_fdct_islow (C)", peerDCT);

  // Quantization of the strip's coefficients with selective tables (quality 90 inside, 30 outside)
  // (quality 30 outside, 90 inside).
  qvl::ForwardDCTRow(rows, kBlocks, dct.data());
  qvl::TJPEGProfile profile;
  profile.Base.LumQuality = 30;
  profile.Base.ChromQuality = 30;
  profile.SelectiveCompression = 1;
  profile.Selected.LumQuality = 90;
  profile.Selected.ChromQuality = 90;
  const qvl::TTableSet tables = qvl::BuildTableSet(profile, false, {});
  const qvl::TQuantizer quantizer(tables);
  const qvl::TQuantTable& q = *tables.Slots[0];
  const std::array<float, 64>& d = quantizer.Divisors(0);

  const double ourPlain = NsPerBlock([&] {
    for (int b = 0; b < kBlocks; ++b) {
      quantizer.QuantizeBlock(0, &dct[static_cast<std::size_t>(64 * b)], false, false,
                              &out[static_cast<std::size_t>(64 * b)]);
    }
  });
  gSink = Sum(out);
  const double ourSelective = NsPerBlock([&] {
    for (int b = 0; b < kBlocks; ++b) {
      quantizer.QuantizeBlock(0, &dct[static_cast<std::size_t>(64 * b)], true, (b & 1) != 0,
                              &out[static_cast<std::size_t>(64 * b)]);
    }
  });
  gSink = Sum(out);
  const double peerNearbyint = NsPerBlock([&] {
    for (int b = 0; b < kBlocks; ++b) {
      for (int k = 0; k < 64; ++k) {
        const std::size_t i = static_cast<std::size_t>(64 * b + k);
        out[i] = static_cast<std::int16_t>(
            std::nearbyint(static_cast<float>(dct[i]) * d[static_cast<std::size_t>(k)]));
      }
    }
  });
  gSink = Sum(out);
  // libjpeg 6b jcdctmgr.c forward_DCT, ISLOW branch: divisor 8 Q, halves away from zero.
  const double peerDivide = NsPerBlock([&] {
    for (int b = 0; b < kBlocks; ++b) {
      for (int k = 0; k < 64; ++k) {
        const std::size_t i = static_cast<std::size_t>(64 * b + k);
        const int qval = 8 * q[static_cast<std::size_t>(k)];
        int temp = dct[i];
        if (temp < 0) {
          temp = -temp + (qval >> 1);
          temp = temp >= qval ? -(temp / qval) : 0;
        } else {
          temp += qval >> 1;
          temp = temp >= qval ? temp / qval : 0;
        }
        out[i] = static_cast<std::int16_t>(temp);
      }
    }
  });
  gSink = Sum(out);
  Line("QuantizeBlock", ourPlain, "scalar std::nearbyint loop", peerNearbyint);
  Line("QuantizeBlock", ourPlain, "libjpeg 6b divide loop", peerDivide);
  Line("QuantizeBlock (selective)", ourSelective, "scalar std::nearbyint loop", peerNearbyint);
  return 0;
}
