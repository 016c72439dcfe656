// Times ID card reads through the module's exports against a reader on a COM port, the same
// source on Linux and on Windows (under Wine), so that bench/wine_idread.sh can set the two side
// by side: their ratio is what the Windows platform layer costs.
//   idread_timing PORT COUNT [images]
// Prints one line: reads, median and fastest milliseconds per read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Mireq_GetCardInfo.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: idread_timing PORT COUNT [images]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::max(1, std::atoi(argv[2]));
  const bool images = argc > 3 && std::strcmp(argv[3], "images") == 0;
  if (int r = Dev_Connect(port, '0', 115200); r != 0) {
    std::fprintf(stderr, "idread_timing: Dev_Connect(%d) gives %d\n", port, r);
    return 1;
  }
  auto record = std::make_unique<MireqIdCardRecord>();
  std::vector<double> ms;
  for (int i = 0; i <= count; ++i) {  // the first read warms up and is not counted
    std::memset(record.get(), 0, sizeof *record);
    std::strcpy(record->photoPath, "idread-timing");
    const auto start = std::chrono::steady_clock::now();
    const int r = IDCardReadInfo_TK(record.get(), 0, images ? 1 : 0, 1, 2, 3);
    const auto end = std::chrono::steady_clock::now();
    if (r != 0) {
      std::fprintf(stderr, "idread_timing: read %d gives %d\n", i, r);
      return 1;
    }
    if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  Dev_Disconnect();
  std::sort(ms.begin(), ms.end());
  std::printf("reads %d%s: median %.1f ms, fastest %.1f ms\n", count, images ? " with images" : "",
              ms[ms.size() / 2], ms.front());
  return 0;
}
