// Handles that are not TypeCodes, in every TypeCode and any position of the text and CDR
// functions: a DynAny, an ORB object of the caller's, a block of zeros, a copy of a TypeCode's
// bytes under another interface, and a null where none is allowed. Each is refused with
// BAD_PARAM before anything is read through it or allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "memory/memory.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

NUVAK_DECLARE_SEQUENCE(TypeCodeSeq, CORBA_TypeCode);

// Makes every ORB allocation fail while it lives: a call that allocated before its refusal
// would raise NO_MEMORY instead.
class NoAllocations {
public:
  NoAllocations()
  {
    memory_fail_allocations_after(0);
  }
  ~NoAllocations()
  {
    memory_fail_allocations_after(-1);
  }
  NoAllocations(const NoAllocations &) = delete;
  NoAllocations &operator=(const NoAllocations &) = delete;
};

// The handles under test, made once per row.
struct Foreign {
  int destroyed = 0;
  ObjRef dyn{
      DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, TC_CORBA_long, nullptr)};
  ObjRef object = new_test_object(&destroyed);
  alignas(CORBA_TypeCode_struct) unsigned char zeros[sizeof(CORBA_TypeCode_struct) + 64] = {};
  const Nuvak_RootObject_Interface other_interface{0, nullptr};
  CORBA_TypeCode_struct lookalike;

  Foreign()
  {
    memcpy(&lookalike, TC_CORBA_long, sizeof lookalike);
    lookalike.parent.interface = &other_interface;
  }
};

struct HandleRow {
  const char *name;
  std::function<CORBA_TypeCode(Foreign &)> handle;
};
PRINT_ROW_BY_NAME(HandleRow)

const HandleRow kHandles[] = {
    {"DynAny", [](Foreign &f) { return reinterpret_cast<CORBA_TypeCode>(f.dyn.get()); }},
    {"OrbObject", [](Foreign &f) { return reinterpret_cast<CORBA_TypeCode>(f.object.get()); }},
    {"Zeros", [](Foreign &f) { return reinterpret_cast<CORBA_TypeCode>(f.zeros); }},
    {"Lookalike", [](Foreign &f) { return &f.lookalike; }},
    {"Null", [](Foreign &) { return static_cast<CORBA_TypeCode>(nullptr); }},
};

// The types of the values that carry the handle somewhere inside.
struct Types {
  TcRef anys = make_sequence(0, TC_CORBA_any);
  TcRef holder = make_struct("Holder", {{"n", TC_CORBA_long}, {"a", TC_CORBA_any}});
  TcRef choice =
      make_union("Choice", TC_CORBA_long, {{"l", 0, TC_CORBA_long}, {"a", 1, TC_CORBA_any}});
  TcRef types = make_sequence(0, TC_CORBA_TypeCode);
};

// The record behind a top-level any; the values reach the handle through these.
struct Values {
  CORBA_long one = 1;
  CORBA_any inner{}; // the any whose type is the handle
  CORBA_any elems[2]{};
  CORBA_sequence_CORBA_any anys{};
  struct {
    CORBA_long n;
    CORBA_any a;
  } holder{};
  CORBA_any holder_any{};
  struct {
    CORBA_long d;
    CORBA_any a;
  } choice{};
  CORBA_TypeCode held[2] = {};
  TypeCodeSeq types{};
  CORBA_any top{};
};

// Where the handle sits: the top any's record, built in v from the handle h.
struct PlaceRow {
  const char *name;
  bool null_allowed; // an any without a type, or a nil TypeCode value
  std::function<void(const Types &, Values &, CORBA_TypeCode h)> place;
};

const PlaceRow kPlaces[] = {
    {"AnyType", true,
     [](const Types &, Values &v, CORBA_TypeCode h) {
       v.top = {h, &v.one, CORBA_FALSE};
     }},
    {"AnyTypeWithoutValue", true,
     [](const Types &, Values &v, CORBA_TypeCode h) {
       v.top = {h, nullptr, CORBA_FALSE};
     }},
    {"SecondOfSequenceOfAnys", true,
     [](const Types &t, Values &v, CORBA_TypeCode h) {
       v.elems[0] = {TC_CORBA_long, &v.one, CORBA_FALSE};
       v.elems[1] = {h, &v.one, CORBA_FALSE};
       v.anys = {0, 2, v.elems, CORBA_FALSE};
       v.top = {t.anys, &v.anys, CORBA_FALSE};
     }},
    {"ThreeAnysDown", true,
     [](const Types &t, Values &v, CORBA_TypeCode h) {
       v.holder = {7, {h, &v.one, CORBA_FALSE}};
       v.holder_any = {t.holder, &v.holder, CORBA_FALSE};
       v.inner = {TC_CORBA_any, &v.holder_any, CORBA_FALSE};
       v.top = {TC_CORBA_any, &v.inner, CORBA_FALSE};
     }},
    {"SelectedUnionMember", true,
     [](const Types &t, Values &v, CORBA_TypeCode h) {
       v.choice = {1, {h, &v.one, CORBA_FALSE}};
       v.top = {t.choice, &v.choice, CORBA_FALSE};
     }},
    {"TypeCodeValue", true,
     [](const Types &, Values &v, CORBA_TypeCode h) {
       v.held[0] = h;
       v.top = {TC_CORBA_TypeCode, v.held, CORBA_FALSE};
     }},
    {"SecondOfSequenceOfTypeCodes", true,
     [](const Types &t, Values &v, CORBA_TypeCode h) {
       v.held[0] = TC_CORBA_long;
       v.held[1] = h;
       v.types = {0, 2, v.held, CORBA_FALSE};
       v.top = {t.types, &v.types, CORBA_FALSE};
     }},
};

// The functions that take an any, and whether each made a result.
struct AnyCall {
  const char *name;
  std::function<bool(const CORBA_any *, CORBA_Environment *)> call;
};

template <class T> bool made(T *result)
{
  CORBA_free(result);
  return result != nullptr;
}

const AnyCall kAnyCalls[] = {
    {"any_to_string",
     [](const CORBA_any *a, CORBA_Environment *ev) { return made(Nuvak_any_to_string(a, ev)); }},
    {"any_to_string_indented",
     [](const CORBA_any *a, CORBA_Environment *ev) {
       return made(Nuvak_any_to_string_indented(a, 2, ev));
     }},
    {"cdr_encode",
     [](const CORBA_any *a, CORBA_Environment *ev) { return made(Nuvak_cdr_encode(a, ev)); }},
    {"cdr_encode_value",
     [](const CORBA_any *a, CORBA_Environment *ev) { return made(Nuvak_cdr_encode_value(a, ev)); }},
};

class ForeignHandles : public DynTestP<HandleRow> {
protected:
  CORBA_TypeCode handle()
  {
    return GetParam().handle(foreign_);
  }
  bool is_null() const
  {
    return std::string(GetParam().name) == "Null";
  }
  // Runs call with every ORB allocation failing: it must raise BAD_PARAM and make nothing.
  void expect_refused(const std::function<bool(CORBA_Environment *)> &call)
  {
    bool result;
    {
      NoAllocations none;
      result = call(&ev);
    }
    EXPECT_FALSE(result);
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    reset_env(ev);
  }

  Foreign foreign_;
};

TEST_P(ForeignHandles, TypeCodeToStringRefuses)
{
  CORBA_TypeCode h = handle();
  expect_refused([&](CORBA_Environment *e) { return made(Nuvak_TypeCode_to_string(h, e)); });
}

TEST_P(ForeignHandles, DecodeValueRefusesTheType)
{
  CORBA_any one{TC_CORBA_long, nullptr, CORBA_FALSE};
  CORBA_long l = 5;
  one._value = &l;
  OrbPtr<CORBA_sequence_octet> data(Nuvak_cdr_encode_value(&one, &ev));
  ASSERT_NO_EXCEPTION(ev);
  CORBA_TypeCode h = handle();
  expect_refused(
      [&](CORBA_Environment *e) { return made(Nuvak_cdr_decode_value(data.get(), h, e)); });
}

TEST_P(ForeignHandles, AnyFromStringRefusesTheType)
{
  CORBA_TypeCode h = handle();
  if (is_null()) { // no type given: the text gives it
    OrbPtr<CORBA_any> v(Nuvak_any_from_string(h, "long 1", &ev));
    EXPECT_NE(v, nullptr);
    EXPECT_NO_EXCEPTION(ev);
    return;
  }
  expect_refused([&](CORBA_Environment *e) { return made(Nuvak_any_from_string(h, "1", e)); });
}

// Every function that reads an any, with the handle in every place a value can hold one.
TEST_P(ForeignHandles, AnyReadersRefuseTheHandleAnywhereInTheValue)
{
  Types types;
  CORBA_TypeCode h = handle();
  for (const PlaceRow &place : kPlaces) {
    for (const AnyCall &call : kAnyCalls) {
      SCOPED_TRACE(std::string(call.name) + " with the handle at " + place.name);
      Values v;
      place.place(types, v, h);
      if (is_null() && place.null_allowed) {
        EXPECT_TRUE(call.call(&v.top, &ev));
        EXPECT_NO_EXCEPTION(ev);
        reset_env(ev);
        continue;
      }
      expect_refused([&](CORBA_Environment *e) { return call.call(&v.top, e); });
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Text, ForeignHandles, ::testing::ValuesIn(kHandles), RowName());

} // namespace
