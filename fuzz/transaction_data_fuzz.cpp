// The caller's transaction data text, the CDOL data built from it for a card's CDOL, the
// GENERATE AC answer and the field 55 text. Input: CDOL [length][bytes], GENERATE AC answer
// [length][bytes], then the transaction text.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pboc/operations.h"
#include "pboc/transaction_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireq::pboc;
  mireq::fuzz::Input in(data, size);
  const auto dol_piece = in.Piece();
  const std::vector<std::uint8_t> dol_bytes(dol_piece.begin(), dol_piece.end());
  const auto answer_piece = in.Piece();
  const std::vector<std::uint8_t> answer(answer_piece.begin(), answer_piece.end());
  const auto rest = in.Rest();
  const std::vector<char> text(rest.begin(), rest.end());

  TransactionStore store;
  store.Fill(std::string_view(text.data(), text.size()));
  DolList dol;
  if (ParseCardRiskDol(dol_bytes, dol) != MIREQ_OK) dol.Clear();
  CdolData cdol;
  const std::string_view arc = "3030";
  if (BuildCdolData(dol.entries(), store, dol_bytes.size() % 2 ? &arc : nullptr, cdol) ==
      MIREQ_OK) {
    MIREQ_FUZZ_CHECK(cdol.size <= kMaxCdolData);
  } else {
    MIREQ_FUZZ_CHECK(cdol.size == 0);
  }
  GenerateAcResult ac;
  if (DecodeGenerateAc(answer, ac) == MIREQ_OK) {
    std::vector<char> field55(kArqcSize + 1, '#');
    TextBuilder out(std::span<char>(field55).first(kArqcSize));
    const std::uint8_t aip[2] = {0x7C, 0x00};
    BuildField55(ac, store, aip, out);
    MIREQ_FUZZ_CHECK(field55.back() == '#');
  }
  return 0;
}
