// Operations of the constructed types other than sequences: DynEnum, DynStruct (with the
// member pairs set_members and set_members_as_dyn_any are given: taken from a struct, then
// made short, long or mismatched), and DynUnion and DynArray, whose value operations are not
// implemented and must always raise.
#include "harness.h"

namespace dynany_fuzz {

// --- DynEnum ---

void Session::op_enum(unsigned which)
{
  CORBA_Object h = pick();
  // The handle may be nil, stale or no enum at all, so the guard exceptions and TypeMismatch are
  // allowed in each case; NO_MEMORY is added only where a string is returned.
  constexpr unsigned kEnum = kGuard | kTM | kIV;
  switch (which) {
  case 0: {
    CORBA_char *s = nullptr;
    if (!fetch("DynEnum_get_as_string", kEnum | kNM, h, DynamicAny_DynEnum_get_as_string, &s))
      CHECK(s != nullptr, "get_as_string gave no string");
    // If the call gave no string, s is still null and CORBA_free receives null.
    CORBA_free(s);
    break;
  }
  case 1: {
    // A name of the enum (absent ones as ""), another name, or null.
    std::string text = in_.text();
    const char *s = text.c_str();
    CORBA_TypeCode tc = type_of(h);
    CORBA_TypeCode ut = unalias(tc);
    // One time in eight the argument is null. The flag in the next branch is read only for an enum
    // with members, so the type of h decides how many input bytes this case uses.
    if (in_.below(8) == 0) {
      s = nullptr;
    } else if (ut && ut->rec->kind == CORBA_tk_enum && ut->rec->sub_parts && in_.flag()) {
      const char *n = ut->rec->subnames[in_.below(ut->rec->sub_parts)];
      // The name is copied into text because it belongs to the TypeCode, whose reference is
      // released before the call is made.
      text = n ? n : "";
      s = text.c_str();
    }
    release_tc(tc);
    return round_trip("DynEnum_set_as_string", kEnum, h, DynamicAny_DynEnum_set_as_string,
                      DynamicAny_DynEnum_get_as_string, s);
  }
  case 2: {
    CORBA_unsigned_long v = 0;
    fetch("DynEnum_get_as_ulong", kEnum, h, DynamicAny_DynEnum_get_as_ulong, &v);
    break;
  }
  default:
    // Half of the values are below 6, close to the size of a small enum, and the rest are any
    // 32-bit number. Both accepted and refused values are therefore common.
    return round_trip("DynEnum_set_as_ulong", kEnum, h, DynamicAny_DynEnum_set_as_ulong,
                      DynamicAny_DynEnum_get_as_ulong, in_.flag() ? in_.below(6) : in_.u32());
  }
}

// --- DynStruct ---

namespace {

const char *name_or_empty(const char *s)
{
  return s ? s : "";
}

// The pairs get_members gives must match the value pair by pair; returns whether they did.
bool members_match(const DynamicAny_NameValuePairSeq *got, const DynamicAny_NameValuePairSeq *want)
{
  if (got->_length != want->_length)
    return false;
  for (CORBA_unsigned_long i = 0; i < got->_length; i++) {
    // An absent name and an empty one count as the same, so a null id in one list matches "" in
    // the other.
    if (strcmp(name_or_empty(got->_buffer[i].id), name_or_empty(want->_buffer[i].id)) != 0 ||
        !equivalent(&got->_buffer[i].value, &want->_buffer[i].value))
      return false;
  }
  return true;
}

} // namespace

// The pairs are shallow copies: names and values still belong to orb or to anys, and both must
// outlive the call and the comparison after it. When the source is not a struct, the pairs start
// out empty.
void Session::set_members(CORBA_Object h)
{
  // Pairs from a struct (h itself or another handle), then made short, long or mismatched.
  DynamicAny_NameValuePairSeq *orb = members_of(in_.flag() ? h : pick());
  std::vector<DynamicAny_NameValuePair> pairs;
  if (orb)
    pairs.assign(orb->_buffer, orb->_buffer + orb->_length);
  std::vector<CORBA_any *> anys; // kept until after the call
  // Variants 0 to 6 change the pairs themselves, with 0 leaving them alone; 7 and 8 are passed on
  // to list_arg as its two flags.
  const unsigned variant = in_.below(9);
  // The index is drawn for every variant, so the input position does not depend on which variant
  // was chosen.
  const size_t i = pairs.empty() ? 0 : in_.below(pairs.size());
  switch (variant) {
  case 1: // short
    if (!pairs.empty())
      pairs.pop_back();
    break;
  case 2: { // long
    anys.push_back(make_any(pick()));
    // Only the any record is copied into the pair. The memory behind it stays with the entry in
    // anys.
    pairs.push_back({const_cast<CORBA_char *>(name()), *anys.back()});
    break;
  }
  case 3: // a wrong or absent name
    if (!pairs.empty())
      pairs[i].id = const_cast<CORBA_char *>(in_.flag() ? "zz" : nullptr);
    break;
  case 4: // two pairs swapped
    if (pairs.size() > 1)
      std::swap(pairs[0], pairs[pairs.size() - 1]);
    break;
  case 5: // a value of another type (or the same, by chance)
    if (!pairs.empty()) {
      anys.push_back(make_any(pick()));
      pairs[i].value = *anys.back();
    }
    break;
  case 6: // a value without memory
    if (!pairs.empty())
      pairs[i].value._value = nullptr;
    break;
  default:
    break;
  }
  DynamicAny_NameValuePairSeq seq;
  const DynamicAny_NameValuePairSeq *arg = list_arg(&seq, pairs, variant == 7, variant == 8);
  if (!apply("DynStruct_set_members", kGuard | kTM | kIV | kNM, h, true,
             DynamicAny_DynStruct_set_members, arg)) {
    DynamicAny_NameValuePairSeq *got = members_of(h);
    // When h has no value memory there are no members to read back, so a missing list is accepted
    // only then.
    CHECK(got || has_null_value(h), "no members after set_members");
    if (got) {
      // Reading members back proves that the call accepted the argument, so it must have had a
      // buffer or a length of 0.
      CHECK(arg && (arg->_buffer || arg->_length == 0), "set_members accepted no pairs");
      CHECK(members_match(got, arg), "set_members wrote other values");
      CORBA_free(got);
    }
  }
  finish_list_set(anys, orb);
}

void Session::set_members_as_dyn_any(CORBA_Object h)
{
  // Pairs from get_members_as_dyn_any of a struct, some of their DynAnys replaced.
  CORBA_Object from = in_.flag() ? h : pick();
  DynamicAny_NameDynAnyPairSeq *orb = quietly(
      [&](CORBA_Environment *ev) { return DynamicAny_DynStruct_get_members_as_dyn_any(from, ev); });
  std::vector<DynamicAny_NameDynAnyPair> pairs;
  if (orb)
    pairs.assign(orb->_buffer, orb->_buffer + orb->_length);
  // The handles are replaced before the variant is applied, so a pair appended by variant 2 keeps
  // the handle picked for it.
  mix_in_pool(pairs);
  const unsigned variant = in_.below(6);
  if (variant == 1 && !pairs.empty())
    pairs.pop_back();
  else if (variant == 2)
    pairs.push_back({const_cast<CORBA_char *>(name()), pick()});
  else if (variant == 3 && !pairs.empty())
    pairs[0].id = const_cast<CORBA_char *>("zz");
  DynamicAny_NameDynAnyPairSeq seq;
  const DynamicAny_NameDynAnyPairSeq *arg = list_arg(&seq, pairs, variant == 4, variant == 5);
  // The snapshots must precede the call: a source can be h or one of its components, whose value
  // the call itself changes.
  std::vector<CORBA_any *> want = snapshots(pairs);
  if (!apply("DynStruct_set_members_as_dyn_any", kGuard | kTM | kIV | kNM, h, true,
             DynamicAny_DynStruct_set_members_as_dyn_any, arg)) {
    DynamicAny_NameValuePairSeq *got = members_of(h);
    CHECK(got || has_null_value(h), "no members after set_members_as_dyn_any");
    if (got) {
      CHECK(arg && got->_length == pairs.size(), "set_members_as_dyn_any took a wrong count");
      for (CORBA_unsigned_long i = 0; i < got->_length; i++) {
        // A null entry in want stands for a handle that gave no any, so a successful call with
        // such a source is a violation too.
        CHECK(want[i] && equivalent(&got->_buffer[i].value, want[i]),
              "set_members_as_dyn_any wrote other values");
      }
      CORBA_free(got);
    }
  }
  finish_list_set(want, orb);
}

void Session::op_struct(unsigned which)
{
  CORBA_Object h = pick();
  constexpr unsigned kStruct = kGuard | kTM;
  switch (which) {
  case 0: {
    CORBA_char *s = nullptr;
    if (!fetch("DynStruct_current_member_name", kStruct | kIV | kNM, h,
               DynamicAny_DynStruct_current_member_name, &s))
      CHECK(s != nullptr, "current_member_name gave no name");
    CORBA_free(s);
    break;
  }
  case 1: {
    CORBA_TCKind kind = CORBA_tk_null;
    fetch("DynStruct_current_member_kind", kStruct | kIV, h,
          DynamicAny_DynStruct_current_member_kind, &kind);
    break;
  }
  case 2: {
    DynamicAny_NameValuePairSeq *got = nullptr;
    if (!fetch("DynStruct_get_members", kStruct | kNM, h, DynamicAny_DynStruct_get_members, &got)) {
      CHECK(got || has_null_value(h), "get_members gave nothing");
      if (got) {
        // A second, independent list is read and compared with the first, which also reads each
        // name and value of both.
        DynamicAny_NameValuePairSeq *again = members_of(h);
        CHECK(again && members_match(got, again), "get_members gave a broken copy");
        CORBA_free(again);
      }
    }
    CORBA_free(got);
    break;
  }
  case 3:
    set_members(h);
    break;
  case 4:
    take_dyn_anys("DynStruct_get_members_as_dyn_any", kStruct, h,
                  DynamicAny_DynStruct_get_members_as_dyn_any);
    break;
  default:
    set_members_as_dyn_any(h);
    break;
  }
}

// --- DynUnion and DynArray ---

void Session::op_union(unsigned which)
{
  CORBA_Object h = pick();
  // These sets hold no kMustRaise bit, so check_env accepts a call that does not raise as well as
  // one that raises a listed exception.
  constexpr unsigned kUnion = kGuard | kTM | kIV | kNM;
  switch (which) {
  case 0: {
    CORBA_Object d = nullptr;
    if (!fetch("DynUnion_get_discriminator", kUnion, h, DynamicAny_DynUnion_get_discriminator, &d))
      add(d);
    break;
  }
  case 1: {
    // d is borrowed from the pool and may be h itself, so nothing is released after the call.
    CORBA_Object d = pick();
    apply("DynUnion_set_discriminator", kUnion, h, true, DynamicAny_DynUnion_set_discriminator, d);
    break;
  }
  case 2:
    apply("DynUnion_set_to_default_member", kUnion, h, true,
          DynamicAny_DynUnion_set_to_default_member);
    break;
  case 3:
    apply("DynUnion_set_to_no_active_member", kUnion, h, true,
          DynamicAny_DynUnion_set_to_no_active_member);
    break;
  case 4: {
    CORBA_boolean none = CORBA_FALSE;
    fetch("DynUnion_has_no_active_member", kGuard | kTM | kIV, h,
          DynamicAny_DynUnion_has_no_active_member, &none);
    break;
  }
  case 5: {
    CORBA_TCKind kind = CORBA_tk_null;
    fetch("DynUnion_discriminator_kind", kGuard | kTM | kIV, h,
          DynamicAny_DynUnion_discriminator_kind, &kind);
    break;
  }
  case 6: {
    CORBA_Object m = nullptr;
    if (!fetch("DynUnion_member", kUnion | kIV, h, DynamicAny_DynUnion_member, &m))
      add(m);
    break;
  }
  case 7: {
    CORBA_char *s = nullptr;
    if (!fetch("DynUnion_member_name", kGuard | kTM | kIV | kNM, h, DynamicAny_DynUnion_member_name,
               &s))
      CHECK(s != nullptr, "member_name gave no name");
    CORBA_free(s);
    break;
  }
  case 8: {
    CORBA_TCKind kind = CORBA_tk_null;
    fetch("DynUnion_member_kind", kGuard | kTM | kIV, h, DynamicAny_DynUnion_member_kind, &kind);
    break;
  }
  case 9: {
    DynamicAny_AnySeq *got = nullptr;
    fetch("DynArray_get_elements", kGuard | kTM | kIV | kNM, h, DynamicAny_DynArray_get_elements,
          &got);
    CORBA_free(got);
    break;
  }
  default: {
    DynamicAny_AnySeq *elems = elements_of(pick());
    // The argument is a list the ORB built itself, or null. It can also be null when the flag is
    // set, because the picked handle may not be a sequence.
    const DynamicAny_AnySeq *arg = in_.flag() ? elems : nullptr;
    apply("DynArray_set_elements", kGuard | kTM | kIV | kNM, h, true,
          DynamicAny_DynArray_set_elements, arg);
    // elems is freed here even when null was passed, since arg only borrows it.
    CORBA_free(elems);
    break;
  }
  }
}

} // namespace dynany_fuzz
