// The type library's source (resources/Mireq_GetCardInfo.idl, compiled with widl into the
// Windows DLL) must describe exactly the control's dispatch table: every member with its DISPID,
// the type library's name, its type and its parameters. The IDL is written from the table here;
// when the table changes, the test fails and leaves the new IDL in the build folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/control/dispatch_table.h"

namespace mireq::control {
namespace {

const char* IdlType(VarType type) {
  switch (type) {
    case VarType::kEmpty:
      return "void";
    case VarType::kI1:
      return "signed char";
    case VarType::kUI1:
      return "unsigned char";
    case VarType::kI2:
      return "short";
    case VarType::kI4:
      return "long";
    case VarType::kText:
      return "BSTR";
  }
  return "?";
}

void WriteMethod(std::ostringstream& out, const Member& m) {
  out << "      [id(" << m.dispid << ")] " << IdlType(m.type) << " " << m.type_library_name << "(";
  for (std::size_t i = 0; i < m.parameters.size(); ++i) {
    if (i > 0) out << ", ";
    out << IdlType(m.parameters[i].type) << " " << m.parameters[i].name;
  }
  out << ");\n";
}

std::string IdlFromTable() {
  std::ostringstream out;
  out << "// Type library of Mireq_GetCardInfo.dll, compiled with widl and embedded as resource "
         "1.\n"
         "// Written from the control's dispatch table by tests/control/idl_test.cpp (which fails\n"
         "// when the two differ); do not edit by hand.\n"
         "\n"
         "// What widl needs to know of the platform's types; the library imports the rest.\n"
         "typedef unsigned short OLECHAR;\n"
         "typedef OLECHAR* BSTR;\n"
         "[object, local, uuid(00000000-0000-0000-C000-000000000046)] interface IUnknown {}\n"
         "[object, uuid(00020400-0000-0000-C000-000000000046)] interface IDispatch : IUnknown {}\n"
         "\n"
         "[uuid(71C3725A-FE7C-4EEC-A538-989E9B1620B5), version(1.0), control,\n"
         " helpstring(\"Mireq_GetCardInfo ActiveX Control module\")]\n"
         "library Mireq_GetCardInfoLib\n"
         "{\n"
         "  importlib(\"stdole2.tlb\");\n"
         "\n"
         "  [uuid(9DBCB113-E573-43F3-8803-ABA3999F4051),\n"
         "   helpstring(\"Dispatch interface for Mireq_GetCardInfo Control\")]\n"
         "  dispinterface _DMireq_GetCardInfo\n"
         "  {\n"
         "    properties:\n";
  for (const Member& m : Members()) {
    if (m.kind != MemberKind::kProperty) continue;
    out << "      [id(" << m.dispid << ")] " << IdlType(m.type) << " " << m.type_library_name
        << ";\n";
  }
  out << "    methods:\n";
  for (const Member& m : Members()) {
    if (m.kind == MemberKind::kMethod) WriteMethod(out, m);
  }
  out << "  };\n"
         "\n"
         "  [uuid(F2E0DFA7-D9D1-4340-91D5-F95359C194FB),\n"
         "   helpstring(\"Event interface for Mireq_GetCardInfo Control\")]\n"
         "  dispinterface _DMireq_GetCardInfoEvents\n"
         "  {\n"
         "    properties:\n"
         "    methods:\n";
  for (const Member& m : EventMembers()) WriteMethod(out, m);
  out << "  };\n"
         "\n"
         "  [uuid(2107BAAF-3F79-4F87-8746-11F493236D00), control,\n"
         "   helpstring(\"Mireq_GetCardInfo Control\")]\n"
         "  coclass Mireq_GetCardInfo\n"
         "  {\n"
         "    [default] dispinterface _DMireq_GetCardInfo;\n"
         "    [default, source] dispinterface _DMireq_GetCardInfoEvents;\n"
         "  };\n"
         "};\n";
  return out.str();
}

TEST(TypeLibrarySource, DescribesTheDispatchTableExactly) {
  // The source tree's root is two levels above the test data folder (which may not exist).
  std::string root = MIREQ_TEST_DATA_DIR;
  root.erase(root.rfind("/tests/"));
  const std::string source = root + "/resources/Mireq_GetCardInfo.idl";
  std::ifstream in(source, std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  const std::string expected = IdlFromTable();
  if (committed.str() != expected) {
    const std::string fresh = std::string(MIREQ_BINARY_DIR) + "/Mireq_GetCardInfo.idl";
    std::ofstream(fresh, std::ios::binary) << expected;
    ADD_FAILURE() << source << " differs from the dispatch table; the table's IDL is in " << fresh;
  }
}

TEST(TypeLibrarySource, HoldsTheTypeLibraryOnlyMembersAndTheLibraryNames) {
  const std::string idl = IdlFromTable();
  EXPECT_NE(idl.find("[id(36)] BSTR name;"), std::string::npos);
  EXPECT_NE(idl.find("[id(56)] BSTR ffff;"), std::string::npos);
  EXPECT_NE(idl.find("[id(66)] long Get_Ht_EF05data(long timeout);"), std::string::npos);
  EXPECT_NE(idl.find("[id(-552)] void AboutBox();"), std::string::npos);
  EXPECT_EQ(idl.find("IDname"), std::string::npos);
}

}  // namespace
}  // namespace mireq::control
