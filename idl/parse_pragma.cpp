// The IDL parser's pragmas: prefix, ID and version, applied where they stand to the names they
// name.
#include "idl/parse.h"

void IdlParser::pragma(const IdlToken &tok)
{
  const std::string &text = tok.text;
  size_t i = 0;
  auto word = [&]() {
    while (i < text.size() && text[i] == ' ')
      i++;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ')
      i++;
    return text.substr(start, i - start);
  };
  auto quoted = [&](std::string &out) {
    while (i < text.size() && text[i] == ' ')
      i++;
    if (i >= text.size() || text[i] != '"')
      return false;
    const size_t end = text.find('"', i + 1);
    if (end == std::string::npos)
      return false;
    // There are no escapes: the next quote ends the text. The cursor moves past it only on
    // success.
    out = text.substr(i + 1, end - i - 1);
    i = end + 1;
    return true;
  };
  const std::string kind = word();
  if (kind == "prefix") {
    std::string prefix;
    if (!quoted(prefix))
      fail(tok.place, "#pragma prefix expects a quoted prefix");
    // Only the top entry changes, so the prefix lapses when the enclosing scope or included file
    // ends.
    prefixes_.back() = {prefix, scope_depth_};
  } else if (kind == "ID" || kind == "version") {
    const std::string name = word();
    IdlDecl *d = lookup_text(name, tok.place);
    if (kind == "ID") {
      std::string id;
      if (!quoted(id) || id.empty())
        fail(tok.place, "#pragma ID expects a quoted repository id");
      d->explicit_id = id;
    } else {
      const std::string version = word();
      const size_t dot = version.find('.');
      // 1.2 passes; 1, .2, 1. and 1.x are refused.
      if (dot == std::string::npos || dot == 0 || dot + 1 == version.size() ||
          version.find_first_not_of("0123456789.") != std::string::npos)
        fail(tok.place, "#pragma version expects MAJOR.MINOR");
      d->version = version;
    }
  }
  // Other pragmas belong to other compilers and are passed over.
}

IdlDecl *IdlParser::lookup_text(const std::string &name, const IdlPlace &place)
{
  std::vector<std::string> parts;
  bool absolute = name.rfind("::", 0) == 0;
  size_t start = absolute ? 2 : 0;
  for (;;) {
    const size_t sep = name.find("::", start);
    parts.push_back(name.substr(start, sep == std::string::npos ? sep : sep - start));
    if (sep == std::string::npos)
      break;
    start = sep + 2;
  }
  IdlDecl *d = nullptr;
  if (absolute)
    d = find_in(&root_, parts[0]);
  else
    for (IdlDecl *s = current_; s && !d; s = s->scope)
      d = find_in(s, parts[0]);
  // Only the first part is searched outward from current_. For M::T the nearest M decides: if it
  // has no T, an M further out is not tried.
  for (size_t k = 1; d && k < parts.size(); k++)
    d = find_in(d, parts[k]);
  if (!d || d == &typecode_marker_)
    fail(place, "'" + name + "' is not declared");
  return d;
}
