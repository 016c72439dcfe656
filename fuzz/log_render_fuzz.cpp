// Log records as the card gives them, rendered by a log format the card gives too.
// Input: kind, log format value [length][bytes], then the record.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pboc/operations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireq::pboc;
  mireq::fuzz::Input in(data, size);
  const LogKind kind = in.Bool() ? LogKind::kLoad : LogKind::kTransaction;
  const auto format_piece = in.Piece();
  const std::vector<std::uint8_t> format_bytes(format_piece.begin(), format_piece.end());
  LogFormat format;
  if (ParseLogFormat(format_bytes, format) != MIREQ_OK) return 0;
  // The record is as long as the format says (the read checks that before rendering).
  const auto rest = in.Take(format.total_length);
  if (rest.size() != format.total_length) return 0;
  const std::vector<std::uint8_t> record(rest.begin(), rest.end());

  std::vector<char> text(kLogInfoSize + 1, '#');
  TextBuilder out(std::span<char>(text).first(kLogInfoSize));
  RenderLogRecord(format, kind, record, out);
  MIREQ_FUZZ_CHECK(text.back() == '#');
  // ReadLog sizes its output by this figure before rendering.
  if (out.ok()) MIREQ_FUZZ_CHECK(out.size() == LogRecordTextSize(format, kind));
  return 0;
}
