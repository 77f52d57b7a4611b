// Values from JSON text: Nuvak_any_from_json, which runs the reader over the text into a value
// of the type given (or an any), and the failures it raises: the byte offset of the JSON value
// and its path, or the system exception.
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "memory/memory.h"
#include "text/json-reader.h"
#include "text/text.h"

namespace json_read {

// The JSON form a kind's values take, for the message when another is given.
const char *expected(CORBA_TypeCode ut)
{
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_objref:
    return "expected null";
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_octet:
    return "expected an integer";
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_longdouble:
    return "expected a number";
  case CORBA_tk_boolean:
    return "expected true or false";
  case CORBA_tk_char:
  case CORBA_tk_wchar:
    return "expected a string of one character";
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return "expected a string";
  case CORBA_tk_TypeCode:
    return "expected a string holding a type";
  case CORBA_tk_enum:
    return "expected an enumerator's name";
  case CORBA_tk_fixed:
    return "expected a string of a fixed-point number that fits its type";
  case CORBA_tk_any:
    return "expected an object with \"type\" and \"value\", or null";
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
    return "expected an object";
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return "expected an array";
  }
  return "a type whose values cannot be read";
}

bool JsonReader::fail_at(size_t offset, const std::string &message)
{
  if (!failed_) {
    failed_ = true;
    fail_offset_ = offset;
    const std::string where = path();
    message_ = where.empty() ? message : message + " at " + where;
  }
  return false;
}

// The path of the value being read: members by name, elements by index, an any's value as
// "value": items[3].price.
std::string JsonReader::path() const
{
  std::string out;
  const size_t frames = stack_.size() - (whole_ && !stack_.empty() ? 1 : 0);
  for (size_t i = 0; i < frames; i++) {
    const Frame &f = stack_[i];
    switch (f.kind) {
    case Kind::kStruct:
    case Kind::kUnion:
      if (f.kind == Kind::kUnion && f.cur < 0) {
        out += out.empty() ? "$discriminator" : ".$discriminator";
      } else if (f.n > 0 || f.member_given) {
        if (!out.empty())
          out += '.';
        out += orb_or_empty(f.ut->rec->subnames[f.cur]);
      }
      break;
    case Kind::kSequence:
    case Kind::kArray:
      if (f.n > 0)
        out += '[' + std::to_string(f.n - 1) + ']';
      break;
    case Kind::kAny:
      out += out.empty() ? "" : ".";
      out += f.cur == 1 ? "value" : "type";
      break;
    }
  }
  return out;
}

void JsonReader::raise(CORBA_Environment *ev) const
{
  if (system_) {
    CORBA_exception_set_system(ev, system_, CORBA_COMPLETED_NO);
    return;
  }
  auto *err = static_cast<Nuvak_ParseError *>(memory_alloc_values(TC_Nuvak_ParseError, 1, true));
  if (err) {
    err->offset = static_cast<CORBA_unsigned_long>(fail_offset_);
    err->message = CORBA_string_dup(message_.c_str());
  }
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_Nuvak_ParseError, err);
}

} // namespace json_read

using json_read::JsonReader;
using json_read::JsonStream;
using json_read::OrbFree;

extern "C" {

CORBA_any *Nuvak_any_from_json(CORBA_TypeCode tc, const CORBA_char *json, CORBA_Environment *ev)
{
  if (!json || (tc && !orb_is_typecode(tc))) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return nullptr;
  }
  try {
    MemoryGroup group; // the blocks of the value read share slabs
    std::unique_ptr<CORBA_any, OrbFree> result(CORBA_any__alloc());
    if (!result) {
      CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
      return nullptr;
    }
    // No string decodes longer than it is written.
    std::unique_ptr<char[]> strings(new char[strlen(json) + 1]);
    JsonStream in(json, strings.get());
    // With tc the result is the outermost any: what the JSON gives lies inside it.
    JsonReader reader(in, tc ? OrbNesting{1, tc->rec->depth} : OrbNesting{0, 0});
    if (tc) {
      std::unique_ptr<void, OrbFree> block(memory_alloc_values(tc, 1, true));
      if (!block) {
        CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
        return nullptr;
      }
      reader.root(tc, static_cast<char *>(block.get()));
      if (parse(reader, in)) {
        result->_value = block.release();
        result->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
        result->_release = CORBA_TRUE;
      }
    } else {
      reader.root(TC_CORBA_any, reinterpret_cast<char *>(result.get()));
      parse(reader, in);
    }
    if (reader.failed()) {
      result.reset();
      reader.raise(ev);
      return nullptr;
    }
    return result.release();
  } catch (const std::bad_alloc &) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  } catch (const std::exception &) {
    CORBA_exception_set_system(ev, ex_CORBA_INTERNAL, CORBA_COMPLETED_NO);
    return nullptr;
  }
}

} // extern "C"