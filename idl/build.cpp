// The repository built from the parsed declarations: repository ids by the prefix rules,
// TypeCodes (made once per declaration, through the ORB's creators; a recursive type on
// placeholders its own making binds), constant values in anys and operation records with their
// inherited operations. Only this file makes TypeCodes from IDL. Types the ORB core cannot make
// yet (a valuetype holding itself with no sequence between) are kept with the reason, raised
// when they are asked for.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "idl/tree.h"
#include "memory/memory.h"
#include "orb/orb.h"

namespace {

class Builder {
public:
  Builder(IdlDecl &root, const std::vector<IdlDecl *> &order, uint64_t ids_budget,
          Nuvak_IDL_Repository_struct &repo)
      : root_(root), order_(order), ids_budget_(ids_budget), repo_(repo)
  {
  }

  void run()
  {
    finish();
  }

private:
  // A declaration whose TypeCode is being made.
  struct Open {
    IdlDecl *d = nullptr;
    CORBA_TypeCode placeholder = nullptr; // owned: made when it is first met again
    size_t indirections = 0;              // indirections_ when it was opened
    std::set<int32_t> refs;               // the open declarations its TypeCode refers to so far
    std::set<int32_t> in_place;           // those of refs it would hold in place
    std::vector<IdlDecl *> dependents;    // kept TypeCodes made on its placeholder
  };
  // A TypeCode made on placeholders of open declarations, kept while they are open.
  struct Kept {
    CORBA_TypeCode tc = nullptr; // owned
    std::set<int32_t> refs;
    std::set<int32_t> in_place;
  };
  // Counts the sequences and value boxes a type is being made inside, while in scope.
  struct Indirection {
    size_t &n;
    explicit Indirection(size_t &count) : n(count)
    {
      n++;
    }
    ~Indirection()
    {
      n--;
    }
  };

  [[noreturn]] void fail(const IdlPlace &place, std::string message)
  {
    throw IdlFailure{place, std::move(message)};
  }

  std::string repository_id(const IdlDecl *d)
  {
    if (!d->explicit_id.empty())
      return d->explicit_id;
    std::vector<const IdlDecl *> chain;
    for (const IdlDecl *s = d; s && s != &root_; s = s->scope)
      chain.insert(chain.begin(), s);
    std::string prefix = d->prefix;
    size_t from = d->prefix_depth;
    // A typeprefix of an enclosing scope set nearer than the prefix pragma wins.
    for (size_t k = chain.size(); k-- > 0;) {
      const IdlDecl *s = chain[k];
      if (s != d && s->has_typeprefix && k + 1 > d->prefix_depth) {
        prefix = s->typeprefix;
        from = k;
        break;
      }
    }
    std::string id = "IDL:";
    if (!prefix.empty())
      id += prefix + "/";
    for (size_t k = std::min(from, chain.size() - 1); k < chain.size(); k++)
      id += chain[k]->name + (k + 1 < chain.size() ? "/" : "");
    return id + ":" + d->version;
  }

  struct TcHold {
    CORBA_TypeCode tc = nullptr;
    ~TcHold()
    {
      if (tc)
        CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
    }
  };

  [[noreturn]] void unsupported(const IdlDecl *d, const std::string &why)
  {
    throw Unsupported{d, why};
  }
  struct Unsupported {
    const IdlDecl *d;
    std::string why;
  };

  CORBA_TypeCode checked(CORBA_TypeCode tc, CORBA_Environment &ev, const IdlDecl *d)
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
  CORBA_TypeCode type_tc(const IdlType *t, int depth = 0)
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

  static CORBA_TypeCode basic_tc(CORBA_TCKind kind)
  {
    switch (kind) {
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
    case CORBA_tk_objref:
      return TC_CORBA_Object;
    case CORBA_tk_longlong:
      return TC_CORBA_long_long;
    case CORBA_tk_ulonglong:
      return TC_CORBA_unsigned_long_long;
    case CORBA_tk_longdouble:
      return TC_CORBA_long_double;
    case CORBA_tk_wchar:
      return TC_CORBA_wchar;
    default:
      return TC_void;
    }
  }

  // The label as an any of the discriminator's type; the caller frees its value.
  void label_any(const IdlValue &v, CORBA_TypeCode disc, CORBA_any &label)
  {
    label._type = disc;
    label._release = CORBA_FALSE;
    label._value = Nuvak_alloc_by_tc(disc);
    if (!label._value)
      throw std::bad_alloc();
    write_integer(orb_unalias(disc), label._value, v);
  }

  // An integer, character, boolean or enumerator value into memory of its type.
  static void write_integer(CORBA_TypeCode ut, void *val, const IdlValue &v)
  {
    const auto sval =
        v.neg ? static_cast<CORBA_long_long>(0 - v.mag) : static_cast<CORBA_long_long>(v.mag);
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

  // The declaration's TypeCode (not a new reference). Made once, but for one that refers to
  // a declaration whose TypeCode is still being made (a recursive type through a forward
  // declaration): that one is made on a placeholder for the open type, kept only while the open
  // types it refers to are, and made again for good once they are complete.
  CORBA_TypeCode decl_tc(IdlDecl *d, int depth, const IdlPlace &use)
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
  CORBA_TypeCode placeholder(IdlDecl *d, const IdlPlace &use)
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
  void reach(int32_t j, bool in_place, const IdlPlace &use)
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
  Kept close_top()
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

  static void release(CORBA_TypeCode tc)
  {
    if (tc)
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
  }

  CORBA_TypeCode make_tc(IdlDecl *d, int depth)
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
          CORBA_UnionMember m{
              const_cast<CORBA_char *>(c.name.c_str()), {}, holds.back().tc, nullptr};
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
      tc = checked(CORBA_ORB_create_value_tc(nullptr, id, name, d->modifier, base.tc, &seq, &ev),
                   ev, d);
      break;
    }
    case IdlDeclKind::kModule:
    case IdlDeclKind::kEnumerator:
    case IdlDeclKind::kConst:
      throw IdlFailure{d->place, "'" + d->scoped + "' is not a type"};
    }
    return tc;
  }

  static bool is_named_type(IdlDeclKind k)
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
  static void write_fixed(const IdlType *t, CORBA_octet *val, const IdlValue &v)
  {
    const size_t digits = t->digits;
    const size_t scale = static_cast<size_t>(t->scale);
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

  CORBA_any *constant_any(const IdlDecl *d)
  {
    CORBA_TypeCode tc = type_tc(d->type);
    CORBA_any *any = CORBA_any__alloc();
    if (!any) {
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
      throw std::bad_alloc();
    }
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

  void finish()
  {
    uint64_t ids_bytes = 0;
    for (IdlDecl *d : order_) {
      d->id = repository_id(d);
      ids_bytes += d->id.size();
      if (ids_bytes > ids_budget_)
        fail(d->place, "repository ids too long for the IDL they come from");
    }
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
      if (same_id != repo_.type_index.end() && repo_.types[same_id->second].id == d->id)
        fail(d->place, "repository id \"" + d->id + "\" of '" + d->scoped + "' is that of '" +
                           repo_.types[same_id->second].scoped + "'");
      IdlNamedType entry;
      entry.scoped = d->scoped;
      entry.id = d->id;
      try {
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
  void interface_info(const IdlDecl *d)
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
        rec.unsupported = u.why;
      }
      rec.contexts = op.contexts;
      info.operations.push_back(std::move(rec));
    }
    interface_at_[d] = repo_.interfaces.size();
    repo_.interfaces.push_back(std::move(info));
    repo_.interface_index[d->scoped] = repo_.interfaces.size() - 1;
    repo_.interface_index[d->id] = repo_.interfaces.size() - 1;
  }

  IdlDecl &root_;
  const std::vector<IdlDecl *> &order_;
  uint64_t ids_budget_;
  std::unordered_map<const IdlDecl *, size_t> interface_at_; // index in repo_.interfaces
  Nuvak_IDL_Repository_struct &repo_;

  std::vector<Open> open_; // outermost first
  std::unordered_map<const IdlDecl *, Kept> provisional_;
  size_t indirections_ = 0;
};

} // namespace

void idl_build(IdlDecl &root, const std::vector<IdlDecl *> &order, uint64_t ids_budget,
               Nuvak_IDL_Repository_struct &repo)
{
  Builder(root, order, ids_budget, repo).run();
}
