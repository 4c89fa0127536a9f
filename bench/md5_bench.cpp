// Speed of MD5OfBuffer against OpenSSL's MD5 on the same 64 MiB buffer.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "zelstart/engine/filedigest.h"

namespace {

// 64 << 20 is 67,108,864 bytes, which still fits the int that MD5OfBuffer is given.
constexpr std::size_t kSize = 64 << 20;
constexpr int kRounds = 3;

template <class F>
double BestMegabytesPerSecond(F&& digest) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    digest();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Speed in MiB per second, for example 64 MiB in 0.1 s gives 640; only the fastest round is
    // kept.
    best = std::max(best, kSize / 1048576.0 / seconds);
  }
  return best;
}

}  // namespace

int main() {
  std::string buffer(kSize, '\0');
  std::mt19937 random(1);
  // A fixed seed makes every run digest the same bytes; each draw is cut to its low byte.
  for (char& c : buffer) c = static_cast<char>(random());

  std::string ours;
  double oursSpeed = BestMegabytesPerSecond([&] { ours = MD5OfBuffer(buffer.data(), static_cast<int>(kSize)); });
  unsigned char reference[EVP_MAX_MD_SIZE];
  unsigned int referenceSize = 0;
  double referenceSpeed = BestMegabytesPerSecond(
      [&] { EVP_Digest(buffer.data(), buffer.size(), reference, &referenceSize, EVP_md5(), nullptr); });

  std::string referenceText;
  // Turns the raw digest into lowercase hex, so the two match only when ours uses the same form.
  for (unsigned int i = 0; i < referenceSize; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", reference[i]);
    referenceText += hex;
  }
  // On a mismatch the speeds are not printed and the exit code is 1.
  if (ours != referenceText) {
    std::printf("md5: digests differ: ours %s, reference %s\n", ours.c_str(), referenceText.c_str());
    return 1;
  }
  std::printf("64 MiB buffer, best of %d rounds, MB/s (target ratio >= 0.95)\n", kRounds);
  std::printf("md5: ours %.0f, reference %.0f, ratio %.2f\n", oursSpeed, referenceSpeed, oursSpeed / referenceSpeed);
}
