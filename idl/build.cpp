// The repository built from the parsed declarations: repository ids by the prefix rules,
// constant values in anys and operation records with their inherited operations, in the order
// the declarations stand. The TypeCodes they hold are made by idl/typecode.cpp.
#include <algorithm>

#include "idl/build.h"

namespace idlbuild {

// Fills the repository in two passes over the declarations. finish first gives each one its
// repository id within a byte budget, then adds an entry for each constant and named type, with
// operation records for interfaces. constant_any and label_any store integer-like values through
// write_integer. TypeCodes come as a new reference from type_tc, or borrowed from decl_tc and
// duplicated before they are kept. Entries are indexed by scoped name and by id, and bases are
// linked last, as indexes, once interface_at_ is filled.
std::string Builder::repository_id(const IdlDecl *d)
{
  if (!d->explicit_id.empty())
    return d->explicit_id;
  // The path from the outermost scope down to d, with the root left out, so chain[k] stands at
  // depth k + 1.
  std::vector<const IdlDecl *> chain;
  for (const IdlDecl *s = d; s && s != &root_; s = s->scope)
    chain.insert(chain.begin(), s);
  // from is the index of the first name written after the prefix. With chain A, B, I, prefix "p"
  // and prefix_depth 1, A is left out and the id starts IDL:p/B/I.
  std::string prefix = d->prefix;
  size_t from = d->prefix_depth;
  // A typeprefix of an enclosing scope set nearer than the prefix pragma wins.
  for (size_t k = chain.size(); k-- > 0;) {
    const IdlDecl *s = chain[k];
    // d's own typeprefix does not count for d itself. The search runs outwards from d, so the
    // nearest scope wins, and its own name stays in the id: "x" set on A gives IDL:x/A/B for B.
    if (s != d && s->has_typeprefix && k + 1 > d->prefix_depth) {
      prefix = s->typeprefix;
      from = k;
      break;
    }
  }
  std::string id = "IDL:";
  if (!prefix.empty())
    id += prefix + "/";
  // A from past the end is pulled back to the last index, so the id holds at least d's own name.
  for (size_t k = std::min(from, chain.size() - 1); k < chain.size(); k++)
    id += chain[k]->name + (k + 1 < chain.size() ? "/" : "");
  return id + ":" + d->version;
}

// The label as an any of the discriminator's type; the caller frees its value.
void Builder::label_any(const IdlValue &v, CORBA_TypeCode disc, CORBA_any &label)
{
  // The label borrows disc without taking a reference, hence the false release flag: the any owns
  // neither its type nor its value.
  label._type = disc;
  label._release = CORBA_FALSE;
  label._value = Nuvak_alloc_by_tc(disc);
  if (!label._value)
    throw std::bad_alloc();
  write_integer(orb_unalias(disc), label._value, v);
}

// An integer, character, boolean or enumerator value into memory of its type.
void Builder::write_integer(CORBA_TypeCode ut, void *val, const IdlValue &v)
{
  // The negation is done unsigned, where it wraps instead of overflowing: -5 is 2^64 - 5 before
  // the cast, and a magnitude of 2^63 gives the least 64-bit value.
  const auto sval =
      v.neg ? static_cast<CORBA_long_long>(0 - v.mag) : static_cast<CORBA_long_long>(v.mag);
  // The narrowing casts drop high bits without a check, so the value must already be in the type's
  // range, which coerce tests for constants.
  switch (CORBA_TypeCode_kind(ut, nullptr)) {
  case CORBA_tk_short:
    *static_cast<CORBA_short *>(val) = static_cast<CORBA_short>(sval);
    break;
  case CORBA_tk_long:
    *static_cast<CORBA_long *>(val) = static_cast<CORBA_long>(sval);
    break;
  case CORBA_tk_ushort:
    *static_cast<CORBA_unsigned_short *>(val) = static_cast<CORBA_unsigned_short>(v.mag);
    break;
  case CORBA_tk_ulong:
    *static_cast<CORBA_unsigned_long *>(val) = static_cast<CORBA_unsigned_long>(v.mag);
    break;
  case CORBA_tk_longlong:
    *static_cast<CORBA_long_long *>(val) = sval;
    break;
  case CORBA_tk_ulonglong:
    *static_cast<CORBA_unsigned_long_long *>(val) = v.mag;
    break;
  case CORBA_tk_octet:
    *static_cast<CORBA_octet *>(val) = static_cast<CORBA_octet>(v.mag);
    break;
  case CORBA_tk_boolean:
    *static_cast<CORBA_boolean *>(val) = v.mag ? 1 : 0;
    break;
  case CORBA_tk_char:
    *static_cast<CORBA_char *>(val) = static_cast<CORBA_char>(v.mag);
    break;
  case CORBA_tk_wchar:
    *static_cast<CORBA_wchar *>(val) = static_cast<CORBA_wchar>(v.mag);
    break;
  case CORBA_tk_enum:
    *static_cast<CORBA_unsigned_long *>(val) = static_cast<CORBA_unsigned_long>(v.mag);
    break;
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_objref:
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_string:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
  case CORBA_tk_alias:
  case CORBA_tk_except:
  case CORBA_tk_longdouble:
  case CORBA_tk_wstring:
  case CORBA_tk_fixed:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
}

bool Builder::is_named_type(IdlDeclKind k)
{
  switch (k) {
  case IdlDeclKind::kStruct:
  case IdlDeclKind::kUnion:
  case IdlDeclKind::kEnum:
  case IdlDeclKind::kAlias:
  case IdlDeclKind::kException:
  case IdlDeclKind::kInterface:
  case IdlDeclKind::kValue:
  case IdlDeclKind::kValueBox:
  case IdlDeclKind::kNative:
    return true;
  case IdlDeclKind::kModule:
  case IdlDeclKind::kEnumerator:
  case IdlDeclKind::kConst:
    return false;
  }
  return false;
}

// A fixed-point value as values of its type hold it, packed decimal as CDR carries it: two
// digits an octet, the type's digits (a zero first when they are even in number), then the
// sign, 0xC or 0xD. The value fits the type (coerce checked it).
void Builder::write_fixed(const IdlType *t, CORBA_octet *val, const IdlValue &v)
{
  const size_t digits = t->digits;
  const size_t scale = static_cast<size_t>(t->scale);
  // Zeros fill up the type's scale behind and its digits in front: 1.5 in fixed<5,2> goes from
  // "15" to "150" to "00150", packed as 0x00, 0x15, 0x0C. v.scale must not exceed scale, or the
  // unsigned subtraction wraps.
  std::string all = v.s + std::string(scale - v.scale, '0');
  all.insert(0, digits - std::min(digits, all.size()), '0');
  std::string nibbles = (digits % 2 == 0 ? "0" : "") + all;
  const size_t bytes = digits / 2 + 1;
  for (size_t k = 0; k < bytes; k++) {
    const int hi = nibbles[2 * k] - '0';
    const int lo = 2 * k + 1 < nibbles.size() ? nibbles[2 * k + 1] - '0' : (v.neg ? 0xD : 0xC);
    val[k] = static_cast<CORBA_octet>(hi << 4 | lo);
  }
}

CORBA_any *Builder::constant_any(const IdlDecl *d)
{
  // This reference belongs to the method until the any takes it over, so a failed allocation of
  // the any must release it.
  CORBA_TypeCode tc = type_tc(d->type);
  CORBA_any *any = CORBA_any__alloc();
  if (!any) {
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
    throw std::bad_alloc();
  }
  // From here the any owns tc. With the release flag set, CORBA_free on the any gives up type and
  // value together, so later failure paths call nothing else.
  any->_type = tc;
  any->_release = CORBA_TRUE;
  any->_value = Nuvak_alloc_by_tc(tc);
  if (!any->_value) {
    CORBA_free(any);
    throw std::bad_alloc();
  }
  CORBA_TypeCode ut = orb_unalias(tc);
  void *val = any->_value;
  const IdlValue &v = d->value;
  switch (CORBA_TypeCode_kind(ut, nullptr)) {
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_octet:
  case CORBA_tk_boolean:
  case CORBA_tk_char:
  case CORBA_tk_wchar:
  case CORBA_tk_enum:
    write_integer(ut, val, v);
    break;
  case CORBA_tk_float:
    *static_cast<CORBA_float *>(val) = static_cast<CORBA_float>(v.f);
    break;
  case CORBA_tk_double:
    *static_cast<CORBA_double *>(val) = static_cast<CORBA_double>(v.f);
    break;
  case CORBA_tk_longdouble:
    *static_cast<CORBA_long_double *>(val) = static_cast<CORBA_long_double>(v.f);
    break;
  case CORBA_tk_string: {
    // The copy ends at the first NUL; coerce refuses string constants that hold one, so no text is
    // lost.
    CORBA_char *s = CORBA_string_dup(v.s.c_str());
    if (!s) {
      CORBA_free(any);
      throw std::bad_alloc();
    }
    *static_cast<CORBA_char **>(val) = s;
    break;
  }
  case CORBA_tk_wstring: {
    std::vector<CORBA_wchar> units;
    try {
      for (size_t k = 0; k < v.s.size();) {
        const auto c0 = static_cast<unsigned char>(v.s[k]);
        // The lead byte gives the length of the character in UTF-8. A byte that starts none of the
        // three forms is taken as three and refused by idl_utf8_code, as is a character cut short
        // by the end of the text. C3 A9 gives the single unit 0xE9.
        size_t len = c0 < 0x80 ? 1 : (c0 & 0xE0) == 0xC0 ? 2 : 3;
        units.push_back(static_cast<CORBA_wchar>(idl_utf8_code(v.s.substr(k, len), d->place)));
        k += len;
      }
    } catch (...) { // bytes of the text that are no UTF-8
      CORBA_free(any);
      throw;
    }
    CORBA_wchar *w = CORBA_wstring_alloc(static_cast<CORBA_unsigned_long>(units.size()));
    if (!w) {
      CORBA_free(any);
      throw std::bad_alloc();
    }
    for (size_t k = 0; k < units.size(); k++)
      w[k] = units[k];
    *static_cast<CORBA_wchar **>(val) = w;
    break;
  }
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_objref:
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
  case CORBA_tk_alias:
  case CORBA_tk_fixed:
    write_fixed(idl_resolve_alias(d->type), static_cast<CORBA_octet *>(val), v);
    break;
  case CORBA_tk_except:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    CORBA_free(any);
    throw IdlFailure{d->place, "no constant of this type"};
  }
  return any;
}

void Builder::finish()
{
  // Each id repeats the names of its scopes, so deep nesting makes the total grow faster than the
  // IDL text. The pass stops at the first id that takes the sum beyond the budget.
  uint64_t ids_bytes = 0;
  for (IdlDecl *d : order_) {
    d->id = repository_id(d);
    ids_bytes += d->id.size();
    if (ids_bytes > ids_budget_)
      fail(d->place, "repository ids too long for the IDL they come from");
  }
  // A separate pass, since making a TypeCode can lead to declarations later in the order, whose
  // ids must be set by then.
  for (IdlDecl *d : order_) {
    if (d->kind == IdlDeclKind::kConst) {
      IdlConstant c;
      c.scoped = d->scoped;
      c.id = d->id;
      c.value = constant_any(d);
      repo_.constants.push_back(std::move(c));
      repo_.constant_index[d->scoped] = repo_.constants.size() - 1;
      repo_.constant_index[d->id] = repo_.constants.size() - 1;
      continue;
    }
    if (!is_named_type(d->kind))
      continue;
    // One id names one type: a look-up by id would give the later alone.
    auto same_id = repo_.type_index.find(d->id);
    // type_index holds scoped names as well, so a hit may be a type whose scoped name merely reads
    // like this id; comparing the ids tells them apart.
    if (same_id != repo_.type_index.end() && repo_.types[same_id->second].id == d->id)
      fail(d->place, "repository id \"" + d->id + "\" of '" + d->scoped + "' is that of '" +
                         repo_.types[same_id->second].scoped + "'");
    IdlNamedType entry;
    entry.scoped = d->scoped;
    entry.id = d->id;
    try {
      // This IdlFailure passes the handler below, which takes Unsupported alone: an undefined
      // struct, union or value ends the build, while an unsupported type only marks its entry.
      if (!d->defined && (d->kind == IdlDeclKind::kStruct || d->kind == IdlDeclKind::kUnion ||
                          d->kind == IdlDeclKind::kValue))
        throw IdlFailure{d->place, "'" + d->scoped + "' is forward-declared but never defined"};
      if (!d->defined) {
        // A forward interface never defined still names an object reference.
        d->defined = true;
      }
      entry.tc = static_cast<CORBA_TypeCode>(orb_duplicate(decl_tc(d, 0, d->place)));
    } catch (const Unsupported &u) {
      entry.unsupported = u.why;
    }
    repo_.types.push_back(std::move(entry));
    repo_.type_index[d->scoped] = repo_.types.size() - 1;
    repo_.type_index[d->id] = repo_.types.size() - 1;
    if (d->kind == IdlDeclKind::kInterface)
      interface_info(d);
  }
  // A base may stand later in the order than the interface, when it was declared forward.
  for (const auto &entry : interface_at_)
    for (const IdlDecl *base : entry.first->bases)
      repo_.interfaces[entry.second].bases.push_back(interface_at_.at(base));
}

// The record of each of an interface's own operations.
void Builder::interface_info(const IdlDecl *d)
{
  IdlInterfaceInfo info;
  info.scoped = d->scoped;
  info.id = d->id;
  for (const IdlOp &op : d->operations) {
    IdlOperationInfo rec;
    rec.name = op.name;
    rec.oneway = op.oneway;
    try {
      rec.result = op.result ? type_tc(op.result) : TC_void;
      for (const IdlOpParam &p : op.params)
        rec.params.push_back({p.name, p.mode, type_tc(p.type)});
      for (const IdlDecl *e : op.raises)
        rec.raises.push_back(static_cast<CORBA_TypeCode>(
            orb_duplicate(decl_tc(const_cast<IdlDecl *>(e), 0, e->place))));
    } catch (const Unsupported &u) {
      // Only this operation is marked. Its record is still added, with the result and parameters
      // made before the failure, and the loop goes on to the next.
      rec.unsupported = u.why;
    }
    rec.contexts = op.contexts;
    info.operations.push_back(std::move(rec));
  }
  // The size before the push is the index this record is about to get.
  interface_at_[d] = repo_.interfaces.size();
  repo_.interfaces.push_back(std::move(info));
  repo_.interface_index[d->scoped] = repo_.interfaces.size() - 1;
  repo_.interface_index[d->id] = repo_.interfaces.size() - 1;
}

} // namespace idlbuild

// repo is filled in place, so an exception leaves it with the entries made up to then. The
// arguments are held by reference for this call only.
void idl_build(IdlDecl &root, const std::vector<IdlDecl *> &order, uint64_t ids_budget,
               Nuvak_IDL_Repository_struct &repo)
{
  idlbuild::Builder(root, order, ids_budget, repo).run();
}
