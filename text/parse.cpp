// The text reader's values, as a visitor of the walk over values, and the two exported readers.
// A value is read into zero-filled ORB memory, each owned pointer set once what it points to is
// complete, so that whatever reading has built by the time it fails frees cleanly and nothing is
// left after the failure.
#include <cstring>
#include <memory>
#include <exception>

#include "memory/memory.h"
#include "text/text.h"

namespace {

struct OrbFree {
  void operator()(void *mem) const
  {
    Nuvak_free(mem);
  }
};

// The kinds whose slot may hold a null pointer, which the text writes as nil.
bool has_nil(CORBA_TypeCode ut)
{
  const CORBA_unsigned_long k = ut->rec->kind;
  return k == CORBA_tk_string || k == CORBA_tk_wstring || k == CORBA_tk_TypeCode ||
         k == CORBA_tk_objref;
}

} // namespace

// An enumerator by name, or as the enum's name and the ordinal: Color(7).
bool TextReader::enumerator(char *val, CORBA_TypeCode ut)
{
  const size_t at = tok_.offset;
  const bool quoted = tok_.kind == Kind::String;
  if (!quoted && tok_.kind != Kind::Ident)
    return fail(at, "expected an enumerator");
  const std::string word = tok_.text;
  advance();
  CORBA_unsigned_long ordinal = 0;
  if (quoted || is_punct('(')) {
    if (word != orb_or_empty(ut->rec->name))
      return fail(at, "expected the enum's name before an ordinal");
    if (!expect('(') || !unsigned_number(ordinal) || !expect(')'))
      return false;
  } else {
    auto it = enumerators_.find(ut);
    if (it == enumerators_.end()) {
      std::unordered_map<std::string, CORBA_unsigned_long> names;
      for (CORBA_unsigned_long i = ut->rec->sub_parts; i-- > 0;)
        names[orb_or_empty(ut->rec->subnames[i])] = i;
      it = enumerators_.emplace(ut, std::move(names)).first;
    }
    auto found = it->second.find(word);
    if (found == it->second.end())
      return fail(at, "no such enumerator");
    ordinal = found->second;
  }
  memcpy(val, &ordinal, sizeof ordinal);
  return true;
}

// The elements of a sequence (as many as its bound allows) or of an array (exactly its length).
// A sequence's buffer grows by doubling; its length counts the element being read, which is
// empty until then, so that the sequence frees cleanly at every step.
bool TextReader::read_elements(char *val, CORBA_TypeCode ut)
{
  const bool is_array = ut->rec->kind == CORBA_tk_array;
  CORBA_TypeCode elem = ut->rec->subtypes[0];
  const size_t size = elem->rec->size;
  auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
  if (!is_array) {
    seq->_maximum = ut->rec->length;
    seq->_release = CORBA_TRUE;
  }
  if (!expect('['))
    return false;
  const OrbNesting outer = nesting_;
  if (!is_array && !is_punct(']') && !orb_nest_recursion(&nesting_, ut))
    return fail(tok_.offset, "a value nested too deeply");
  size_t room = 0;
  CORBA_unsigned_long n = 0;
  char *pos = val;
  while (!failed_ && !is_punct(']')) {
    if (n > 0 && !expect(','))
      return false;
    if (is_array ? n == ut->rec->length : (ut->rec->length && n == ut->rec->length))
      return fail(tok_.offset, is_array ? "more elements than the array's length"
                                        : "more elements than the sequence's bound");
    char *slot = nullptr;
    if (is_array) {
      slot = orb_cursor_align(&pos, orb_unalias(elem));
      orb_cursor_finish(&pos, slot, orb_unalias(elem));
    } else {
      if (n == room) {
        room = room ? 2 * room : 4;
        void *grown = seq->_buffer ? memory_grow_values(seq->_buffer, room)
                                   : memory_alloc_values(elem, room, true);
        if (!grown)
          return out_of_memory();
        seq->_buffer = static_cast<CORBA_octet *>(grown);
      }
      seq->_length = n + 1;
      // Elements stand at multiples of their size from the first, as the copy lays them out.
      slot = reinterpret_cast<char *>(seq->_buffer) + size * n;
    }
    if (!walk_part(slot, elem))
      return false;
    n++;
  }
  nesting_ = outer;
  if (is_array && n != ut->rec->length)
    return fail(tok_.offset, "fewer elements than the array's length");
  return expect(']');
}

// A value of tc, its text depth given.
bool TextReader::value(char *val, CORBA_TypeCode tc, unsigned depth)
{
  if (depth > kMaxTextDepth)
    return fail(tok_.offset, "text nested too deeply");
  const int depth_bias = depth_bias_;
  depth_bias_ = static_cast<int>(depth) - static_cast<int>(this->depth());
  const bool ok = walk(val, tc);
  depth_bias_ = depth_bias;
  return ok;
}

// nil stands for a string or reference of none.
OrbStep TextReader::enter(char *val, CORBA_TypeCode ut)
{
  if (!has_nil(ut) || !is_word("nil"))
    return OrbStep::kWalk;
  memset(val, 0, sizeof(void *));
  advance();
  return OrbStep::kDone;
}

bool TextReader::leaf(char *val, CORBA_TypeCode ut)
{
  const TypeCodeRecord *r = ut->rec;
  switch (static_cast<CORBA_TCKind>(r->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return expect('(') && expect(')');
  case CORBA_tk_short:
    return integer<CORBA_short>(val);
  case CORBA_tk_long:
    return integer<CORBA_long>(val);
  case CORBA_tk_ushort:
    return integer<CORBA_unsigned_short>(val);
  case CORBA_tk_ulong:
    return integer<CORBA_unsigned_long>(val);
  case CORBA_tk_longlong:
    return integer<CORBA_long_long>(val);
  case CORBA_tk_ulonglong:
    return integer<CORBA_unsigned_long_long>(val);
  case CORBA_tk_octet:
    return integer<CORBA_octet>(val);
  case CORBA_tk_float:
    return floating<CORBA_float>(val);
  case CORBA_tk_double:
  case CORBA_tk_longdouble:
    return floating<CORBA_double>(val);
  case CORBA_tk_boolean:
    if (is_word("TRUE") || is_word("FALSE")) {
      *val = is_word("TRUE") ? 1 : 0;
      advance();
      return true;
    }
    return integer<CORBA_octet>(val);
  case CORBA_tk_char:
  case CORBA_tk_wchar:
    return character(val, r->kind == CORBA_tk_wchar);
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return text_value(val, ut);
  case CORBA_tk_TypeCode: {
    TextTcPtr t = type(text_depth() + 1);
    *reinterpret_cast<CORBA_TypeCode *>(val) = t.release();
    return *reinterpret_cast<CORBA_TypeCode *>(val) != nullptr;
  }
  case CORBA_tk_objref:
    return fail(tok_.offset,
                is_punct('<') ? "only a nil object reference can be read" : "expected nil");
  case CORBA_tk_enum:
    return enumerator(val, ut);
  case CORBA_tk_fixed:
    return fixed(val, ut);
  ORB_CASE_WALKED_KINDS:
    break;
  }
  return fail(tok_.offset, "a type whose values cannot be read");
}

OrbStep TextReader::struct_begin(char *, CORBA_TypeCode)
{
  return expect('{') ? OrbStep::kWalk : OrbStep::kFail;
}

OrbStep TextReader::member(char *, CORBA_TypeCode ut, CORBA_unsigned_long i)
{
  std::string n;
  if (i > 0 && !expect(','))
    return OrbStep::kFail;
  const size_t at = tok_.offset;
  if (!name(n))
    return OrbStep::kFail;
  if (n != orb_or_empty(ut->rec->subnames[i])) {
    fail(at, std::string("expected member ") + orb_or_empty(ut->rec->subnames[i]));
    return OrbStep::kFail;
  }
  return expect(':') ? OrbStep::kWalk : OrbStep::kFail;
}

bool TextReader::struct_end(char *, CORBA_TypeCode)
{
  return expect('}');
}

OrbStep TextReader::union_begin(char *, CORBA_TypeCode)
{
  return expect('{') && expect_word("_d") && expect(':') ? OrbStep::kWalk : OrbStep::kFail;
}

OrbStep TextReader::union_member(char *, CORBA_TypeCode ut, CORBA_long sel)
{
  std::string n;
  if (!expect(','))
    return OrbStep::kFail;
  const size_t at = tok_.offset;
  if (!name(n))
    return OrbStep::kFail;
  if (n != orb_or_empty(ut->rec->subnames[sel])) {
    fail(at, std::string("expected member ") + orb_or_empty(ut->rec->subnames[sel]));
    return OrbStep::kFail;
  }
  return expect(':') ? OrbStep::kWalk : OrbStep::kFail;
}

bool TextReader::union_end(char *, CORBA_TypeCode, CORBA_long)
{
  return expect('}');
}

// The text says how many elements there are only once they are read: the reader walks them.
OrbStep TextReader::sequence(char *val, CORBA_TypeCode ut, char **, CORBA_unsigned_long *)
{
  return read_elements(val, ut) ? OrbStep::kDone : OrbStep::kFail;
}

OrbStep TextReader::array(char *val, CORBA_TypeCode ut)
{
  return read_elements(val, ut) ? OrbStep::kDone : OrbStep::kFail;
}

bool TextReader::any(CORBA_any *any)
{
  return walk_any(reinterpret_cast<char *>(any));
}

OrbStep TextReader::any_type(char *val, AnyFrame &frame, CORBA_TypeCode *out)
{
  auto *any = reinterpret_cast<CORBA_any *>(val);
  if (is_word("nil")) {
    advance();
    return OrbStep::kDone;
  }
  frame.at = tok_.offset;
  TextTcPtr t = type(1);
  if (!t)
    return OrbStep::kFail;
  any->_type = t.release();
  any->_release = CORBA_TRUE;
  if (takes_nil(any))
    return OrbStep::kDone;
  *out = any->_type;
  return OrbStep::kWalk;
}

// nil after the type is the value where the type has one (an any's nil is an empty any), and
// otherwise stands for missing value memory.
bool TextReader::takes_nil(CORBA_any *any)
{
  CORBA_TypeCode ut = orb_unalias(any->_type);
  if (is_word("nil") && !has_nil(ut) && ut->rec->kind != CORBA_tk_any && ut->rec->size != 0) {
    advance();
    return true;
  }
  return false;
}

// The text inside an any counts its depth afresh: the walk's nesting bounds the anys and the
// value's depth.
bool TextReader::any_value(CORBA_any *any, TextTcPtr type, size_t at)
{
  any->_type = type.release();
  any->_release = CORBA_TRUE;
  if (takes_nil(any))
    return true;
  AnyFrame frame{at, 0};
  return walk_any_value(reinterpret_cast<char *>(any), frame, any->_type);
}

OrbStep TextReader::any_value(char *val, AnyFrame &frame, CORBA_TypeCode tc, char **inner)
{
  auto *any = reinterpret_cast<CORBA_any *>(val);
  frame.depth_bias = depth_bias_;
  any->_value = memory_alloc_values(tc, 1, true);
  if (!any->_value) {
    out_of_memory();
    return OrbStep::kFail;
  }
  depth_bias_ = 1 - static_cast<int>(depth());
  *inner = static_cast<char *>(any->_value);
  return OrbStep::kWalk;
}

bool TextReader::any_end(char *, AnyFrame &frame, bool ok)
{
  depth_bias_ = frame.depth_bias;
  return ok;
}

bool TextReader::too_deep(char *, CORBA_TypeCode, const AnyFrame *any)
{
  return any ? fail(any->at, "anys nested too deeply")
             : fail(tok_.offset, "text nested too deeply");
}

namespace {

// The text of a value of tc, with or without its type before it. A TypeCode value that stands
// alone is read as the value, not as a type with nothing after it; for an any, a type other than
// any's begins the any's own value (so an any holding an any needs the prefix).
void *read_value(TextReader &reader, CORBA_TypeCode tc)
{
  std::unique_ptr<void, OrbFree> block(memory_alloc_values(tc, 1, true));
  if (!block) {
    reader.out_of_memory();
    return nullptr;
  }
  char *val = static_cast<char *>(block.get());
  bool ok = false;
  if (reader.at_type()) {
    const size_t at = reader.offset();
    TextTcPtr written = reader.type(1);
    if (written && reader.at_end() && orb_unalias(tc)->rec->kind == CORBA_tk_TypeCode) {
      *reinterpret_cast<CORBA_TypeCode *>(val) = written.release();
      ok = true;
    } else if (written && !orb_tc_compare(written.get(), tc, false) &&
               orb_unalias(tc)->rec->kind == CORBA_tk_any) {
      ok = reader.any_value(reinterpret_cast<CORBA_any *>(val), std::move(written), at);
    } else if (written && !orb_tc_compare(written.get(), tc, false)) {
      reader.fail(at, "the text's type is not the given type");
    } else if (written) {
      ok = reader.value(val, written.get(), 1);
    }
  } else if (!text_declare(reader.scope, tc)) {
    reader.out_of_memory();
  } else {
    ok = reader.value(val, tc, 1);
  }
  if (ok && !reader.at_end())
    ok = reader.fail(reader.offset(), "text after the value");
  return ok ? block.release() : nullptr;
}

} // namespace

extern "C" {

CORBA_TypeCode Nuvak_TypeCode_from_string(const CORBA_char *text, CORBA_Environment *ev)
{
  if (!text) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return nullptr;
  }
  try {
    TextReader reader(text);
    TextTcPtr tc = reader.type(1);
    if (tc)
      reader.skip_semicolon();
    if (tc && !reader.at_end())
      reader.fail(reader.offset(), "text after the type");
    if (!tc || reader.failed()) {
      reader.raise(ev);
      return nullptr;
    }
    return tc.release();
  } catch (const std::exception &) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  }
}

CORBA_any *Nuvak_any_from_string(CORBA_TypeCode tc, const CORBA_char *text, CORBA_Environment *ev)
{
  if (!text || (tc && !orb_is_typecode(tc))) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return nullptr;
  }
  try {
    std::unique_ptr<CORBA_any, OrbFree> result(CORBA_any__alloc());
    if (!result) {
      CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
      return nullptr;
    }
    // With tc the result is the outermost any: what the text gives lies inside it.
    TextReader reader(text, tc ? OrbNesting{1, tc->rec->depth} : OrbNesting{0, 0});
    if (tc) {
      result->_value = read_value(reader, tc);
      if (result->_value)
        result->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
    } else if (reader.any(result.get()) && !reader.at_end()) {
      reader.fail(reader.offset(), "text after the value");
    }
    if (reader.failed()) {
      result.reset();
      reader.raise(ev);
      return nullptr;
    }
    return result.release();
  } catch (const std::exception &) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  }
}

} // extern "C"
