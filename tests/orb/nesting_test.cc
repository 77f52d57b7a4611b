// Values nested through anys, which the TypeCode depth limit does not bound. Every path that
// builds a value (text, CDR, DynAny, copy) makes one exactly as deep as the limits allow
// (kMaxAnyNesting anys, and kMaxValueDepth levels of types and anys together) and refuses one
// level more; every path that walks one takes that depth and refuses a deeper value built by
// hand. Freeing any depth must not exhaust the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// Nested anys, boxes.size() + 1 of them (the outermost is the first level), the innermost
// holding long 7. Any i holds the next inside a value of boxes[i], whose first bytes are an any
// record (TC_CORBA_any: the next any itself). Its depth is the sum of the boxes' depths, plus 1.
CORBA_any *any_chain(const std::vector<CORBA_TypeCode> &boxes)
{
  auto *inner = static_cast<CORBA_long *>(Nuvak_alloc_by_tc(TC_CORBA_long));
  *inner = 7;
  void *value = inner;
  CORBA_TypeCode type = TC_CORBA_long;
  for (size_t i = boxes.size() + 1; i-- > 0;) {
    auto *any = static_cast<CORBA_any *>(Nuvak_alloc_by_tc(i > 0 ? boxes[i - 1] : TC_CORBA_any));
    any->_type = TcRef::dup(type).release();
    any->_value = value;
    any->_release = CORBA_TRUE;
    value = any;
    type = i > 0 ? boxes[i - 1] : nullptr;
  }
  return static_cast<CORBA_any *>(value);
}

// levels anys, each in a plain any.
CORBA_any *any_chain(size_t levels)
{
  return any_chain(std::vector<CORBA_TypeCode>(levels - 1, TC_CORBA_any));
}

class AnyNesting : public EnvTest {};

TEST_F(AnyNesting, FreeingAnyDepthKeepsTheStackBounded)
{
  CORBA_free(any_chain(200000)); // recursion alone would overflow the stack long before this
}

// --- Every path at the limit and one past it ---

// The encapsulation of an any holding the given one, from the given one's encapsulation.
std::vector<uint8_t> wrapped_in_any(const std::vector<uint8_t> &bytes)
{
  const CORBA_unsigned_long kind = CORBA_tk_any; // the machine's byte order, as encode writes
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 4);
  const auto *k = reinterpret_cast<const uint8_t *>(&kind);
  out.insert(out.end(), k, k + sizeof kind);
  out.insert(out.end(), bytes.begin() + 4, bytes.end());
  return out;
}

std::vector<uint8_t> encoded(const CORBA_any *any)
{
  Env ev;
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(any, ev));
  EXPECT_NO_EXCEPTION(ev);
  return enc ? std::vector<uint8_t>(enc->_buffer, enc->_buffer + enc->_length)
             : std::vector<uint8_t>();
}

std::string printed(const CORBA_any *any)
{
  Env ev;
  CORBA_char *s = Nuvak_any_to_string(any, ev);
  EXPECT_NO_EXCEPTION(ev);
  std::string text = s ? s : "";
  CORBA_free(s);
  return text;
}

std::string repeated(const char *s, size_t n)
{
  std::string out;
  for (size_t i = 0; i < n; i++)
    out += s;
  return out;
}

bool equivalent(const CORBA_any *a, const CORBA_any *b)
{
  Env ev;
  const bool same = Nuvak_any_equivalent(a, b, ev);
  EXPECT_NO_EXCEPTION(ev);
  return same;
}

// What a path is given: the hand-built chain, the boxes of the chain at the limit, and whether
// the chain is one level past it (the limit's inside one more plain any).
struct NestingInput {
  const CORBA_any *chain;
  const std::vector<CORBA_TypeCode> &limit;
  bool past;
};

// The boxes of the chain a path is given; rest: without the outermost any.
std::vector<CORBA_TypeCode> boxes_of(const NestingInput &in, bool rest = false)
{
  std::vector<CORBA_TypeCode> boxes(in.limit);
  if (in.past)
    boxes.insert(boxes.begin(), TC_CORBA_any);
  if (rest)
    boxes.erase(boxes.begin());
  return boxes;
}

struct NestingPath {
  const char *name;
  // What the path raises one level past the limit (null: it has no environment and fails
  // quietly, as documented).
  const char *refusal;
  // Runs the path; true when it gave its result, which it checks.
  std::function<bool(const NestingInput &, CORBA_Environment *)> run;
};
PRINT_ROW_BY_NAME(NestingPath)

// The text or encapsulation one level past the limit is the limit's, inside one more any: the
// path under test reads what the others wrote.
const CORBA_any *limit_chain(const NestingInput &in, OrbPtr<CORBA_any> &keep)
{
  if (!in.past)
    return in.chain;
  keep.reset(any_chain(in.limit));
  return keep.get();
}

// given: the type of the outermost any is given, not read.
bool parse_text(const NestingInput &in, bool given, CORBA_Environment *ev)
{
  OrbPtr<CORBA_any> keep;
  std::string text = printed(limit_chain(in, keep));
  if (in.past)
    text = "any " + text;
  CORBA_TypeCode tc = given ? in.chain->_type : nullptr;
  OrbPtr<CORBA_any> got(Nuvak_any_from_string(tc, text.c_str(), ev));
  if (!got) {
    // Refused where the innermost any, "long 7", begins.
    if (ev->_major == CORBA_USER_EXCEPTION) {
      EXPECT_EQ(text.rfind("long 7"), static_cast<Nuvak_ParseError *>(ev->_value)->offset);
    }
    return false;
  }
  EXPECT_TRUE(equivalent(got.get(), in.chain)) << text;
  return true;
}

bool decode_bytes(const NestingInput &in, CORBA_Environment *ev)
{
  OrbPtr<CORBA_any> keep;
  std::vector<uint8_t> bytes = encoded(limit_chain(in, keep));
  if (bytes.empty())
    return false;
  if (in.past)
    bytes = wrapped_in_any(bytes);
  CORBA_sequence_octet data{static_cast<CORBA_unsigned_long>(bytes.size()),
                            static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                            CORBA_FALSE};
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, ev));
  if (!got) {
    // Refused where the innermost any's TypeCode, tk_long, begins.
    if (ev->_major == CORBA_SYSTEM_EXCEPTION) {
      EXPECT_EQ(bytes.size() - 8, static_cast<CORBA_SystemException *>(ev->_value)->minor);
    }
    return false;
  }
  EXPECT_TRUE(equivalent(got.get(), in.chain));
  return true;
}

const NestingPath kNestingPaths[] = {
    // Paths that build a value.
    {"TextParse", ex_Nuvak_ParseError,
     [](const NestingInput &in, CORBA_Environment *ev) { return parse_text(in, false, ev); }},
    {"TextParseOfAGivenType", ex_Nuvak_ParseError,
     [](const NestingInput &in, CORBA_Environment *ev) { return parse_text(in, true, ev); }},
    {"CdrDecode", ex_CORBA_MARSHAL, decode_bytes},
    {"DynAnyInsertAny", ex_DynamicAny_DynAny_InvalidValue,
     [](const NestingInput &in, CORBA_Environment *ev) {
       // The DynAny's own any record is the first level; the any put in it, where the outermost
       // box holds it, holds the rest.
       ObjRef d(
           DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, in.chain->_type, ev));
       std::vector<ObjRef> path;
       DynamicAny_DynAny slot = d;
       while (DynamicAny_DynAny_component_count(slot, ev) > 0) {
         path.emplace_back(DynamicAny_DynAny_current_component(slot, ev));
         slot = path.back();
       }
       OrbPtr<CORBA_any> rest(any_chain(boxes_of(in, true)));
       DynamicAny_DynAny_insert_any(slot, rest.get(), ev);
       if (ev->_major != CORBA_NO_EXCEPTION)
         return false;
       OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(d, ev));
       EXPECT_TRUE(out && equivalent(out.get(), in.chain));
       return true;
     }},
    {"DynAnyFromAny", ex_DynamicAny_DynAny_InvalidValue,
     [](const NestingInput &in, CORBA_Environment *ev) {
       ObjRef d(
           DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, in.chain->_type, ev));
       DynamicAny_DynAny_from_any(d, in.chain, ev);
       if (ev->_major != CORBA_NO_EXCEPTION)
         return false;
       OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(d, ev));
       EXPECT_TRUE(out && equivalent(out.get(), in.chain));
       return true;
     }},
    {"AnyCopy", nullptr,
     [](const NestingInput &in, CORBA_Environment *) {
       CORBA_any copy{};
       CORBA_any__copy(&copy, in.chain);
       const bool made = copy._value != nullptr;
       EXPECT_EQ(made, copy._type != nullptr); // refused: left empty
       EXPECT_TRUE(!made || equivalent(&copy, in.chain));
       memory_free_any_contents(&copy);
       OrbPtr<CORBA_any> value(static_cast<CORBA_any *>(Nuvak_copy_value(in.chain, TC_CORBA_any)));
       EXPECT_EQ(made, value != nullptr);
       return made;
     }},
    // Paths that walk a value: one past the limit was built by hand.
    {"Compare", ex_CORBA_BAD_PARAM,
     [](const NestingInput &in, CORBA_Environment *ev) {
       OrbPtr<CORBA_any> other(any_chain(boxes_of(in)));
       const bool same = Nuvak_any_equivalent(in.chain, other.get(), ev);
       return ev->_major == CORBA_NO_EXCEPTION && same;
     }},
    {"CdrEncode", ex_CORBA_IMP_LIMIT,
     [](const NestingInput &in, CORBA_Environment *ev) {
       OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(in.chain, ev));
       return enc != nullptr;
     }},
    {"TextPrint", ex_CORBA_BAD_PARAM,
     [](const NestingInput &in, CORBA_Environment *ev) {
       OrbPtr<CORBA_char> text(Nuvak_any_to_string(in.chain, ev));
       const std::vector<CORBA_TypeCode> boxes = boxes_of(in);
       const bool plain = std::all_of(boxes.begin(), boxes.end(),
                                      [](CORBA_TypeCode b) { return b == TC_CORBA_any; });
       if (text && plain) {
         EXPECT_EQ(repeated("any ", boxes.size()) + "long 7", text.get());
       }
       return text != nullptr;
     }},
    {"CreateDynAny", ex_CORBA_BAD_PARAM,
     [](const NestingInput &in, CORBA_Environment *ev) {
       ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, in.chain, ev));
       if (!d)
         return false;
       ObjRef copy(DynamicAny_DynAny_copy(d, ev));
       EXPECT_TRUE(DynamicAny_DynAny_equal(d, copy, ev));
       OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(copy, ev));
       EXPECT_TRUE(out && equivalent(out.get(), in.chain));
       return true;
     }},
};

// A box depth levels deep: structs of one member around an any.
TcRef box_of_depth(CORBA_unsigned_long depth)
{
  TcRef box = TcRef::dup(TC_CORBA_any);
  for (CORBA_unsigned_long i = 1; i < depth; i++) {
    const std::string name = "B" + std::to_string(i);
    box = make_struct(name.c_str(), {{"b", box}});
  }
  return box;
}

// The two chains at the limit: as many plain anys as may nest, and as few anys as reach the
// value's depth limit, each in the deepest box a type may be (so that every walk goes as deep
// as it ever can, and no text depth may count across anys).
struct LimitChain {
  const char *name;
  std::vector<TcRef> owned;
  std::vector<CORBA_TypeCode> boxes;
};

std::vector<LimitChain> limit_chains()
{
  std::vector<LimitChain> chains(2);
  chains[0].name = "anys";
  chains[0].boxes.assign(kMaxAnyNesting - 1, TC_CORBA_any);
  chains[1].name = "types";
  for (CORBA_unsigned_long left = kMaxValueDepth - 1; left > 0;) { // the long takes one level
    const CORBA_unsigned_long depth = std::min(left, kMaxTypeDepth);
    chains[1].owned.push_back(box_of_depth(depth));
    chains[1].boxes.push_back(chains[1].owned.back());
    left -= depth;
  }
  return chains;
}

class AnyNestingPaths : public EnvTest, public ::testing::WithParamInterface<NestingPath> {};

TEST_P(AnyNestingPaths, TakeTheLimitAndRefuseOneMore)
{
  const NestingPath &path = GetParam();
  for (const LimitChain &limit : limit_chains()) {
    for (bool past : {false, true}) {
      SCOPED_TRACE(std::string(limit.name) + (past ? ", one past the limit" : ", at the limit"));
      NestingInput in{nullptr, limit.boxes, past};
      OrbPtr<CORBA_any> chain(any_chain(boxes_of(in)));
      in.chain = chain.get();
      const bool made = path.run(in, &ev);
      if (!past) {
        EXPECT_TRUE(made);
        EXPECT_NO_EXCEPTION(ev);
      } else {
        EXPECT_FALSE(made);
        if (path.refusal)
          EXPECT_RAISED(ev, path.refusal);
        else
          EXPECT_NO_EXCEPTION(ev);
      }
      reset_env(ev);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, AnyNestingPaths, ::testing::ValuesIn(kNestingPaths), RowName());

// Anys that hold no value, or one that takes no bytes, are no level: one may sit below the
// deepest any on every path.
TEST_F(AnyNesting, AnysWithoutBytesAreNoLevel)
{
  TcRef empty = make_struct("Empty", {});
  for (CORBA_TypeCode last : {static_cast<CORBA_TypeCode>(nullptr), TC_null, empty.get()}) {
    SCOPED_TRACE(last ? tc_text(last) : "no type");
    OrbPtr<CORBA_any> chain(any_chain(kMaxAnyNesting));
    CORBA_any *deepest = chain.get();
    for (unsigned i = 1; i < kMaxAnyNesting; i++)
      deepest = static_cast<CORBA_any *>(deepest->_value);
    CORBA_free(deepest->_value); // the long 7
    deepest->_type = TC_CORBA_any;
    auto *below = static_cast<CORBA_any *>(Nuvak_alloc_by_tc(TC_CORBA_any));
    deepest->_value = below;
    below->_type = last ? TcRef::dup(last).release() : nullptr;
    below->_value = last ? Nuvak_alloc_by_tc(last) : nullptr;

    OrbPtr<CORBA_any> copy(static_cast<CORBA_any *>(Nuvak_copy_value(chain.get(), TC_CORBA_any)));
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(Nuvak_any_equivalent(chain.get(), copy.get(), &ev));
    OrbPtr<CORBA_char> text(Nuvak_any_to_string(chain.get(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    OrbPtr<CORBA_any> read(Nuvak_any_from_string(nullptr, text.get(), &ev));
    ASSERT_NO_EXCEPTION(ev) << text.get();
    EXPECT_TRUE(Nuvak_any_equivalent(chain.get(), read.get(), &ev));
    OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(chain.get(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    OrbPtr<CORBA_any> decoded(Nuvak_cdr_decode(enc.get(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    OrbPtr<CORBA_sequence_octet> again(Nuvak_cdr_encode(decoded.get(), &ev)); // no type: tk_null
    ASSERT_NO_EXCEPTION(ev);
    ASSERT_EQ(enc->_length, again->_length);
    EXPECT_EQ(0, memcmp(enc->_buffer, again->_buffer, enc->_length));
    ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, chain.get(), &ev));
    EXPECT_NO_EXCEPTION(ev);
  }
}

} // namespace
