// Operations that apply to a DynAny of any type: the factory (batch creation too) and default
// values, the whole-value operations (type, from_any, assign, to_any, equal, copy, destroy), the
// typed insert and get family (DynAny values too), and iteration. Each draws its arguments from the
// input in a fixed order, after picking its target.
#include "harness.h"

namespace dynany_fuzz {

namespace {

// A value with the bits of an input word, so that floating-point values of every pattern occur.
template <class T, class Bits> T from_bits(Bits bits)
{
  // The copy below moves sizeof v bytes, so a narrower word would be read past its end and a wider
  // one would lose bits. The long double case of op_insert therefore compiles only where
  // CORBA_long_double is as wide as the word from in_.u64().
  static_assert(sizeof(T) == sizeof(Bits), "one input word per value");
  T v;
  // Copying keeps the bit pattern where a cast would convert the number: the word 0x3F800000
  // becomes 1.0f, and 0x7FC00000 a NaN.
  memcpy(&v, &bits, sizeof v);
  return v;
}

} // namespace

// --- Factory, default values, whole value ---

void Session::op_factory(unsigned which)
{
  // Any number above 4 other than 5 ends in destroy. Cases that make a DynAny hand it to add and
  // do not release it; the anys made along the way are freed here on success and failure alike.
  switch (which) {
  case 0: { // create_dyn_any from an any, or from null
    // The null branch calls neither pick nor make_any, so it draws nothing more from the input.
    CORBA_any *a = in_.below(8) == 0 ? nullptr : make_any(pick());
    CORBA_Object d = nullptr;
    // A false result from call opens the success branch. The lambda stores the new object in the
    // outer d, which the checks need afterwards, and returns whether the operation came back
    // empty-handed.
    if (!call("create_dyn_any", kBP | kNM, nullptr, false, [&](CORBA_Environment *ev) {
          d = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, a, ev);
          return d == nullptr;
        })) {
      CHECK(a != nullptr && d != nullptr, "create_dyn_any succeeded without a DynAny");
      CORBA_any *got = snapshot(d);
      CHECK(got != nullptr, "new DynAny unusable");
      // An any can have a type and no value memory. There is then nothing to compare with, and it
      // is enough that the new DynAny gives a snapshot.
      if (a->_value)
        CHECK(equivalent(got, a), "create_dyn_any holds another value");
      CORBA_free(got);
      add(d);
    }
    // From here on d is used by later operations while a is gone, so the comparison with a has to
    // come first.
    CORBA_free(a);
    break;
  }
  case 1: { // create_dyn_any_from_type_code
    CORBA_TypeCode tc = in_.below(8) == 0 ? nullptr : pick_tc();
    CORBA_Object d = nullptr;
    if (!call("create_dyn_any_from_type_code", kBP | kNM, nullptr, false,
              [&](CORBA_Environment *ev) {
                d = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, tc, ev);
                return d == nullptr;
              })) {
      CHECK(d != nullptr, "no DynAny");
      CORBA_any *got = snapshot(d);
      CHECK(got != nullptr, "new DynAny unusable");
      // The expected value is built independently of the DynAny. When no default can be made, only
      // the snapshot check above applies. Only want is freed, not val, because val is now held by
      // that any.
      if (void *val = Nuvak_dynany_new_default(tc)) {
        CORBA_any *want = any_over(tc, val);
        CHECK(equivalent(got, want), "not the default value");
        CORBA_free(want);
      }
      CORBA_free(got);
      add(d);
    }
    break;
  }
  case 2: { // Nuvak_dynany_new_default, also of null, and a DynAny over it
    // This operation takes no environment and does not go through call, so its name is set by hand
    // and arm and disarm enclose just the one call.
    g_op = "Nuvak_dynany_new_default";
    CORBA_TypeCode tc = in_.below(8) == 0 ? nullptr : pick_tc();
    arm();
    void *val = Nuvak_dynany_new_default(tc);
    disarm();
    // Without a type the result must be null. Null for a real type is accepted, and the case ends
    // below with nothing to free.
    CHECK(tc || !val, "a default value of no type");
    if (!val)
      break;
    CORBA_any *a = any_over(tc, val);
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    // This creation runs after disarm and outside call, so unlike in case 0 no exception is
    // acceptable: a default value must always be usable for a DynAny.
    CORBA_Object d = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, a, &ev);
    CHECK(d != nullptr && ev._major == CORBA_NO_EXCEPTION, "no DynAny over a default value");
    add(d);
    CORBA_free(a);
    break;
  }
  case 3: { // create_dyn_any_without_truncation, as create_dyn_any
    CORBA_any *a = in_.below(8) == 0 ? nullptr : make_any(pick());
    CORBA_Object d = nullptr;
    if (!call("create_dyn_any_without_truncation", kBP | kNM, nullptr, false,
              [&](CORBA_Environment *ev) {
                d = DynamicAny_DynAnyFactory_create_dyn_any_without_truncation(nullptr, a, ev);
                return d == nullptr;
              })) {
      CHECK(a != nullptr && d != nullptr, "create_dyn_any_without_truncation gave no DynAny");
      add(d);
    }
    CORBA_free(a);
    break;
  }
  case 4: { // create_multiple_dyn_anys: anys of any shape, the last perhaps without a type
    std::vector<CORBA_any *> anys;
    for (unsigned k = in_.below(4); k > 0; k--)
      anys.push_back(make_any(pick()));
    // These are shallow copies that share type and value pointers with anys. Clearing the last
    // _type below therefore leaves the original any whole for CORBA_free. The items must not be
    // freed themselves, and anys must outlive the checks that read them.
    std::vector<CORBA_any> items;
    for (CORBA_any *a : anys)
      items.push_back(*a);
    if (!items.empty() && in_.below(6) == 0)
      items.back()._type = nullptr;
    // The other six values pass the list as it is. With no list, success is a failure of the check
    // on arg below.
    const unsigned variant = in_.below(8); // 1: no buffer, 2: no list
    DynamicAny_AnySeq seq;
    const DynamicAny_AnySeq *arg = list_arg(&seq, items, variant == 1, variant == 2);
    // The flag changes only the call: the same contents are expected with either setting.
    const CORBA_boolean truncate = in_.flag();
    DynamicAny_DynAnySeq *made = nullptr;
    if (!call("create_multiple_dyn_anys", kBP | kNM, nullptr, false, [&](CORBA_Environment *ev) {
          made = DynamicAny_DynAnyFactory_create_multiple_dyn_anys(nullptr, arg, truncate, ev);
          return made == nullptr;
        })) {
      CHECK(made && arg && made->_length == items.size(), "not one DynAny per any");
      for (CORBA_unsigned_long i = 0; i < made->_length; i++) {
        CORBA_any *got = snapshot(made->_buffer[i]);
        // The results are compared by index, so a right set in the wrong order fails too. An item
        // without value memory needs only a snapshot.
        CHECK(got && (!items[i]._value || equivalent(got, &items[i])),
              "create_multiple_dyn_anys holds another value");
        CORBA_free(got);
      }
      // The sequence owns its handles and releases them in CORBA_free. The duplicate gives the
      // pool a reference of its own, so the first DynAny outlives the sequence while the others go
      // with it.
      if (made->_length > 0)
        add(CORBA_Object_duplicate(made->_buffer[0], nullptr));
    }
    CORBA_free(made);
    for (CORBA_any *a : anys)
      CORBA_free(a);
    break;
  }
  case 5: { // create_multiple_anys: handles of the pool, nil, foreign and invalidated included
    std::vector<CORBA_Object> items;
    for (unsigned k = in_.below(4); k > 0; k--)
      items.push_back(pick());
    const unsigned variant = in_.below(8); // 1: no buffer, 2: no list
    DynamicAny_DynAnySeq seq;
    const DynamicAny_DynAnySeq *arg = list_arg(&seq, items, variant == 1, variant == 2);
    DynamicAny_AnySeq *made = nullptr;
    if (!call("create_multiple_anys", kGuard | kNM, nullptr, false, [&](CORBA_Environment *ev) {
          made = DynamicAny_DynAnyFactory_create_multiple_anys(nullptr, arg, ev);
          return made == nullptr;
        })) {
      CHECK(made && arg && made->_length == items.size(), "not one any per DynAny");
      for (CORBA_unsigned_long i = 0; i < made->_length; i++) {
        // A source that gives no snapshot should have made the whole call fail, so a null want
        // after success is a violation and not a reason to skip the item.
        CORBA_any *want = snapshot(items[i]);
        CHECK(want && equivalent(&made->_buffer[i], want), "create_multiple_anys gave another");
        CORBA_free(want);
      }
    }
    CORBA_free(made);
    break;
  }
  default: { // destroy: raises nothing and changes nothing
    // The handle is not taken out of the pool here, so later operations can still pick it after
    // destroy.
    CORBA_Object h = pick();
    apply("destroy", 0, h, false, DynamicAny_DynAny_destroy);
    break;
  }
  }
}

void Session::op_whole(unsigned which)
{
  CORBA_Object h = pick();
  switch (which) {
  case 0: {
    CORBA_TypeCode tc = nullptr;
    if (!fetch("type", kGuard, h, DynamicAny_DynAny_type, &tc))
      CHECK(tc != nullptr, "no type");
    // Runs after a failure too, which is why tc starts as null.
    release_tc(tc);
    break;
  }
  case 1: {
    CORBA_any *a = in_.below(8) == 0 ? nullptr : make_any(h);
    // A component needs a value to write into its parent's (InvalidValue); a value that takes
    // no bytes is the same whether it has memory or not.
    if (!apply("from_any", kGuard | kTM | kIV | kNM, h, true, DynamicAny_DynAny_from_any, a)) {
      CORBA_any *got = snapshot(h);
      CHECK(got != nullptr, "from_any left the DynAny unusable");
      // The condition groups as (value or zero size) ? equivalent : no value. An any with memory,
      // or whose type takes no bytes, must compare equal; one of a sized type without memory must
      // leave the DynAny without memory as well.
      CHECK(a->_value || Nuvak_gather_alloc_info(a->_type) == 0 ? equivalent(got, a) : !got->_value,
            "from_any holds another value");
      CORBA_free(got);
    }
    CORBA_free(a);
    touch_all();
    break;
  }
  case 2: {
    CORBA_Object src = pick();
    // Taken before the call, because src may be h itself or share its value with h, and assign
    // could then change what it is compared with. A null want means that src has no value, so
    // assign must not succeed.
    CORBA_any *want = snapshot(src);
    if (!apply("assign", kGuard | kTM | kIV | kNM, h, true, DynamicAny_DynAny_assign, src)) {
      CHECK(want != nullptr, "assign from a source without a value");
      CORBA_any *got = snapshot(h);
      CHECK(got != nullptr && equivalent(got, want), "assign holds another value");
      CORBA_free(got);
    }
    CORBA_free(want);
    touch_all();
    break;
  }
  case 3: {
    CORBA_any *got = nullptr;
    if (!fetch("to_any", kGuard | kNM, h, DynamicAny_DynAny_to_any, &got)) {
      CHECK(got != nullptr, "no any");
      CORBA_any *want = snapshot(h);
      CHECK(equivalent(got, want), "to_any gave another value");
      CORBA_free(want);
    }
    CORBA_free(got);
    break;
  }
  case 4: {
    CORBA_Object other = pick();
    // The lambda reports a false answer like a missing result, but the check below is written for
    // both answers: unequal values must give false just as equal ones give true.
    CORBA_boolean same = CORBA_FALSE;
    if (!call("equal", kGuard, h, false, [&](CORBA_Environment *ev) {
          same = DynamicAny_DynAny_equal(h, other, ev);
          return !same;
        })) {
      CORBA_any *a = snapshot(h), *b = snapshot(other);
      CHECK(a && b, "equal of DynAnys without values");
      // The negations reduce both sides to plain truth values, so two different nonzero results
      // still count as agreeing.
      CHECK(!same == !equivalent(a, b), "equal disagrees with the values");
      CORBA_free(a);
      CORBA_free(b);
    }
    break;
  }
  default: {
    CORBA_Object c = nullptr;
    if (!fetch("copy", kGuard | kNM, h, DynamicAny_DynAny_copy, &c)) {
      CHECK(c != nullptr, "no copy");
      // A DynAny without value memory is copied as a default value.
      CORBA_any *a = snapshot(h), *b = snapshot(c);
      CHECK(a && b && (!a->_value || equivalent(a, b)), "the copy holds another value");
      CORBA_free(a);
      CORBA_free(b);
      add(c);
    }
    break;
  }
  }
}

// --- Typed insert and get ---

// Inserts one value; when that succeeded, the matching get must give it back.
void Session::op_insert(unsigned which)
{
  CORBA_Object h = pick();
  switch (which) {
  case 0:
    // The byte is passed as it comes, so booleans other than 0 and 1 are inserted too.
    return round_trip("insert_boolean", kTyped, h, DynamicAny_DynAny_insert_boolean,
                      DynamicAny_DynAny_get_boolean, in_.byte());
  case 1:
    return round_trip("insert_octet", kTyped, h, DynamicAny_DynAny_insert_octet,
                      DynamicAny_DynAny_get_octet, in_.byte());
  case 2:
    return round_trip("insert_char", kTyped, h, DynamicAny_DynAny_insert_char,
                      DynamicAny_DynAny_get_char, in_.byte());
  case 3:
    // A whole word is drawn and narrowed to the parameter type, so a short gets the low 16 bits:
    // 0x12345 is inserted as 0x2345.
    return round_trip("insert_short", kTyped, h, DynamicAny_DynAny_insert_short,
                      DynamicAny_DynAny_get_short, in_.u32());
  case 4:
    return round_trip("insert_ushort", kTyped, h, DynamicAny_DynAny_insert_ushort,
                      DynamicAny_DynAny_get_ushort, in_.u32());
  case 5:
    return round_trip("insert_wchar", kTyped, h, DynamicAny_DynAny_insert_wchar,
                      DynamicAny_DynAny_get_wchar, in_.u32());
  case 6:
    return round_trip("insert_long", kTyped, h, DynamicAny_DynAny_insert_long,
                      DynamicAny_DynAny_get_long, in_.u32());
  case 7:
    return round_trip("insert_ulong", kTyped, h, DynamicAny_DynAny_insert_ulong,
                      DynamicAny_DynAny_get_ulong, in_.u32());
  case 8:
    return round_trip("insert_longlong", kTyped, h, DynamicAny_DynAny_insert_longlong,
                      DynamicAny_DynAny_get_longlong, in_.u64());
  case 9:
    return round_trip("insert_ulonglong", kTyped, h, DynamicAny_DynAny_insert_ulonglong,
                      DynamicAny_DynAny_get_ulonglong, in_.u64());
  case 10:
    // Converting the word as a number would give only whole, non-negative floats; taking its bits
    // also reaches fractions, negatives, infinities and NaNs.
    return round_trip("insert_float", kTyped, h, DynamicAny_DynAny_insert_float,
                      DynamicAny_DynAny_get_float, from_bits<CORBA_float>(in_.u32()));
  case 11:
    return round_trip("insert_double", kTyped, h, DynamicAny_DynAny_insert_double,
                      DynamicAny_DynAny_get_double, from_bits<CORBA_double>(in_.u64()));
  case 12:
    return round_trip("insert_longdouble", kTyped, h, DynamicAny_DynAny_insert_longdouble,
                      DynamicAny_DynAny_get_longdouble, from_bits<CORBA_long_double>(in_.u64()));
  case 13: {
    // The text stays in a local because s points into it during the round trip. It is drawn before
    // the choice of null, so a null string uses up the same input.
    std::string text = in_.text();
    const char *s = in_.below(8) == 0 ? nullptr : text.c_str();
    return round_trip("insert_string", kTyped, h, DynamicAny_DynAny_insert_string,
                      DynamicAny_DynAny_get_string, s);
  }
  case 14:
    return round_trip("insert_typecode", kTyped, h, DynamicAny_DynAny_insert_typecode,
                      DynamicAny_DynAny_get_typecode, make_typecode_value());
  case 15:
    return round_trip("insert_reference", kTyped, h, DynamicAny_DynAny_insert_reference,
                      DynamicAny_DynAny_get_reference, make_reference());
  case 16: { // wide text, some characters past one byte, or null
    std::vector<CORBA_wchar> text;
    // The low bit is set so that a drawn character cannot be zero, even after narrowing, and end
    // the text early: 0x10000 cut to 16 bits would be 0, but with the bit set it is 1.
    for (char c : in_.text())
      text.push_back(static_cast<CORBA_wchar>(in_.flag() ? (in_.u32() | 1) : c));
    text.push_back(0);
    const CORBA_wchar *s = in_.below(8) == 0 ? nullptr : text.data();
    return round_trip("insert_wstring", kTyped, h, DynamicAny_DynAny_insert_wstring,
                      DynamicAny_DynAny_get_wstring, s);
  }
  case 17: { // the value of any handle, h itself and its components included
    CORBA_Object src = pick();
    // Must precede the insertion, which may overwrite src when it is h or one of its components.
    CORBA_any *want = snapshot(src);
    if (!apply("insert_dyn_any", kTyped, h, true, DynamicAny_DynAny_insert_dyn_any, src)) {
      CHECK(want != nullptr, "insert_dyn_any from a source without a value");
      // get_any reads the any held inside h, which is where the value went. A snapshot of h would
      // give the enclosing value, one level further out.
      CORBA_any *got =
          quietly([&](CORBA_Environment *ev) { return DynamicAny_DynAny_get_any(h, ev); });
      CHECK(got && equivalent(got, want), "get_any after insert_dyn_any gave another value");
      CORBA_free(got);
    }
    CORBA_free(want);
    return;
  }
  default: {
    CORBA_any *a = in_.below(8) == 0 ? nullptr : make_any(pick());
    // Not returned directly like the cases above, since a must live through the round trip and be
    // freed after it.
    round_trip("insert_any", kTyped, h, DynamicAny_DynAny_insert_any, DynamicAny_DynAny_get_any, a);
    CORBA_free(a);
    return;
  }
  }
}

// Gets one value of type T from h and drops it.
template <class T>
void Session::get_round(const char *name, CORBA_Object h,
                        T (*get)(CORBA_Object, CORBA_Environment *))
{
  // Value-initialised to zero or null, so that drop has a defined value when the get fails. What
  // was read is not judged here; op_insert compares values.
  T got{};
  fetch(name, kTyped, h, get, &got);
  drop(got);
}

void Session::op_get(unsigned which)
{
  CORBA_Object h = pick();
  // The numbering differs from op_insert after case 7: 8 is float here but longlong there.
  switch (which) {
  case 0:
    return get_round("get_boolean", h, DynamicAny_DynAny_get_boolean);
  case 1:
    return get_round("get_octet", h, DynamicAny_DynAny_get_octet);
  case 2:
    return get_round("get_char", h, DynamicAny_DynAny_get_char);
  case 3:
    return get_round("get_short", h, DynamicAny_DynAny_get_short);
  case 4:
    return get_round("get_ushort", h, DynamicAny_DynAny_get_ushort);
  case 5:
    return get_round("get_wchar", h, DynamicAny_DynAny_get_wchar);
  case 6:
    return get_round("get_long", h, DynamicAny_DynAny_get_long);
  case 7:
    return get_round("get_ulong", h, DynamicAny_DynAny_get_ulong);
  case 8:
    return get_round("get_float", h, DynamicAny_DynAny_get_float);
  case 9:
    return get_round("get_double", h, DynamicAny_DynAny_get_double);
  case 10:
    return get_round("get_longdouble", h, DynamicAny_DynAny_get_longdouble);
  case 11:
    return get_round("get_longlong", h, DynamicAny_DynAny_get_longlong);
  case 12:
    return get_round("get_ulonglong", h, DynamicAny_DynAny_get_ulonglong);
  case 13:
    return get_round("get_string", h, DynamicAny_DynAny_get_string);
  case 14:
    return get_round("get_wstring", h, DynamicAny_DynAny_get_wstring);
  case 15:
    return get_round("get_typecode", h, DynamicAny_DynAny_get_typecode);
  case 16:
    return get_round("get_reference", h, DynamicAny_DynAny_get_reference);
  case 17: { // a new DynAny over what get_any gives
    CORBA_Object d = nullptr;
    if (!fetch("get_dyn_any", kTyped, h, DynamicAny_DynAny_get_dyn_any, &d)) {
      CHECK(d != nullptr, "get_dyn_any gave no DynAny");
      // Read from h a second time, as an any, to compare with the DynAny. An inner any without
      // value memory has nothing to compare, though both reads must still succeed.
      CORBA_any *inner =
          quietly([&](CORBA_Environment *ev) { return DynamicAny_DynAny_get_any(h, ev); });
      CORBA_any *got = snapshot(d);
      CHECK(inner && got && (!inner->_value || equivalent(got, inner)),
            "get_dyn_any holds another value");
      CORBA_free(inner);
      CORBA_free(got);
      add(d);
    }
    return;
  }
  default: { // an any, unlike a TypeCode or a reference, is never nil
    CORBA_any *got = nullptr;
    if (!fetch("get_any", kTyped, h, DynamicAny_DynAny_get_any, &got))
      CHECK(got != nullptr, "get_any gave no any");
    CORBA_free(got);
    return;
  }
  }
}

// --- Iteration ---

void Session::op_iterate(unsigned which)
{
  CORBA_Object h = pick();
  switch (which) {
  case 0: {
    // Seek may answer false without raising anything, so the checks also need ok. They judge
    // accepted positions only; a refused one is not questioned.
    const CORBA_long i = make_position();
    CORBA_boolean ok = CORBA_FALSE;
    if (!call("seek", kGuard, h, false,
              [&](CORBA_Environment *ev) {
                ok = DynamicAny_DynAny_seek(h, i, ev);
                return !ok;
              }) &&
        ok) {
      // A union has its discriminator at 0 and its member at 1. Kinds up to tk_fixed without
      // components may accept only -1. The rest need a position below the count, so three
      // components allow 0 to 2; the sign is tested before the cast, which would turn -1 into a
      // huge number.
      const int kind = kind_of(h);
      if (kind == CORBA_tk_union)
        CHECK(i == 0 || i == 1, "seek accepted a union position other than 0 and 1");
      else if (kind <= static_cast<int>(CORBA_tk_fixed) && kind != CORBA_tk_struct &&
               kind != CORBA_tk_except && kind != CORBA_tk_sequence && kind != CORBA_tk_array)
        CHECK(i == -1, "seek on a value without components");
      else
        CHECK(i >= 0 && static_cast<CORBA_unsigned_long>(i) < count_of(h),
              "seek accepted a position past the components");
    }
    break;
  }
  case 1: {
    CORBA_unsigned_long n = 0;
    fetch("component_count", kGuard, h, DynamicAny_DynAny_component_count, &n);
    break;
  }
  case 2:
    add(current_component(h));
    break;
  case 3: {
    // False is an ordinary answer at the end of the components, so the result is not checked.
    CORBA_boolean moved = CORBA_FALSE;
    fetch("next", kGuard, h, DynamicAny_DynAny_next, &moved);
    break;
  }
  case 4:
    apply("rewind", kGuard, h, false, DynamicAny_DynAny_rewind);
    break;
  default: // a step down the tree: seek to a small position and take the component there
    // Added components can be picked as targets themselves, so repeated steps reach deeper levels.
    add(component_at(h, static_cast<CORBA_long>(in_.below(4))));
    break;
  }
}

} // namespace dynany_fuzz
