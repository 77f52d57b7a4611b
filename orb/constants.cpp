// The TypeCode constants: a private record for each, built from the layout table, behind a
// public handle of fixed size. Programs and the library use the same handle, so a constant is
// recognised by its address wherever it comes from.
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"

namespace {

// Builds the statically stored TypeCode constants in layers: functions fill a TypeCodeRecord by
// value, each result becomes a global record, and a handle pointing at that record is what other
// code holds. Basic types come first, and structs, sequences and aliases then refer to earlier
// handles through small static arrays. Records keep bare pointers to those arrays and copy
// nothing, so the arrays need static storage and must agree with the counts and depths passed
// beside them. A switch at the end maps a bare kind to its public handle.
constexpr TypeCodeRecord constant_rec(CORBA_TCKind kind, const char *id, const char *name)
{
  const OrbLayout l = orb_primitive_layout(kind);
  // Fields not set below keep their value-initialised state: no subtypes, no sub_parts and length
  // 0. The comparison of TypeCodes reads a null subtypes as a type without parts, so basic
  // constants never use up its allowance of pairs.
  TypeCodeRecord r{};
  r.kind = kind;
  r.c_align = static_cast<CORBA_short>(l.align);
  r.size = l.size;
  r.flags = l.flags;
  // The cast only fits a literal to the record's non-const field. The text is still a string
  // literal, so nothing may write to it or free it.
  r.repo_id = const_cast<CORBA_char *>(id);
  r.name = const_cast<CORBA_char *>(name);
  // Minus one matches no member index, so it stands for no default member. Leaving the field at
  // zero would name the first member instead.
  r.default_index = -1;
  // A basic type counts as one level. Each struct, sequence or alias built over it adds one more,
  // which the functions below set by hand.
  r.depth = 1;
  return r;
}

// For types that carry a name but no repository id of their own.
constexpr TypeCodeRecord basic_rec(CORBA_TCKind kind, const char *name)
{
  return constant_rec(kind, "", name);
}

// A struct constant over a C record of exactly these members, all of them basic types that own
// something: offsets lists their offsets, then their indexes.
constexpr TypeCodeRecord struct_rec(const char *id, const char *name, OrbLayout l,
                                    CORBA_unsigned_long n, CORBA_TypeCode *types,
                                    CORBA_char **names, size_t *offsets)
{
  // The layout constant_rec looked up for the bare struct kind is replaced just below by that of
  // the real C record, since size and alignment depend on the members.
  TypeCodeRecord r = constant_rec(CORBA_tk_struct, id, name);
  r.size = l.size;
  r.c_align = static_cast<CORBA_short>(l.align);
  r.flags = l.flags;
  r.sub_parts = n;
  r.subtypes = types;
  r.subnames = names;
  // The array must hold n offsets followed by one entry for each owning member. With n = 2 and
  // both owning that makes four entries: offsets at 0 and 1, ownership at 2 and 3.
  r.offsets = offsets;
  // Assumes that all n members own something. A record where fewer do must go through owning_only,
  // or readers of the ownership entries would run past the end of the array.
  r.owning = n;
  // One level for the struct and one for its members, which holds only while every member is a
  // basic type.
  r.depth = 2;
  return r;
}

// An exception is laid out exactly as a struct and differs only in kind. That difference matters
// to comparison, which rejects two types of unlike kind before looking at their members.
constexpr TypeCodeRecord except_rec(const char *id, const char *name, OrbLayout l,
                                    CORBA_unsigned_long n, CORBA_TypeCode *types,
                                    CORBA_char **names, size_t *offsets)
{
  TypeCodeRecord r = struct_rec(id, name, l, n, types, names, offsets);
  r.kind = CORBA_tk_except;
  return r;
}

// The record with n of its members owning something, their indexes after the offsets.
constexpr TypeCodeRecord owning_only(TypeCodeRecord r, CORBA_unsigned_long n)
{
  // Only the count changes. The array the record already points at must hold exactly this many
  // ownership entries after its offsets.
  r.owning = n;
  return r;
}

// The depth of the element is passed in because its record is a mutable global, which a constant
// expression may not read. Callers must therefore keep the number in step with the element type.
constexpr TypeCodeRecord sequence_rec(CORBA_TypeCode *elem, CORBA_unsigned_long elem_depth)
{
  // Size, alignment and flags are those of any sequence, whatever its elements are. A walk that
  // cares about the elements looks at the flags of the element type itself, as the elements step
  // of the value checks does.
  TypeCodeRecord r = constant_rec(CORBA_tk_sequence, "", "");
  // Points at a one-entry array, while sub_parts stays 0. Code that handles sequences reads
  // subtypes[0] because of the kind, not because of the count.
  r.subtypes = elem;
  r.depth = elem_depth + 1;
  return r;
}

// The handle stores only the address of the record, so both need static storage. Two handles may
// share one record, and comparison then finds them alike at once because it compares record
// addresses first.
constexpr CORBA_TypeCode_struct handle(TypeCodeRecord *rec)
{
  return {{&orb_typecode_if, -1}, rec};
}

// A named alias of a sequence: it lays out as the sequence it stands for.
constexpr TypeCodeRecord sequence_alias_rec(const char *id, const char *name,
                                            CORBA_TypeCode *content,
                                            CORBA_unsigned_long content_depth)
{
  // The layout is taken from the sequence kind, so that code using the size, alignment or flags of
  // the alias gets the right answer without first resolving it.
  const OrbLayout l = orb_primitive_layout(CORBA_tk_sequence);
  TypeCodeRecord r = constant_rec(CORBA_tk_alias, id, name);
  r.size = l.size;
  r.c_align = static_cast<CORBA_short>(l.align);
  r.flags = l.flags;
  r.subtypes = content;
  // An alias counts as a level of its own: over a sequence of depth 2 it gets depth 3.
  r.depth = content_depth + 1;
  return r;
}

TypeCodeRecord null_rec = basic_rec(CORBA_tk_null, "null");
TypeCodeRecord void_rec = basic_rec(CORBA_tk_void, "void");
TypeCodeRecord short_rec = basic_rec(CORBA_tk_short, "short");
TypeCodeRecord long_rec = basic_rec(CORBA_tk_long, "long");
TypeCodeRecord ushort_rec = basic_rec(CORBA_tk_ushort, "unsigned short");
TypeCodeRecord ulong_rec = basic_rec(CORBA_tk_ulong, "unsigned long");
TypeCodeRecord float_rec = basic_rec(CORBA_tk_float, "float");
TypeCodeRecord double_rec = basic_rec(CORBA_tk_double, "double");
TypeCodeRecord boolean_rec = basic_rec(CORBA_tk_boolean, "boolean");
TypeCodeRecord char_rec = basic_rec(CORBA_tk_char, "char");
TypeCodeRecord octet_rec = basic_rec(CORBA_tk_octet, "octet");
TypeCodeRecord any_rec = basic_rec(CORBA_tk_any, "any");
TypeCodeRecord typecode_rec = basic_rec(CORBA_tk_TypeCode, "TypeCode");
TypeCodeRecord principal_rec = basic_rec(CORBA_tk_Principal, "Principal");
// Built with constant_rec directly because, unlike its neighbours, it has a repository id.
TypeCodeRecord object_rec = constant_rec(CORBA_tk_objref, "IDL:omg.org/CORBA/Object:1.0", "Object");
TypeCodeRecord string_rec = basic_rec(CORBA_tk_string, "string");
TypeCodeRecord longlong_rec = basic_rec(CORBA_tk_longlong, "long long");
TypeCodeRecord ulonglong_rec = basic_rec(CORBA_tk_ulonglong, "unsigned long long");
TypeCodeRecord longdouble_rec = basic_rec(CORBA_tk_longdouble, "long double");
TypeCodeRecord wchar_rec = basic_rec(CORBA_tk_wchar, "wchar");
TypeCodeRecord wstring_rec = basic_rec(CORBA_tk_wstring, "wstring");

// An object reference like object_rec but with its own id and name. It serves as the type of the
// value member in NameDynAnyPair.
TypeCodeRecord dynany_objref_rec =
    constant_rec(CORBA_tk_objref, "IDL:omg.org/DynamicAny/DynAny:1.0", "DynAny");
CORBA_TypeCode_struct dynany_objref_tc = handle(&dynany_objref_rec);

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_null_struct = handle(&null_rec);
CORBA_TypeCode_struct TC_void_struct = handle(&void_rec);
CORBA_TypeCode_struct TC_CORBA_short_struct = handle(&short_rec);
CORBA_TypeCode_struct TC_CORBA_long_struct = handle(&long_rec);
CORBA_TypeCode_struct TC_CORBA_unsigned_short_struct = handle(&ushort_rec);
CORBA_TypeCode_struct TC_CORBA_unsigned_long_struct = handle(&ulong_rec);
CORBA_TypeCode_struct TC_CORBA_float_struct = handle(&float_rec);
CORBA_TypeCode_struct TC_CORBA_double_struct = handle(&double_rec);
CORBA_TypeCode_struct TC_CORBA_boolean_struct = handle(&boolean_rec);
CORBA_TypeCode_struct TC_CORBA_char_struct = handle(&char_rec);
CORBA_TypeCode_struct TC_CORBA_octet_struct = handle(&octet_rec);
CORBA_TypeCode_struct TC_CORBA_any_struct = handle(&any_rec);
CORBA_TypeCode_struct TC_CORBA_TypeCode_struct = handle(&typecode_rec);
CORBA_TypeCode_struct TC_CORBA_Principal_struct = handle(&principal_rec);
CORBA_TypeCode_struct TC_CORBA_Object_struct = handle(&object_rec);
CORBA_TypeCode_struct TC_CORBA_string_struct = handle(&string_rec);
CORBA_TypeCode_struct TC_CORBA_long_long_struct = handle(&longlong_rec);
CORBA_TypeCode_struct TC_CORBA_unsigned_long_long_struct = handle(&ulonglong_rec);
CORBA_TypeCode_struct TC_CORBA_long_double_struct = handle(&longdouble_rec);
CORBA_TypeCode_struct TC_CORBA_wchar_struct = handle(&wchar_rec);
CORBA_TypeCode_struct TC_CORBA_wstring_struct = handle(&wstring_rec);

} // extern "C"

namespace {

// Writable arrays rather than literals, because the name lists hold non-const character pointers,
// to which C++ does not convert a string literal.
char kIdName[] = "id";
char kValueName[] = "value";

// Types, names and offsets are parallel arrays: index 0 is id and index 1 is value in each.
// Reordering one means reordering the others and the ownership entries.
CORBA_TypeCode nvp_types[] = {&TC_CORBA_string_struct, &TC_CORBA_any_struct};
CORBA_TypeCode ndp_types[] = {&TC_CORBA_string_struct, &dynany_objref_tc};
// Shared by both pair structs, whose members have the same names in the same order.
CORBA_char *pair_names[] = {kIdName, kValueName};
size_t nvp_offsets[] = {
    offsetof(DynamicAny_NameValuePair, id), offsetof(DynamicAny_NameValuePair, value),
    orb_owned_entry(0, OrbOwned::kString), orb_owned_entry(1, OrbOwned::kOther)};
// The same shape as nvp_offsets, but the second member is an object reference and is marked as
// one, so that it is released as a reference.
size_t ndp_offsets[] = {
    offsetof(DynamicAny_NameDynAnyPair, id), offsetof(DynamicAny_NameDynAnyPair, value),
    orb_owned_entry(0, OrbOwned::kString), orb_owned_entry(1, OrbOwned::kReference)};

TypeCodeRecord nvp_rec =
    struct_rec("IDL:omg.org/DynamicAny/NameValuePair:1.0", "NameValuePair",
               orb_layout_of<DynamicAny_NameValuePair>(kTcOwns | kTcHoldsAny | kTcChecked), 2,
               nvp_types, pair_names, nvp_offsets);
// Unlike NameValuePair it carries neither kTcHoldsAny nor kTcChecked: a string and a reference
// give the value checks nothing to inspect, so they skip it whole.
TypeCodeRecord ndp_rec = struct_rec("IDL:omg.org/DynamicAny/NameDynAnyPair:1.0", "NameDynAnyPair",
                                    orb_layout_of<DynamicAny_NameDynAnyPair>(kTcOwns), 2, ndp_types,
                                    pair_names, ndp_offsets);

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_DynamicAny_NameValuePair_struct = handle(&nvp_rec);
CORBA_TypeCode_struct TC_DynamicAny_NameDynAnyPair_struct = handle(&ndp_rec);

} // extern "C"

namespace {

char kOffsetName[] = "offset";
char kMessageName[] = "message";

CORBA_TypeCode parse_error_types[] = {&TC_CORBA_unsigned_long_struct, &TC_CORBA_string_struct};
CORBA_char *parse_error_names[] = {kOffsetName, kMessageName};
// Two offsets and a single ownership entry. The entry names member 1, the message, although it is
// the first in the ownership part, because the offset member is a plain number that owns nothing.
size_t parse_error_offsets[] = {offsetof(Nuvak_ParseError, offset),
                                offsetof(Nuvak_ParseError, message),
                                orb_owned_entry(1, OrbOwned::kString)};

// The value of a ParseError owns its message, so the environment's free releases it.
TypeCodeRecord parse_error_rec = owning_only(
    except_rec("IDL:nuvak/ParseError:1.0", "ParseError", orb_layout_of<Nuvak_ParseError>(kTcOwns),
               2, parse_error_types, parse_error_names, parse_error_offsets),
    1);

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_Nuvak_ParseError_struct = handle(&parse_error_rec);

} // extern "C"

namespace {

// One-entry arrays holding the element type, since a record refers to its subtypes through a
// pointer to an array.
CORBA_TypeCode nvp_seq_elem[] = {&TC_DynamicAny_NameValuePair_struct};
CORBA_TypeCode ndp_seq_elem[] = {&TC_DynamicAny_NameDynAnyPair_struct};
CORBA_TypeCode any_seq_elem[] = {&TC_CORBA_any_struct};
CORBA_TypeCode obj_seq_elem[] = {&TC_CORBA_Object_struct};

// A pair struct is two basic members deep, so its sequence three.
TypeCodeRecord nvp_seq_rec = sequence_rec(nvp_seq_elem, 2);
TypeCodeRecord ndp_seq_rec = sequence_rec(ndp_seq_elem, 2);
// An any counts as one level whatever it holds at run time, so this sequence has depth 2.
TypeCodeRecord any_seq_rec = sequence_rec(any_seq_elem, 1);
TypeCodeRecord obj_seq_rec = sequence_rec(obj_seq_elem, 1);

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_CORBA_sequence_DynamicAny_NameValuePair_struct = handle(&nvp_seq_rec);
CORBA_TypeCode_struct TC_CORBA_sequence_DynamicAny_NameDynAnyPair_struct = handle(&ndp_seq_rec);
CORBA_TypeCode_struct TC_CORBA_sequence_CORBA_any_struct = handle(&any_seq_rec);
CORBA_TypeCode_struct TC_CORBA_sequence_CORBA_Object_struct = handle(&obj_seq_rec);

} // extern "C"

// The standard sequences of the basic types: each an alias, with the standard id, of an
// unbounded sequence that has no name of its own.
namespace {

// Each basic type goes through the same chain: element array, sequence record, private handle,
// content array, alias record and public handle. A new one needs all six links, in this order,
// because each takes the address of the one before.
CORBA_TypeCode boolean_seq_elem[] = {&TC_CORBA_boolean_struct};
CORBA_TypeCode octet_seq_elem[] = {&TC_CORBA_octet_struct};
CORBA_TypeCode char_seq_elem[] = {&TC_CORBA_char_struct};
CORBA_TypeCode wchar_seq_elem[] = {&TC_CORBA_wchar_struct};
CORBA_TypeCode short_seq_elem[] = {&TC_CORBA_short_struct};
CORBA_TypeCode ushort_seq_elem[] = {&TC_CORBA_unsigned_short_struct};
CORBA_TypeCode long_seq_elem[] = {&TC_CORBA_long_struct};
CORBA_TypeCode ulong_seq_elem[] = {&TC_CORBA_unsigned_long_struct};
CORBA_TypeCode longlong_seq_elem[] = {&TC_CORBA_long_long_struct};
CORBA_TypeCode ulonglong_seq_elem[] = {&TC_CORBA_unsigned_long_long_struct};
CORBA_TypeCode float_seq_elem[] = {&TC_CORBA_float_struct};
CORBA_TypeCode double_seq_elem[] = {&TC_CORBA_double_struct};
CORBA_TypeCode longdouble_seq_elem[] = {&TC_CORBA_long_double_struct};

// The elements are basic types of depth 1, so these sequences have depth 2, the number passed as
// content depth to the aliases below.
TypeCodeRecord boolean_seq_rec = sequence_rec(boolean_seq_elem, 1);
TypeCodeRecord octet_seq_rec = sequence_rec(octet_seq_elem, 1);
TypeCodeRecord char_seq_rec = sequence_rec(char_seq_elem, 1);
TypeCodeRecord wchar_seq_rec = sequence_rec(wchar_seq_elem, 1);
TypeCodeRecord short_seq_rec = sequence_rec(short_seq_elem, 1);
TypeCodeRecord ushort_seq_rec = sequence_rec(ushort_seq_elem, 1);
TypeCodeRecord long_seq_rec = sequence_rec(long_seq_elem, 1);
TypeCodeRecord ulong_seq_rec = sequence_rec(ulong_seq_elem, 1);
TypeCodeRecord longlong_seq_rec = sequence_rec(longlong_seq_elem, 1);
TypeCodeRecord ulonglong_seq_rec = sequence_rec(ulonglong_seq_elem, 1);
TypeCodeRecord float_seq_rec = sequence_rec(float_seq_elem, 1);
TypeCodeRecord double_seq_rec = sequence_rec(double_seq_elem, 1);
TypeCodeRecord longdouble_seq_rec = sequence_rec(longdouble_seq_elem, 1);

// Handles of the plain sequences, private to these definitions and reached from outside through
// the aliases that have them as content.
CORBA_TypeCode_struct boolean_seq_tc = handle(&boolean_seq_rec);
// The octet record also gets a second handle, orb_octet_sequence_tc. The two addresses differ, but
// comparison treats them as the same type because they share the record.
CORBA_TypeCode_struct octet_seq_tc = handle(&octet_seq_rec);
CORBA_TypeCode_struct char_seq_tc = handle(&char_seq_rec);
CORBA_TypeCode_struct wchar_seq_tc = handle(&wchar_seq_rec);
CORBA_TypeCode_struct short_seq_tc = handle(&short_seq_rec);
CORBA_TypeCode_struct ushort_seq_tc = handle(&ushort_seq_rec);
CORBA_TypeCode_struct long_seq_tc = handle(&long_seq_rec);
CORBA_TypeCode_struct ulong_seq_tc = handle(&ulong_seq_rec);
CORBA_TypeCode_struct longlong_seq_tc = handle(&longlong_seq_rec);
CORBA_TypeCode_struct ulonglong_seq_tc = handle(&ulonglong_seq_rec);
CORBA_TypeCode_struct float_seq_tc = handle(&float_seq_rec);
CORBA_TypeCode_struct double_seq_tc = handle(&double_seq_rec);
CORBA_TypeCode_struct longdouble_seq_tc = handle(&longdouble_seq_rec);

CORBA_TypeCode boolean_seq_content[] = {&boolean_seq_tc};
CORBA_TypeCode octet_seq_content[] = {&octet_seq_tc};
CORBA_TypeCode char_seq_content[] = {&char_seq_tc};
CORBA_TypeCode wchar_seq_content[] = {&wchar_seq_tc};
CORBA_TypeCode short_seq_content[] = {&short_seq_tc};
CORBA_TypeCode ushort_seq_content[] = {&ushort_seq_tc};
CORBA_TypeCode long_seq_content[] = {&long_seq_tc};
CORBA_TypeCode ulong_seq_content[] = {&ulong_seq_tc};
CORBA_TypeCode longlong_seq_content[] = {&longlong_seq_tc};
CORBA_TypeCode ulonglong_seq_content[] = {&ulonglong_seq_tc};
CORBA_TypeCode float_seq_content[] = {&float_seq_tc};
CORBA_TypeCode double_seq_content[] = {&double_seq_tc};
CORBA_TypeCode longdouble_seq_content[] = {&longdouble_seq_tc};

// Being aliases, these differ from the plain sequence under CORBA_TypeCode_equal, where the kinds
// do not match, but match it under CORBA_TypeCode_equivalent, which resolves aliases first.
TypeCodeRecord boolean_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/BooleanSeq:1.0", "BooleanSeq", boolean_seq_content, 2);
TypeCodeRecord octet_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/OctetSeq:1.0", "OctetSeq", octet_seq_content, 2);
TypeCodeRecord char_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/CharSeq:1.0", "CharSeq", char_seq_content, 2);
TypeCodeRecord wchar_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/WCharSeq:1.0", "WCharSeq", wchar_seq_content, 2);
TypeCodeRecord short_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/ShortSeq:1.0", "ShortSeq", short_seq_content, 2);
TypeCodeRecord ushort_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/UShortSeq:1.0", "UShortSeq", ushort_seq_content, 2);
TypeCodeRecord long_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/LongSeq:1.0", "LongSeq", long_seq_content, 2);
TypeCodeRecord ulong_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/ULongSeq:1.0", "ULongSeq", ulong_seq_content, 2);
TypeCodeRecord longlong_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/LongLongSeq:1.0", "LongLongSeq", longlong_seq_content, 2);
TypeCodeRecord ulonglong_seq_alias_rec = sequence_alias_rec(
    "IDL:omg.org/CORBA/ULongLongSeq:1.0", "ULongLongSeq", ulonglong_seq_content, 2);
TypeCodeRecord float_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/FloatSeq:1.0", "FloatSeq", float_seq_content, 2);
TypeCodeRecord double_seq_alias_rec =
    sequence_alias_rec("IDL:omg.org/CORBA/DoubleSeq:1.0", "DoubleSeq", double_seq_content, 2);
TypeCodeRecord longdouble_seq_alias_rec = sequence_alias_rec(
    "IDL:omg.org/CORBA/LongDoubleSeq:1.0", "LongDoubleSeq", longdouble_seq_content, 2);

} // namespace

// The unaliased octet sequence, for the CDR code's encapsulations.
CORBA_TypeCode_struct orb_octet_sequence_tc = handle(&octet_seq_rec);

extern "C" {

// The public handles point at the alias records, so asking one for its kind gives an alias, not a
// sequence.
CORBA_TypeCode_struct TC_CORBA_BooleanSeq_struct = handle(&boolean_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_OctetSeq_struct = handle(&octet_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_CharSeq_struct = handle(&char_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_WCharSeq_struct = handle(&wchar_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_ShortSeq_struct = handle(&short_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_UShortSeq_struct = handle(&ushort_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_LongSeq_struct = handle(&long_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_ULongSeq_struct = handle(&ulong_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_LongLongSeq_struct = handle(&longlong_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_ULongLongSeq_struct = handle(&ulonglong_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_FloatSeq_struct = handle(&float_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_DoubleSeq_struct = handle(&double_seq_alias_rec);
CORBA_TypeCode_struct TC_CORBA_LongDoubleSeq_struct = handle(&longdouble_seq_alias_rec);

} // extern "C"

// Gives the shared public handle for a kind that needs no further description, and null for the
// others, so callers must be ready for null. Nothing is allocated.
CORBA_TypeCode orb_constant_tc(CORBA_TCKind kind)
{
  switch (kind) {
  case CORBA_tk_null:
    return TC_null;
  case CORBA_tk_void:
    return TC_void;
  case CORBA_tk_short:
    return TC_CORBA_short;
  case CORBA_tk_long:
    return TC_CORBA_long;
  case CORBA_tk_ushort:
    return TC_CORBA_unsigned_short;
  case CORBA_tk_ulong:
    return TC_CORBA_unsigned_long;
  case CORBA_tk_float:
    return TC_CORBA_float;
  case CORBA_tk_double:
    return TC_CORBA_double;
  case CORBA_tk_boolean:
    return TC_CORBA_boolean;
  case CORBA_tk_char:
    return TC_CORBA_char;
  case CORBA_tk_octet:
    return TC_CORBA_octet;
  case CORBA_tk_any:
    return TC_CORBA_any;
  case CORBA_tk_TypeCode:
    return TC_CORBA_TypeCode;
  case CORBA_tk_Principal:
    return TC_CORBA_Principal;
  // A bare kind cannot say which interface is meant, so this is the general Object type, never a
  // specific one such as DynAny.
  case CORBA_tk_objref:
    return TC_CORBA_Object;
  case CORBA_tk_string:
    return TC_CORBA_string;
  case CORBA_tk_longlong:
    return TC_CORBA_long_long;
  case CORBA_tk_ulonglong:
    return TC_CORBA_unsigned_long_long;
  case CORBA_tk_longdouble:
    return TC_CORBA_long_double;
  case CORBA_tk_wchar:
    return TC_CORBA_wchar;
  case CORBA_tk_wstring:
    return TC_CORBA_wstring;
  // These kinds need more than the kind itself, such as members, an element type, digits or a
  // repository id, so no single constant can stand for them. They are listed instead of using a
  // default, which lets a compiler warn when a new kind is left out.
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_enum:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
  case CORBA_tk_alias:
  case CORBA_tk_except:
  case CORBA_tk_fixed:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  // Also reached by a number that is no listed kind, since no case matches it.
  return nullptr;
}
