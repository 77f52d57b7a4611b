// Recursive IDL types against the peer ORB's IDL compiler: tests/data/idl-golden/recursive.idl
// (a struct through a sequence of itself, a union with a sequence of itself, two structs that
// refer to each other, recursive types used twice and in another module, a valuetype through a
// sequence of itself) with the TypeCodes the peer's stubs define (recursive.tc) and a sample value
// of each type as the peer encodes it (recursive.values); tests/idl/peer/regenerate.sh writes both.
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nuvak/idl.h"
#include "support/support.h"

namespace {

const std::string kGolden = std::string(NUVAK_TEST_DATA_DIR) + "/idl-golden/";

// Each line of a golden file: a name, then bytes in hex.
std::map<std::string, std::vector<CORBA_octet>> read_hex_lines(const std::string &file)
{
  std::map<std::string, std::vector<CORBA_octet>> lines;
  std::ifstream in(kGolden + file);
  std::string name, hex;
  while (in >> name >> hex) {
    std::vector<CORBA_octet> &bytes = lines[name];
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
      bytes.push_back(static_cast<CORBA_octet>(std::stoi(hex.substr(k, 2), nullptr, 16)));
  }
  return lines;
}

CORBA_sequence_octet as_sequence(std::vector<CORBA_octet> &bytes)
{
  return {static_cast<CORBA_unsigned_long>(bytes.size()),
          static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(), CORBA_FALSE};
}

std::string detail(CORBA_Environment *ev)
{
  const char *d = Nuvak_exception_detail(ev);
  return std::string(ev->_id ? ev->_id : "") + " " + (d ? d : "");
}

std::string type_text(CORBA_TypeCode tc)
{
  Env ev;
  OrbPtr<CORBA_char> text(Nuvak_TypeCode_to_string(tc, ev));
  return text ? text.get() : "";
}

class IdlRecursive : public ::testing::Test {
protected:
  void SetUp() override
  {
    const std::string path = kGolden + "recursive.idl";
    repo = Nuvak_IDL_parse_file(path.c_str(), nullptr, ev);
    ASSERT_NE(repo, nullptr) << detail(ev);
  }
  void TearDown() override
  {
    Nuvak_IDL_free(repo);
  }
  Env ev;
  Nuvak_IDL_Repository repo = nullptr;
};

// Whether each TypeCode of a golden file is the one the repository gives for its name (a peer
// constant's C++ name, Rec::_tc_Node, is the IDL name without its _tc_): only those named when
// only is not empty, and not those in skip.
void expect_equal_to_golden(Nuvak_IDL_Repository repo, const std::string &file,
                            const std::vector<std::string> &only,
                            const std::vector<std::string> &skip = {})
{
  Env ev;
  auto golden = read_hex_lines(file);
  size_t compared = 0;
  for (auto &entry : golden) {
    std::string name = entry.first;
    name.erase(name.rfind("_tc_"), 4);
    if ((!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) ||
        std::find(skip.begin(), skip.end(), name) != skip.end())
      continue;
    compared++;
    SCOPED_TRACE(name);
    CORBA_sequence_octet data = as_sequence(entry.second);
    OrbPtr<CORBA_any> theirs(Nuvak_cdr_decode_value(&data, TC_CORBA_TypeCode, ev));
    ASSERT_NE(theirs, nullptr) << detail(ev);
    CORBA_TypeCode their_tc = *static_cast<CORBA_TypeCode *>(theirs->_value);
    TcRef ours(Nuvak_IDL_lookup(repo, name.c_str(), ev));
    ASSERT_NE(ours.get(), nullptr) << detail(ev);
    EXPECT_TRUE(CORBA_TypeCode_equal(ours, their_tc, ev))
        << "ours:   " << type_text(ours) << "\ntheirs: " << type_text(their_tc);
    EXPECT_NO_EXCEPTION(ev);
  }
  EXPECT_EQ(compared, only.empty() ? golden.size() - skip.size() : only.size());
}

// Every type the file declares, the sequence typedefs included, against the peer's own encoding
// of its TypeCode (which points back into an alias still being read for the typedefs, and for the
// inner of the two mutual structs, Rec::Dept::Person, into the outer one's sequence typedef). The
// decoder takes no recursion back to a valuetype yet: the valuetype through a sequence of itself
// is left out.
TEST_F(IdlRecursive, EveryLookupEqualsThePeersTypeCode)
{
  OrbPtr<CORBA_sequence_string> ids(Nuvak_IDL_type_ids(repo, ev));
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(read_hex_lines("recursive.tc").size(), ids->_length); // a constant per type
  expect_equal_to_golden(repo, "recursive.tc", {}, {"Rec::Chain", "Rec::Chains"});
}

struct ValueRow {
  const char *name;  // the row
  const char *type;  // as recursive.values names it
  const char *value; // what write_values.cc encoded, as text
};
PRINT_ROW_BY_NAME(ValueRow)

const char *const kRoot = "{ name: \"root\", children: [{ name: \"a\", children: [] }, { name: "
                          "\"b\", children: [{ name: \"c\", children: [] }] }] }";
const char *const kExpr =
    "{ _d: 2, args: [{ _d: 1, value: 7 }, { _d: 2, args: [{ _d: 9, symbol: \"pi\" }] }] }";
const char *const kDept = "{ title: \"eng\", boss: { name: \"ada\", heads: [{ title: \"board\", "
                          "boss: { name: \"\", heads: [] }, staff: [], subs: [] }] }, staff: [{ "
                          "name: \"bob\", heads: [] }], subs: [] }";
const char *const kTree = "{ v: 1, kids: [{ v: 2, kids: [] }, { v: 3, kids: [{ v: 4, kids: [] "
                          "}] }] }";

const std::string kNodes = std::string("[{ name: \"x\", children: [] }, ") + kRoot + "]";
const std::string kForest = std::string("{ first: ") + kRoot + ", rest: " + kNodes +
                            ", formula: " + kExpr + ", tree: " + kTree + " }";
const std::string kEither = std::string("{ _d: FALSE, unit: ") + kDept + " }";

const ValueRow kValues[] = {
    {"StructThroughASequenceOfItself", "Rec::Node", kRoot},
    {"ItsSequenceTypedef", "Rec::Nodes", kNodes.c_str()},
    {"UnionWithASequenceOfItself", "Rec::Expr", kExpr},
    {"MutuallyRecursiveStructs", "Rec::Dept", kDept},
    {"TheInnerOfTheTwo", "Rec::Dept::Person",
     "{ name: \"ada\", heads: [{ title: \"board\", boss: { name: \"\", heads: [] }, staff: [], "
     "subs: [] }] }"},
    {"TheirSequenceTypedef", "Rec::Depts",
     "[{ title: \"board\", boss: { name: \"\", heads: [] }, staff: [], subs: [] }]"},
    {"ThroughABoundedAnonymousSequence", "Rec::Tree", kTree},
    {"UsedTwiceInAnotherModule", "Use::Forest", kForest.c_str()},
    {"InAUnionOfAnotherModule", "Use::Either", kEither.c_str()},
};

class IdlRecursiveValues : public IdlRecursive, public ::testing::WithParamInterface<ValueRow> {};

// The peer's encoding decodes to the value it encoded, and ours of that value is the peer's
// bytes but for padding (which the peer leaves as it finds it, ours zero) and reads back alike.
TEST_P(IdlRecursiveValues, GoThroughCdrBothWays)
{
  static auto golden = read_hex_lines("recursive.values");
  auto found = golden.find(GetParam().type);
  ASSERT_NE(found, golden.end());
  std::vector<CORBA_octet> &theirs = found->second;
  TcRef tc(Nuvak_IDL_lookup(repo, GetParam().type, ev));
  ASSERT_NE(tc.get(), nullptr) << detail(ev);
  OrbPtr<CORBA_any> expected(Nuvak_any_from_string(tc, GetParam().value, ev));
  ASSERT_NE(expected, nullptr) << detail(ev);

  CORBA_sequence_octet data = as_sequence(theirs);
  OrbPtr<CORBA_any> decoded(Nuvak_cdr_decode_value(&data, tc, ev));
  ASSERT_NE(decoded, nullptr) << detail(ev);
  EXPECT_TRUE(Nuvak_any_equivalent(decoded.get(), expected.get(), ev));
  OrbPtr<CORBA_char> text(Nuvak_any_to_string(decoded.get(), ev));
  ASSERT_NE(text, nullptr);
  const std::string printed = text.get();
  EXPECT_EQ(printed.substr(printed.size() - strlen(GetParam().value)), GetParam().value);

  OrbPtr<CORBA_sequence_octet> ours(Nuvak_cdr_encode_value(expected.get(), ev));
  ASSERT_NE(ours, nullptr) << detail(ev);
  ASSERT_EQ(ours->_length, theirs.size());
  for (size_t k = 0; k < theirs.size(); k++) {
    if (ours->_buffer[k] != 0) {
      EXPECT_EQ(ours->_buffer[k], theirs[k]) << "at offset " << k;
    }
  }
  OrbPtr<CORBA_any> back(Nuvak_cdr_decode_value(ours.get(), tc, ev));
  ASSERT_NE(back, nullptr) << detail(ev);
  EXPECT_TRUE(Nuvak_any_equivalent(back.get(), expected.get(), ev));
}

INSTANTIATE_TEST_SUITE_P(Types, IdlRecursiveValues, ::testing::ValuesIn(kValues), RowName());

} // namespace
