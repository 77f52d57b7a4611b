// Types that a short input shares between many places: anys whose TypeCodes point back at an
// earlier any's, and named types that share their parts but whose names shadow one another, so
// that their text cannot name a part it declared before. The crafted inputs are in
// tests/data/hostile/ (generate.py writes them).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "support/support.h"

namespace {

std::vector<CORBA_octet> hostile(const std::string &name)
{
  std::ifstream in(std::string(NUVAK_TEST_DATA_DIR) + "/hostile/" + name, std::ios::binary);
  std::vector<CORBA_octet> bytes{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

CORBA_sequence_octet view(std::vector<CORBA_octet> &bytes)
{
  return {static_cast<CORBA_unsigned_long>(bytes.size()),
          static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(), CORBA_FALSE};
}

// Where the offset of the first indirection stands (the inputs here are little-endian and hold
// no other four 0xff octets at an aligned place).
CORBA_unsigned_long first_indirection_offset(const std::vector<CORBA_octet> &bytes)
{
  for (size_t at = 4; at + 8 <= bytes.size(); at += 4)
    if (bytes[at] == 0xff && bytes[at + 1] == 0xff && bytes[at + 2] == 0xff &&
        bytes[at + 3] == 0xff)
      return static_cast<CORBA_unsigned_long>(at + 4);
  ADD_FAILURE() << "no indirection";
  return 0;
}

struct SharedRow {
  const char *name;
  const char *file;
};
PRINT_ROW_BY_NAME(SharedRow)

class IndirectionAcrossOutermostTypeCodes : public DynTestP<SharedRow> {};

// Thirty-two anys, or TypeCode values, each after the first an indirection to the first's type.
// Accepted, every one would share that type and encode to all of it: a few octets an any would
// become the whole type an any. Indirections stay inside one outermost TypeCode, as the encoder
// writes them.
TEST_P(IndirectionAcrossOutermostTypeCodes, IsBadData)
{
  std::vector<CORBA_octet> bytes = hostile(GetParam().file);
  CORBA_sequence_octet data = view(bytes);
  EXPECT_EQ(nullptr, Nuvak_cdr_decode(&data, &ev));
  ASSERT_RAISED(ev, ex_CORBA_MARSHAL);
  EXPECT_EQ(first_indirection_offset(bytes),
            static_cast<CORBA_SystemException *>(CORBA_exception_value(&ev))->minor);
}

INSTANTIATE_TEST_SUITE_P(Inputs, IndirectionAcrossOutermostTypeCodes,
                         ::testing::Values(SharedRow{"AnysOfOneType", "any_shared_type.any.cdr"},
                                           SharedRow{"TypeCodeValues", "typecode_shared.any.cdr"}),
                         RowName());

class SharedTypes : public DynTest {};

// The same anys as the encoder writes them, each type in full, decode to equal types.
TEST_F(SharedTypes, AnysOfOneTypeWrittenInFullDecode)
{
  OrbPtr<CORBA_any> any(Nuvak_any_from_string(
      nullptr,
      "sequence<any> [struct Big { long a; string b; } { a: 1, b: \"x\" }, Big { a: 2, b: \"y\" }]",
      &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_sequence_octet> bytes(Nuvak_cdr_encode(any.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> back(Nuvak_cdr_decode(bytes.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(Nuvak_any_equivalent(any.get(), back.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// DISABLED: a fault left open. shadowed20.any.cdr (4,004 octets) is struct Top { P0 p0; Q0 q0;
// ... P20 p20; Q20 q20; } where every Pk and Qk is named N: Pk is struct N { P(k-1) a; Q(k-1) b;
// P(k-1) c; } and Qk the same with P and Q swapped, each member an indirection. The type has 42
// parts, but its text has to declare N afresh each time the name switches between a P and a Q
// (a name stands for its latest declaration), so the text grows as 3^k down every path: each
// print call runs about 5 s and reaches 495 MB RSS before the 256 MiB text limit raises
// IMP_LIMIT, and nuvak-cdr print does the same for the file. The text form has no way to refer
// to a declaration its name no longer stands for, so the fix is a design change (a way to name
// such a type again, or measuring a type's text before writing it, as values of no bytes are
// measured); until then the README's "printed part by part, never path by path" does not hold
// for shadowed names.
TEST_F(SharedTypes, DISABLED_ShadowedNamesArePrintedPartByPart)
{
  std::vector<CORBA_octet> bytes = hostile("shadowed20.any.cdr");
  CORBA_sequence_octet data = view(bytes);
  OrbPtr<CORBA_any> any(Nuvak_cdr_decode(&data, &ev));
  ASSERT_NO_EXCEPTION(ev);
  const auto start = std::chrono::steady_clock::now();
  OrbPtr<CORBA_char> text(Nuvak_TypeCode_to_string(any->_type, &ev));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Either a text in proportion to the type, or a refusal before it is built.
  if (text)
    EXPECT_LT(strlen(text.get()), 64 * bytes.size());
  else
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  EXPECT_LT(seconds, 0.5);
}

} // namespace
