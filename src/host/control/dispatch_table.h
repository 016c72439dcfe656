// The control's one dispatch table: every method and property with its DISPID, name, type and
// parameters, name lookup, and invocation by DISPID with Variant arguments. The Windows COM
// objects (IDispatch, type information) and the local web bridge both wrap this table.
//
// Two views of the names: the control's own names, which calls by name resolve (DISPID 36 is
// "IDname"), and the type library's, which describes DISPID 36 as "name" and also holds the
// property "ffff" (56) and the method "Get_Ht_EF05data" (66). The control has no member for
// those two: invoking them fails with kMemberNotFound, as a call of a missing member does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/control/control.h"
#include "host/control/variant.h"

namespace mireq::control {

using DispId = std::int32_t;

inline constexpr DispId kDispIdAboutBox = -552;  // DISPID_ABOUTBOX

enum class MemberKind : std::uint8_t { kMethod, kProperty };

struct Parameter {
  std::string_view name;
  VarType type;
};

struct Member {
  DispId dispid;
  std::string_view name;               // in the control's own table
  std::string_view type_library_name;  // as the type library describes it
  MemberKind kind;
  VarType type;  // a property's type; a method's result type (kEmpty: returns nothing)
  std::span<const Parameter> parameters;  // methods only
  bool in_control;  // false: described by the type library only, never invocable

  // Invokers (null for members that are not in the control). Method arguments arrive already
  // converted to the parameter types.
  Variant (*call)(CMireq_GetCardInfoCtrl& control, std::span<const Variant> args);
  Variant (*get)(const ControlProperties& properties);
  void (*put)(ControlProperties& properties, const Variant& value);
};

// Every member of the dispatch interface as the type library describes it: 31 methods and 71
// properties, in DISPID order.
std::span<const Member> Members();

// The event interface's members (ID_EN_name, DISPID 1, one text parameter). The control has no
// event table entries and never raises an event.
std::span<const Member> EventMembers();

// The member with this DISPID, including the type-library-only ones; nullptr for none.
const Member* FindMember(DispId dispid);

// DISPID of a name as calls by name resolve it (the control's own names; "IDname", not "name";
// never "ffff" or "Get_Ht_EF05data"). Case is ignored, as automation names are.
std::optional<DispId> DispIdOfName(std::string_view name);

// DISPID of a name as the type library spells it ("name" for 36; "ffff"; "Get_Ht_EF05data").
std::optional<DispId> TypeLibraryDispIdOfName(std::string_view name);

// What kind of call a host makes; the values are those of DISPATCH_METHOD,
// DISPATCH_PROPERTYGET and DISPATCH_PROPERTYPUT, and may be combined as hosts do
// (kMethod | kPropertyGet for "obj.member").
enum InvokeKind : unsigned {
  kMethod = 1,
  kPropertyGet = 2,
  kPropertyPut = 4,
};

enum class DispatchStatus : std::uint8_t {
  kOk,
  kMemberNotFound,  // no such DISPID in the control, or a put on a method
  kBadParamCount,   // not exactly the parameters the member takes
  kTypeMismatch,    // an argument that cannot become its parameter's type
  kOverflow,        // an integer argument outside its parameter's range
};

const char* DispatchStatusName(DispatchStatus status);

struct InvokeOutcome {
  DispatchStatus status = DispatchStatus::kOk;
  std::size_t bad_argument = 0;  // index of the argument for kTypeMismatch / kOverflow
};

// Invokes member dispid of control. Methods run with kMethod or kPropertyGet and exactly their
// parameters, their result (the Result code; a text for "aaa"; empty for AboutBox) goes to
// *result. Properties: kPropertyPut with one argument stores it and marks the control modified;
// kPropertyGet (or kMethod) with no argument reads it into *result. result may be null.
InvokeOutcome Invoke(CMireq_GetCardInfoCtrl& control, DispId dispid, unsigned kind,
                     std::span<const Variant> args, Variant* result);

}  // namespace mireq::control
