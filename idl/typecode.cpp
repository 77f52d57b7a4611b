// The TypeCodes of IDL declarations and types, made once per declaration through the ORB's
// creators; a recursive type is made on placeholders its own making binds. Only this file makes
// TypeCodes from IDL. Types the ORB core cannot make yet (a valuetype holding itself with no
// sequence between) are kept with the reason, raised when they are asked for.
#include <algorithm>

#include "idl/build.h"

namespace idlbuild {

CORBA_TypeCode Builder::checked(CORBA_TypeCode tc, CORBA_Environment &ev, const IdlDecl *d)
{
  if (ev._major != CORBA_NO_EXCEPTION) {
    const std::string id = ev._id ? ev._id : "";
    CORBA_exception_free(&ev);
    if (id == ex_CORBA_NO_MEMORY)
      throw std::bad_alloc();
    fail(d->place, (d == &root_ ? std::string("a type") : "the TypeCode of '" + d->scoped + "'") +
                       " is refused (" + id + ")");
  }
  return tc;
}

// A new reference to the type's TypeCode.
CORBA_TypeCode Builder::type_tc(const IdlType *t, int depth)
{
  if (depth > kMaxNesting)
    throw IdlFailure{{}, "types nested too deeply"};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  switch (t->kind) {
  case IdlTypeKind::kBasic:
    if (t->value_base) {
      CORBA_ValueMemberSeq none = {0, 0, nullptr, CORBA_FALSE};
      return checked(CORBA_ORB_create_value_tc(nullptr, "IDL:omg.org/CORBA/ValueBase:1.0",
                                               "ValueBase", CORBA_VM_NONE, nullptr, &none, &ev),
                     ev, &root_);
    }
    return static_cast<CORBA_TypeCode>(orb_duplicate(basic_tc(t->basic)));
  case IdlTypeKind::kString:
  case IdlTypeKind::kWString:
    if (!t->bound)
      return t->kind == IdlTypeKind::kString ? TC_CORBA_string : TC_CORBA_wstring;
    return checked(t->kind == IdlTypeKind::kString
                       ? CORBA_ORB_create_string_tc(nullptr, t->bound, &ev)
                       : CORBA_ORB_create_wstring_tc(nullptr, t->bound, &ev),
                   ev, &root_);
  case IdlTypeKind::kFixed:
    return checked(CORBA_ORB_create_fixed_tc(nullptr, t->digits, t->scale, &ev), ev, &root_);
  case IdlTypeKind::kSequence: {
    Indirection through{indirections_};
    TcHold elem{type_tc(t->elem, depth + 1)};
    return checked(CORBA_ORB_create_sequence_tc(nullptr, t->bound, elem.tc, &ev), ev, &root_);
  }
  case IdlTypeKind::kArray: {
    TcHold inner{type_tc(t->elem, depth + 1)};
    for (size_t k = t->dims.size(); k-- > 0;) {
      CORBA_TypeCode a =
          checked(CORBA_ORB_create_array_tc(nullptr, t->dims[k], inner.tc, &ev), ev, &root_);
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(inner.tc), nullptr);
      inner.tc = a;
    }
    CORBA_TypeCode out = inner.tc;
    inner.tc = nullptr;
    return out;
  }
  case IdlTypeKind::kNamed:
    return static_cast<CORBA_TypeCode>(orb_duplicate(decl_tc(t->decl, depth + 1, t->place)));
  }
  return nullptr;
}

CORBA_TypeCode Builder::basic_tc(CORBA_TCKind kind)
{
  // The parser gives only kinds without parameters here.
  CORBA_TypeCode tc = orb_constant_tc(kind);
  return tc ? tc : TC_void;
}

// The declaration's TypeCode (not a new reference). Made once, but for one that refers to
// a declaration whose TypeCode is still being made (a recursive type through a forward
// declaration): that one is made on a placeholder for the open type, kept only while the open
// types it refers to are, and made again for good once they are complete.
CORBA_TypeCode Builder::decl_tc(IdlDecl *d, int depth, const IdlPlace &use)
{
  if (d->tc)
    return d->tc;
  if (!d->unsupported.empty())
    throw Unsupported{d, d->unsupported};
  auto kept = provisional_.find(d);
  if (kept != provisional_.end()) {
    for (int32_t j : kept->second.refs)
      reach(j, kept->second.in_place.count(j) != 0, use);
    return kept->second.tc;
  }
  if (d->open_at >= 0)
    return placeholder(d, use);
  if (!d->defined)
    throw IdlFailure{d->place, "'" + d->scoped + "' is forward-declared but never defined"};
  if (depth > kMaxNesting)
    throw IdlFailure{d->place, "types nested too deeply"};
  const auto at = static_cast<int32_t>(open_.size());
  open_.emplace_back();
  open_.back().d = d;
  open_.back().indirections = indirections_;
  // Only these may be met again while open: a placeholder stands for them. An alias met
  // again inside itself is made again inside, down to the struct or union that closes it.
  if (d->kind == IdlDeclKind::kStruct || d->kind == IdlDeclKind::kUnion ||
      d->kind == IdlDeclKind::kValue)
    d->open_at = at;
  TcHold made;
  try {
    made.tc = make_tc(d, depth);
  } catch (IdlFailure &failure) {
    close_top();
    if (failure.place.line == 0) // a part of no declaration of its own: the place is d's
      failure.place = d->place;
    throw;
  } catch (...) {
    close_top();
    throw;
  }
  Kept done = close_top();
  done.refs.erase(at); // itself: bound by its own making
  done.in_place.erase(at);
  CORBA_TypeCode tc = made.tc;
  if (done.refs.empty()) {
    d->tc = tc;
    made.tc = nullptr;
    return tc;
  }
  for (int32_t j : done.refs)
    reach(j, done.in_place.count(j) != 0, use);
  Kept &k = provisional_[d];
  open_[static_cast<size_t>(*done.refs.rbegin())].dependents.push_back(d);
  done.tc = tc;
  k = std::move(done);
  made.tc = nullptr;
  return tc;
}

// Where a declaration met while its own TypeCode is being made stands: a placeholder for it,
// which its making binds.
CORBA_TypeCode Builder::placeholder(IdlDecl *d, const IdlPlace &use)
{
  reach(d->open_at, true, use);
  Open &o = open_[static_cast<size_t>(d->open_at)];
  if (!o.placeholder) {
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    o.placeholder = checked(CORBA_ORB_create_recursive_tc(nullptr, d->id.c_str(), &ev), ev, d);
  }
  return o.placeholder;
}

// Notes that the TypeCode being made refers here to the open declaration j (through its
// placeholder or a kept TypeCode made on it), in place when no sequence (or value box) lies
// between here and the placeholder. With none between the open one and here either, it would
// hold itself.
void Builder::reach(int32_t j, bool in_place, const IdlPlace &use)
{
  const auto from = static_cast<size_t>(j);
  const IdlDecl *d = open_[from].d;
  for (size_t k = from; in_place && k < open_.size(); k++) {
    if (open_[k].indirections != indirections_)
      continue;
    if (k > from) {
      open_[k].in_place.insert(j);
      continue;
    }
    for (size_t v = from; v < open_.size(); v++)
      if (open_[v].d->kind == IdlDeclKind::kValue)
        throw Unsupported{d, "a valuetype that holds itself with no sequence between is not "
                             "supported yet"};
    fail(use, "'" + d->scoped + "' would hold itself: a recursive type needs a sequence between");
  }
  open_.back().refs.insert(j);
}

// Ends the innermost open declaration: its placeholder and the TypeCodes made on it go (the
// type made around them holds what it needs of them). Gives the open declarations it
// referred to.
Builder::Kept Builder::close_top()
{
  Open o = std::move(open_.back());
  open_.pop_back();
  if (o.d->open_at == static_cast<int32_t>(open_.size()))
    o.d->open_at = -1;
  release(o.placeholder);
  for (IdlDecl *dep : o.dependents) {
    auto kept = provisional_.find(dep);
    release(kept->second.tc);
    provisional_.erase(kept);
  }
  Kept done;
  done.refs = std::move(o.refs);
  done.in_place = std::move(o.in_place);
  return done;
}

void Builder::release(CORBA_TypeCode tc)
{
  if (tc)
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

CORBA_TypeCode Builder::make_tc(IdlDecl *d, int depth)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  const char *id = d->id.c_str();
  const char *name = d->name.c_str();
  CORBA_TypeCode tc = nullptr;
  switch (d->kind) {
  case IdlDeclKind::kStruct:
  case IdlDeclKind::kException: {
    std::vector<TcHold> holds(d->members.size());
    std::vector<CORBA_StructMember> members(d->members.size());
    for (size_t k = 0; k < d->members.size(); k++) {
      holds[k].tc = type_tc(d->members[k].second, depth);
      members[k] = {const_cast<CORBA_char *>(d->members[k].first.c_str()), holds[k].tc, nullptr};
    }
    CORBA_StructMemberSeq seq = {static_cast<CORBA_unsigned_long>(members.size()),
                                 static_cast<CORBA_unsigned_long>(members.size()), members.data(),
                                 CORBA_FALSE};
    tc = checked(d->kind == IdlDeclKind::kStruct
                     ? CORBA_ORB_create_struct_tc(nullptr, id, name, &seq, &ev)
                     : CORBA_ORB_create_exception_tc(nullptr, id, name, &seq, &ev),
                 ev, d);
    break;
  }
  case IdlDeclKind::kUnion: {
    // The discriminator's TypeCode is that of the type an alias stands for, as other ORBs
    // give it.
    TcHold disc{type_tc(idl_resolve_alias(d->disc), depth)};
    std::vector<TcHold> holds;
    std::vector<CORBA_UnionMember> members;
    struct LabelFree {
      std::vector<CORBA_UnionMember> *m;
      ~LabelFree()
      {
        for (auto &u : *m)
          if (u.label._value && u.label._type != TC_CORBA_octet)
            Nuvak_free(u.label._value);
      }
    } label_free{&members};
    holds.reserve(d->cases.size() * 2 + 1);
    static CORBA_octet zero = 0;
    for (const IdlCase &c : d->cases) {
      holds.emplace_back();
      holds.back().tc = type_tc(c.type, depth);
      for (const IdlValue &v : c.labels) {
        CORBA_UnionMember m{const_cast<CORBA_char *>(c.name.c_str()), {}, holds.back().tc, nullptr};
        m.label._value = nullptr;
        members.push_back(m);
        label_any(v, disc.tc, members.back().label);
      }
      if (c.is_default) {
        CORBA_UnionMember m{const_cast<CORBA_char *>(c.name.c_str()),
                            {TC_CORBA_octet, &zero, CORBA_FALSE},
                            holds.back().tc,
                            nullptr};
        members.push_back(m);
      }
    }
    CORBA_UnionMemberSeq seq = {static_cast<CORBA_unsigned_long>(members.size()),
                                static_cast<CORBA_unsigned_long>(members.size()), members.data(),
                                CORBA_FALSE};
    tc = checked(CORBA_ORB_create_union_tc(nullptr, id, name, disc.tc, &seq, &ev), ev, d);
    break;
  }
  case IdlDeclKind::kEnum: {
    std::vector<CORBA_char *> names;
    for (const std::string &e : d->enumerators)
      names.push_back(const_cast<CORBA_char *>(e.c_str()));
    CORBA_EnumMemberSeq seq = {static_cast<CORBA_unsigned_long>(names.size()),
                               static_cast<CORBA_unsigned_long>(names.size()), names.data(),
                               CORBA_FALSE};
    tc = checked(CORBA_ORB_create_enum_tc(nullptr, id, name, &seq, &ev), ev, d);
    break;
  }
  case IdlDeclKind::kAlias: {
    TcHold content{type_tc(d->type, depth)};
    tc = checked(CORBA_ORB_create_alias_tc(nullptr, id, name, content.tc, &ev), ev, d);
    break;
  }
  case IdlDeclKind::kInterface:
    tc = checked(d->local      ? CORBA_ORB_create_local_interface_tc(nullptr, id, name, &ev)
                 : d->abstract ? CORBA_ORB_create_abstract_interface_tc(nullptr, id, name, &ev)
                               : CORBA_ORB_create_interface_tc(nullptr, id, name, &ev),
                 ev, d);
    break;
  case IdlDeclKind::kValueBox: {
    TcHold content{type_tc(d->type, depth)};
    tc = checked(CORBA_ORB_create_value_box_tc(nullptr, id, name, content.tc, &ev), ev, d);
    break;
  }
  case IdlDeclKind::kNative:
    tc = checked(CORBA_ORB_create_native_tc(nullptr, id, name, &ev), ev, d);
    break;
  case IdlDeclKind::kValue: {
    // The concrete base is the first base when it is not abstract.
    TcHold base;
    if (!d->bases.empty() && !d->bases[0]->abstract)
      base.tc =
          static_cast<CORBA_TypeCode>(orb_duplicate(decl_tc(d->bases[0], depth + 1, d->place)));
    std::vector<TcHold> holds(d->members.size());
    std::vector<CORBA_ValueMember> members(d->members.size());
    for (size_t k = 0; k < d->members.size(); k++) {
      holds[k].tc = type_tc(d->members[k].second, depth);
      members[k] = {const_cast<CORBA_char *>(d->members[k].first.c_str()), holds[k].tc, nullptr,
                    d->access[k]};
    }
    CORBA_ValueMemberSeq seq = {static_cast<CORBA_unsigned_long>(members.size()),
                                static_cast<CORBA_unsigned_long>(members.size()), members.data(),
                                CORBA_FALSE};
    tc = checked(CORBA_ORB_create_value_tc(nullptr, id, name, d->modifier, base.tc, &seq, &ev), ev,
                 d);
    break;
  }
  case IdlDeclKind::kModule:
  case IdlDeclKind::kEnumerator:
  case IdlDeclKind::kConst:
    throw IdlFailure{d->place, "'" + d->scoped + "' is not a type"};
  }
  return tc;
}

} // namespace idlbuild
