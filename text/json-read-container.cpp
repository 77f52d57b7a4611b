// The JSON reader's events for containers: objects as structs, exceptions, unions and anys,
// arrays as sequences and arrays, each a frame on the reader's stack, and the keys within them.
#include <algorithm>
#include <cstring>
#include <string>

#include "memory/memory.h"
#include "text/json-reader.h"
#include "text/text.h"

namespace json_read {

// Turns the parser's object, array and key events into writes to CORBA values laid out by their
// TypeCodes. StartObject and StartArray push a frame for the container the current target
// describes. Key then leaves the chosen member's type and address in next_, and begin_slow does
// the same for the next element when an array or sequence is on top of the stack. EndObject and
// EndArray run the checks that need the whole container, then pop the frame. The frames share
// nesting_, the seen_ entries of large structs, and the discriminator_ flag, which union_key sets
// and discriminator_read clears.
const JsonReader::Target *JsonReader::begin_slow()
{
  Target &t = next_;
  // Outside arrays and sequences, Key or the start of the parse has already filled next_, so it
  // only needs checking.
  if (stack_.empty() ||
      (stack_.back().kind != Kind::kSequence && stack_.back().kind != Kind::kArray)) {
    if (t.depth > kMaxTextDepth + nesting_.recursion)
      return refuse("JSON nested too deeply");
    // The target of an any's "type" has no TypeCode either, but its type_text flag lets it
    // through.
    if (t.tc == nullptr && !t.type_text)
      return refuse("a value where none can stand");
    return &t;
  }
  Frame &f = stack_.back();
  CORBA_TypeCode elem = f.elem, ue = f.ue;
  if (f.kind == Kind::kArray) {
    if (f.n == f.ut->rec->length) {
      f.n++; // named in the path
      return refuse("more elements than the array's length");
    }
    // The cursor is moved past this element before the element is read, so f.pos is ready for the
    // next call and slot keeps this one's aligned address.
    char *slot = orb_cursor_align(&f.pos, ue);
    orb_cursor_finish(&f.pos, slot, ue);
    f.n++;
    t = {ue, slot, f.depth + 1};
  } else {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(f.val);
    // A length of 0 means the sequence has no bound.
    if (f.ut->rec->length && f.n == f.ut->rec->length) {
      f.n++;
      return refuse("more elements than the sequence's bound");
    }
    // The elements of a sequence of a recursive type count its depth again.
    if (f.n == 0 && !orb_nest_recursion(&nesting_, f.ut))
      return refuse("a value nested too deeply");
    if (ORB_UNLIKELY(f.n == f.room)) {
      // Room doubles from 16: the 17th element grows the buffer to 32, the 33rd to 64. f.room
      // changes only once the new buffer is in place.
      const size_t room = f.room ? 2 * f.room : 16;
      void *grown = seq->_buffer ? memory_grow_values(seq->_buffer, room)
                                 : memory_alloc_values(elem, room, true);
      if (!grown) {
        out_of_memory();
        return nullptr;
      }
      seq->_buffer = static_cast<CORBA_octet *>(grown);
      f.room = room;
    }
    // The length counts the element being read, which is empty until then, so that the
    // sequence frees cleanly at every step.
    seq->_length = f.n + 1;
    t = {ue, reinterpret_cast<char *>(seq->_buffer) + ue->rec->size * f.n, f.depth + 1};
    f.n++;
  }
  if (t.depth > kMaxTextDepth + nesting_.recursion)
    return refuse("JSON nested too deeply");
  return &t;
}

bool JsonReader::discriminator_read()
{
  discriminator_ = false;
  Frame &f = stack_.back();
  // A discriminator: it chooses the member, or, given after the member, must choose that one.
  CORBA_TypeCode ut = f.ut;
  // Given first, the discriminator was read straight into the union, so the selected member can be
  // looked up there. A negative selection means that no member goes with it.
  if (!f.disc_late) {
    f.sel = orb_union_selected(ut, f.val);
    f.disc_given = true;
    return true;
  }
  // Given late, it was read into f.disc, because f.val already holds the label written for the
  // member. Several labels may share one member: with labels 1 and 2 both on "a", union_key chose
  // label 1, and a later 2 is accepted because name and type agree. Only then is it copied over
  // the label in f.val.
  const CORBA_long sel = orb_union_selected(ut, f.disc);
  const char *had = orb_or_empty(ut->rec->subnames[f.sel]);
  if (sel < 0 || strcmp(orb_or_empty(ut->rec->subnames[sel]), had) != 0 ||
      !orb_tc_compare(ut->rec->subtypes[sel], ut->rec->subtypes[f.sel], true))
    return fail_at(at_, std::string("the discriminator does not select member ") + had);
  memcpy(f.val, f.disc, orb_unalias(ut->rec->discriminator)->rec->size);
  f.sel = sel;
  f.disc_given = true;
  f.disc_late = false;
  return true;
}

bool JsonReader::StartObject()
{
  mark(1);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  const CORBA_unsigned_long k = ut->rec->kind;
  if (k == CORBA_tk_struct || k == CORBA_tk_except) {
    const Member *table = members(ut);
    if (!table)
      return out_of_memory();
    Frame &f = push(Kind::kStruct, ut, t.val, t.depth);
    f.members = table;
    // Structs of more than 64 members take a run of entries at the end of the shared seen_,
    // starting at f.seen. EndObject must use the same threshold to give them back.
    if (ut->rec->sub_parts > 64) {
      f.seen = seen_.size();
      seen_.resize(seen_.size() + ut->rec->sub_parts);
    }
  } else if (k == CORBA_tk_union) {
    push(Kind::kUnion, ut, t.val, t.depth);
  } else if (k == CORBA_tk_any) {
    reinterpret_cast<CORBA_any *>(t.val)->_release = CORBA_TRUE;
    // The frame starts without a TypeCode. f.ut stays null until the "type" has been read, and
    // any_key and EndObject test it for that.
    push(Kind::kAny, nullptr, t.val, t.depth).cur = 0;
  } else {
    return fail(expected(ut));
  }
  return true;
}

const Member *JsonReader::members(CORBA_TypeCode ut)
{
  // Runs of structs of one type, as in a sequence, skip the map lookup. Frames and last_table_
  // point into the vector's storage, so a table must not change once it is in tables_.
  if (ut == last_table_tc_)
    return last_table_;
  auto it = tables_.find(ut);
  if (it == tables_.end()) {
    const TypeCodeRecord *r = ut->rec;
    std::vector<Member> table(r->sub_parts + 1); // never empty: its data is never null
    for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++) {
      const char *name = orb_or_empty(r->subnames[k]);
      table[k] = {name, strlen(name), r->offsets[k], orb_unalias(r->subtypes[k])};
    }
    it = tables_.emplace(ut, std::move(table)).first;
  }
  last_table_tc_ = ut;
  last_table_ = it->second.data();
  return last_table_;
}

bool JsonReader::struct_key(Frame &f, const char *s, size_t n)
{
  const TypeCodeRecord *r = f.ut->rec;
  CORBA_unsigned_long i = f.n;
  // Members given in order are found at once; others through the names.
  const auto at = [&](CORBA_unsigned_long k) {
    const Member &m = f.members[k];
    if (m.len != n)
      return false;
    for (size_t c = 0; c < n; c++) { // names are short: no call for them
      if (m.name[c] != s[c])
        return false;
    }
    return true;
  };
  // With members a, b, c and keys a, c, b: "a" matches position 0, "c" fails at position 1 and
  // ends in_order, and the search finds it at 2. "b" is then searched for too and found at 1.
  if (ORB_UNLIKELY(!f.in_order) || i >= r->sub_parts || !at(i)) {
    if (f.in_order) {
      // From here on each member given is recorded.
      f.in_order = false;
      // Until now the keys matched by position, so the members given are exactly the first f.n.
      for (CORBA_unsigned_long k = 0; k < f.n; k++)
        set_seen(f, k);
    }
    // i stays at sub_parts unless an unseen member of that name turns up. Members sharing a name
    // are filled in declaration order, and twice separates a repeated key from an unknown one in
    // the message.
    i = r->sub_parts;
    bool twice = false;
    if (r->sub_parts <= 8) {
      for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++) {
        if (at(k)) {
          twice = true;
          if (!seen(f, k)) {
            i = k;
            break;
          }
        }
      }
    } else {
      // Above 8 members a map from name to indices, built once per TypeCode, replaces the scan.
      // Indices are added in ascending order, so the first unseen one is the earliest declared.
      auto it = members_.find(f.ut);
      if (it == members_.end()) {
        std::unordered_map<std::string, std::vector<CORBA_unsigned_long>> names;
        for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++)
          names[orb_or_empty(r->subnames[k])].push_back(k);
        it = members_.emplace(f.ut, std::move(names)).first;
      }
      auto found = it->second.find(std::string(s, n));
      if (found != it->second.end()) {
        twice = true;
        for (CORBA_unsigned_long k : found->second) {
          if (!seen(f, k)) {
            i = k;
            break;
          }
        }
      }
    }
    if (i == r->sub_parts)
      return fail_here(at_, std::string(twice ? "member given twice: " : "no such member: ") +
                                std::string(s, n));
  }
  if (!f.in_order)
    set_seen(f, i);
  f.n++;
  f.cur = static_cast<CORBA_long>(i);
  const Member &m = f.members[i];
  // The value that follows lands at the member's offset within the struct, one level deeper.
  next_ = {m.ut, f.val + m.offset, f.depth + 1};
  return true;
}

bool JsonReader::union_key(Frame &f, const char *s, size_t n)
{
  const TypeCodeRecord *r = f.ut->rec;
  const size_t at = at_;
  if (n == 14 && memcmp(s, "$discriminator", 14) == 0) {
    if (f.disc_given || f.disc_late)
      return fail_here(at, "\"$discriminator\" given twice");
    f.cur = -1;
    discriminator_ = true;
    // After the member, the discriminator goes to f.disc rather than f.val, so that
    // discriminator_read can compare it with the member before anything is overwritten.
    f.disc_late = f.member_given;
    next_ = {orb_unalias(r->discriminator), f.member_given ? f.disc : f.val, f.depth + 1};
    return true;
  }
  const std::string name(s, n);
  if (f.member_given)
    return fail_here(at, "more than one member of a union: " + name);
  CORBA_long sel = f.sel;
  if (f.disc_given) {
    if (sel < 0)
      return fail_here(at, "the discriminator selects no member, not " + name);
    if (name != orb_or_empty(r->subnames[sel]))
      return fail_here(at, std::string("the discriminator selects member ") +
                               orb_or_empty(r->subnames[sel]) + ", not " + name);
  } else {
    // The member alone: its label becomes the discriminator, which is settled when the member
    // has one label and is not the default one (else "$discriminator" must follow).
    CORBA_unsigned_long count = 0;
    // With labels 1 and 2 on "a" and 3 on "b", "b" counts once and is settled. "a" counts twice,
    // so label 1 is written for now and f.open demands a "$discriminator" later.
    for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++) {
      if (name == orb_or_empty(r->subnames[k])) {
        if (count++ == 0)
          sel = static_cast<CORBA_long>(k);
        if (static_cast<CORBA_long>(k) == r->default_index)
          f.open = true;
      }
    }
    if (count == 0)
      return fail_here(at, "no such member: " + name);
    f.open = f.open || count > 1;
    // The discriminator is written before the member is read, so the union already says which
    // member it holds while that member is being filled.
    orb_write_discriminator(f.ut, f.val, r->label_values[sel]);
    f.sel = sel;
  }
  f.member_given = true;
  f.cur = sel;
  next_ = {orb_unalias(r->subtypes[sel]), orb_union_member(f.ut, f.val), f.depth + 1};
  return true;
}

bool JsonReader::any_key(Frame &f, const char *s, size_t n)
{
  const size_t at = at_;
  auto *any = reinterpret_cast<CORBA_any *>(f.val);
  if (n == 4 && memcmp(s, "type", 4) == 0) {
    if (f.ut)
      return fail_here(at, "\"type\" given twice");
    f.cur = 0;
    next_ = {nullptr, nullptr, 1, true};
    return true;
  }
  if (n == 5 && memcmp(s, "value", 5) == 0) {
    if (!f.ut)
      return fail_here(at, "an any's \"type\" must come before its \"value\"");
    if (f.cur == 1)
      return fail_here(at, "\"value\" given twice");
    f.cur = 1;
    // Saved before orb_nest_any changes the count; EndObject puts it back once the value is
    // complete.
    f.outer = nesting_;
    if (any->_type->rec->size != 0 && !orb_nest_any(&nesting_, any->_type))
      return fail_here(at, "anys nested too deeply");
    // The memory is hung on the any before it is filled, so a failure halfway through the value
    // leaves it owned by the any.
    any->_value = memory_alloc_values(any->_type, 1, true);
    if (!any->_value)
      return out_of_memory();
    // The value inside an any counts its JSON depth afresh: nesting_ bounds the whole.
    next_ = {orb_unalias(any->_type), static_cast<char *>(any->_value), 1};
    return true;
  }
  return fail_here(at, "no such member of an any: " + std::string(s, n));
}

bool JsonReader::Key(const char *s, rapidjson::SizeType n, bool)
{
  mark();
  Frame &f = stack_.back();
  bool ok = false;
  switch (f.kind) {
  case Kind::kStruct:
    ok = struct_key(f, s, n);
    break;
  case Kind::kUnion:
    ok = union_key(f, s, n);
    break;
  case Kind::kAny:
    ok = any_key(f, s, n);
    break;
  // Unreachable from the parser, which gives keys only inside objects.
  case Kind::kSequence:
  case Kind::kArray:
    break;
  }
  return ok;
}

bool JsonReader::union_end(Frame &f)
{
  const TypeCodeRecord *r = f.ut->rec;
  if (!f.disc_given && !f.member_given)
    return fail_here(f.start, "missing \"$discriminator\"");
  // An open member has several labels or is the default one, so its name alone cannot fix the
  // discriminator's value.
  if (!f.disc_given && f.open)
    return fail_here(f.start, std::string("the member alone does not select the discriminator: ") +
                                  orb_or_empty(r->subnames[f.sel]));
  // A discriminator that selects no member is complete by itself; one that selects a member needs
  // it.
  if (!f.member_given && f.sel >= 0)
    return fail_here(f.start, std::string("missing member ") + orb_or_empty(r->subnames[f.sel]));
  return true;
}

bool JsonReader::EndObject(rapidjson::SizeType)
{
  mark(1);
  Frame &f = stack_.back();
  switch (f.kind) {
  case Kind::kStruct: {
    const TypeCodeRecord *r = f.ut->rec;
    // Each accepted key counts a different member, so f.n equal to sub_parts proves that none is
    // missing and the scan is skipped.
    if (f.n < r->sub_parts) {
      for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
        if (!seen(f, i))
          return fail_here(f.start, std::string("missing member ") + orb_or_empty(r->subnames[i]));
      }
    }
    // Inner structs have closed by now, so this struct's entries are the last in seen_, and
    // cutting back to f.seen leaves those of the outer structs intact.
    if (r->sub_parts > 64)
      seen_.resize(f.seen);
    break;
  }
  case Kind::kUnion:
    if (!union_end(f))
      return false;
    break;
  case Kind::kAny:
    if (!f.ut)
      return fail_here(f.start, "missing \"type\"");
    // f.cur is 1 only if "value" was given, and only then does f.outer hold a saved count.
    if (f.cur == 1)
      nesting_ = f.outer;
    break;
  case Kind::kSequence:
  case Kind::kArray:
    break;
  }
  stack_.pop_back();
  return done();
}

bool JsonReader::StartArray()
{
  mark(1);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  if (ut->rec->kind == CORBA_tk_array) {
    char *val = t.val;
    Frame &f = push(Kind::kArray, ut, val, t.depth);
    f.pos = val;
    f.elem = ut->rec->subtypes[0];
    f.ue = orb_unalias(f.elem);
  } else if (ut->rec->kind == CORBA_tk_sequence) {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(t.val);
    Frame &f = push(Kind::kSequence, ut, t.val, t.depth);
    // begin_slow counts recursion at the first element, so the count from before it is kept here
    // for EndArray.
    f.outer = nesting_;
    f.elem = ut->rec->subtypes[0];
    f.ue = orb_unalias(f.elem);
    seq->_maximum = ut->rec->length;
    seq->_release = CORBA_TRUE;
  } else {
    return fail(expected(ut));
  }
  return true;
}

bool JsonReader::EndArray(rapidjson::SizeType)
{
  mark(1);
  Frame &f = stack_.back();
  // Too many elements are refused in begin_slow as they arrive, but too few show only here. A
  // sequence may end at any count, including none.
  if (f.kind == Kind::kArray && f.n != f.ut->rec->length)
    return fail_here(at_, "fewer elements than the array's length");
  if (f.kind == Kind::kSequence)
    nesting_ = f.outer;
  stack_.pop_back();
  return done();
}

} // namespace json_read
