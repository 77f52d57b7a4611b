// A generic walk over a value whose type the program does not know when it is compiled: every
// leaf (of structs, sequences, arrays and unions alike) is reached through components alone and
// printed with its path; then leaves found by their paths are changed through their components,
// which write into the value they belong to: a sequence element, a string member, and a union's
// discriminator, which switches its member.
#include <cstdio>
#include <string>

#include "nuvak/dynamic-any.hpp"

using namespace nuvak;

// The name of component i of d, d standing at it: a member's name for a struct, an exception or
// a union (its discriminator is "_d"), an index for a sequence or an array.
static std::string step_name(const DynAny &d, CORBA_long i)
{
  const CORBA_TCKind kind = d.type().unaliased().kind();
  if (kind == CORBA_tk_struct || kind == CORBA_tk_except)
    return "." + d.as<DynStruct>().current_member_name();
  if (kind == CORBA_tk_union)
    return i == 0 ? "._d" : "." + d.as<DynUnion>().member_name();
  return "[" + std::to_string(i) + "]";
}

// Prints every leaf below d with its path. Only the component operations are used, so the walk
// serves every constructed kind alike.
static void walk(DynAny d, const std::string &path)
{
  const CORBA_unsigned_long n = d.size();
  if (n == 0) {
    std::printf("  %-28s %s\n", path.c_str(), d.to_any().to_string().c_str());
    return;
  }
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    d.seek(static_cast<CORBA_long>(i));
    const std::string name = step_name(d, static_cast<CORBA_long>(i));
    walk(d.current_component(), path + name);
  }
}

// The component at path below d, or an empty handle. The handles of the components on the way
// go as the search moves on: the one returned keeps the whole tree alive by itself.
static DynAny find(DynAny d, const std::string &path)
{
  if (path.empty())
    return d;
  const CORBA_unsigned_long n = d.size();
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    d.seek(static_cast<CORBA_long>(i));
    const std::string name = step_name(d, static_cast<CORBA_long>(i));
    if (path.compare(0, name.size(), name) == 0 &&
        (path.size() == name.size() || path[name.size()] == '.' || path[name.size()] == '['))
      return find(d.current_component(), path.substr(name.size()));
  }
  return DynAny();
}

int main()
{
  TypeCode point =
      tc::struct_("IDL:walk/Point:1.0", "Point", {{"x", tc::long_()}, {"y", tc::long_()}});
  TypeCode shape = tc::union_("IDL:walk/Shape:1.0", "Shape", tc::long_(),
                              {{1, "radius", tc::double_()}, {2, "corner", point}});
  TypeCode drawing = tc::struct_("IDL:walk/Drawing:1.0", "Drawing",
                                 {{"title", tc::string()},
                                  {"path", tc::sequence(point)},
                                  {"origin", tc::array(tc::long_(), 2)},
                                  {"shape", shape}});
  Any value =
      Any::from_string(drawing, "{ title: \"sketch\", path: [{ x: 1, y: 2 }, { x: 3, y: 4 }], "
                                "origin: [5, 6], shape: { _d: 2, corner: { x: 7, y: 8 } } }");

  DynAny top = DynAny::create(value);
  std::printf("Every leaf of the value:\n");
  walk(top, "drawing");

  // The leaf is found with every handle on the way gone; writing through it changes the value
  // that top holds.
  DynAny leaf = find(top, ".path[1].y");
  if (!leaf) {
    std::printf("no leaf at .path[1].y\n");
    return 1;
  }
  leaf.insert(std::int32_t{40});
  std::printf("\nAfter setting .path[1].y through its component:\n");
  walk(top, "drawing");

  // A whole member replaced through its component: the parent sees the new value.
  DynAny title = find(top, ".title");
  title.from_any(Any::from_string(tc::string(), "\"final\""));

  // The union's discriminator written through its component selects another member, which
  // starts at its default value; the walk then finds the new member by its name.
  find(top, ".shape._d").insert(std::int32_t{1});
  DynAny radius = find(top, ".shape.radius");
  if (!radius) {
    std::printf("no leaf at .shape.radius\n");
    return 1;
  }
  radius.insert(2.5);
  std::printf("\nThe value now:\n%s\n", top.to_any().to_string(2).c_str());
}
