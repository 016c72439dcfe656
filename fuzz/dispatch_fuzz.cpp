// The automation dispatch of the control: members by DISPID or name, any kind of call, argument
// lists of any length and types. Property reads and writes and the refusals run in full; a
// method whose arguments would all be taken is called only when it needs no reader ("aaa").
// Input: member choice (2), call kind, then arguments [type][value] and a name at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/control/dispatch_table.h"

namespace {

namespace control = mireq::control;
using control::Variant;
using control::VarType;

Variant TakeArgument(mireq::fuzz::Input& in) {
  const std::uint8_t type = in.Byte();
  switch (type % 6) {
    case 0:
      return Variant();
    case 1:
      return Variant::I1(static_cast<std::int8_t>(in.Byte()));
    case 2:
      return Variant::UI1(in.Byte());
    case 3:
      return Variant::I2(static_cast<std::int16_t>(in.U16()));
    case 4:
      return Variant::I4(static_cast<std::int32_t>(in.U16() << 16 | in.U16()));
    default: {
      const auto text = in.Piece();
      return Variant::Text(std::string(text.begin(), text.end()));
    }
  }
}

// True when Invoke would refuse the call before it reaches the member.
bool Refused(const control::Member& member, const std::vector<Variant>& args) {
  if (args.size() != member.parameters.size()) return true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    Variant out;
    if (control::ConvertTo(args[i], member.parameters[i].type, out) != control::Conversion::kOk) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint16_t choice = in.U16();
  const unsigned kind = in.Byte() & 7;
  const auto members = control::Members();
  // Mostly members of the table; sometimes any DISPID at all.
  const control::DispId dispid = (choice & 0x8000) != 0 ? static_cast<std::int16_t>(choice << 1) / 2
                                                        : members[choice % members.size()].dispid;
  const std::size_t count = in.Byte() % 8;
  std::vector<Variant> args;
  for (std::size_t i = 0; i < count; ++i) args.push_back(TakeArgument(in));
  const auto name_bytes = in.Rest();
  const std::string name(name_bytes.begin(), name_bytes.end());

  if (const auto by_name = control::DispIdOfName(name)) {
    const control::Member* named = control::FindMember(*by_name);
    MIREQ_FUZZ_CHECK(named != nullptr && named->in_control);
  }
  (void)control::TypeLibraryDispIdOfName(name);

  for (const Variant& arg : args) {
    for (const VarType type :
         {VarType::kI1, VarType::kUI1, VarType::kI2, VarType::kI4, VarType::kText}) {
      Variant out;
      if (control::ConvertTo(arg, type, out) == control::Conversion::kOk) {
        MIREQ_FUZZ_CHECK(out.type() == type);
      }
    }
  }

  const control::Member* member = control::FindMember(dispid);
  const bool is_method = member != nullptr && member->kind == control::MemberKind::kMethod;
  const bool calls = is_method && (kind & (control::kMethod | control::kPropertyGet)) != 0;
  if (calls && !Refused(*member, args) && member->name != "aaa") return 0;

  static control::CMireq_GetCardInfoCtrl ctrl;
  ctrl.set_about_box([] {});
  Variant result = Variant::I4(12345);
  const control::InvokeOutcome outcome = control::Invoke(ctrl, dispid, kind, args, &result);
  if (outcome.status == control::DispatchStatus::kTypeMismatch ||
      outcome.status == control::DispatchStatus::kOverflow) {
    MIREQ_FUZZ_CHECK(outcome.bad_argument < args.size());
  }
  if (outcome.status == control::DispatchStatus::kOk && member != nullptr &&
      member->kind == control::MemberKind::kProperty) {
    if ((kind & control::kPropertyPut) != 0) {
      MIREQ_FUZZ_CHECK(ctrl.modified());
    } else {
      MIREQ_FUZZ_CHECK(result.type() == member->type);
    }
  }
  ctrl.set_modified(false);
  return 0;
}
