// The IDL preprocessor's one pass over the files: the lines of each file read (whitespace and
// comments skipped, directives handed to idl/directive.cpp, the rest to the lexer of
// idl/lex.cpp), the files read and included by the search path, and the chain of includes
// errors name. Written by hand rather than over a C preprocessor library so that it reads from
// memory, keeps no global state (two parses may run at once) and names IDL places itself.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "idl/preprocess.h"

bool idl_read_file(const std::string &path, bool regular_only, std::string &out)
{
  // Read in pieces up to the limit: a device or a pipe has no size, and a file of /proc gives
  // more than its size says, so a regular file is refused once it gives more than its size.
  size_t limit = kIdlMaxFileBytes;
  struct stat st;
  if (regular_only) {
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return false;
    limit = std::min(limit, static_cast<size_t>(st.st_size));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::string text;
  char piece[65536];
  while (in) {
    in.read(piece, sizeof piece);
    text.append(piece, static_cast<size_t>(in.gcount()));
    if (text.size() > limit)
      return false;
  }
  if (in.bad())
    return false;
  out = std::move(text);
  return true;
}

namespace idlpp {

void Preprocessor::run_file(uint32_t index, int depth)
{
  Cursor c;
  c.text = &files_[index].text;
  c.file = index;
  std::vector<Conditional> conds;
  bool line_start = true;
  while (!c.done()) {
    const bool active = conds.empty() || conds.back().active;
    char ch = c.peek();
    if (ch == '\n') {
      c.pos++;
      c.newline();
      line_start = true;
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
      c.pos++;
      continue;
    }
    if (ch == '/' && c.peek(1) == '/') {
      while (!c.done() && c.peek() != '\n')
        c.pos++;
      continue;
    }
    if (ch == '/' && c.peek(1) == '*') {
      skip_block_comment(c);
      continue;
    }
    if (line_start && ch == '#') {
      directive(c, conds, depth);
      c.text = &files_[index].text; // an include may have moved the file table
      line_start = true;
      continue;
    }
    line_start = false;
    if (!active) {
      if (ch == '"' || ch == '\'') {
        // A quoted text may hold what looks like a comment; it ends at its line's end at most.
        c.pos++;
        while (!c.done() && c.peek() != ch && c.peek() != '\n')
          c.pos += c.peek() == '\\' ? 2 : 1;
        if (c.peek() == ch)
          c.pos++;
      } else {
        c.pos++;
      }
      continue;
    }
    lex_token(c, 0, nullptr);
  }
  if (!conds.empty())
    fail(conds.back().place, "#if without its #endif");
}

void Preprocessor::skip_block_comment(Cursor &c)
{
  const IdlPlace at = c.place();
  c.pos += 2;
  for (;;) {
    if (c.done())
      fail(at, "comment without its end");
    if (c.peek() == '*' && c.peek(1) == '/') {
      c.pos += 2;
      return;
    }
    if (c.peek() == '\n') {
      c.pos++;
      c.newline();
    } else {
      c.pos++;
    }
  }
}

void Preprocessor::include(const std::string &arg, const IdlPlace &at, uint32_t from, int depth)
{
  if (arg.size() < 2 ||
      !((arg[0] == '"' && arg.back() == '"') || (arg[0] == '<' && arg.back() == '>')))
    fail(at, "#include expects \"FILE\" or <FILE>");
  const std::string name = arg.substr(1, arg.size() - 2);
  if (depth + 1 >= kMaxIncludeDepth)
    fail(at, "includes nested too deeply");
  std::vector<std::string> candidates;
  if (!name.empty() && name[0] == '/') {
    candidates.push_back(name);
  } else {
    if (arg[0] == '"')
      candidates.push_back(files_[from].folder + "/" + name);
    for (const std::string &dir : options_.include_dirs)
      candidates.push_back(dir + "/" + name);
  }
  IdlFile file;
  bool found = false;
  for (const std::string &path : candidates) {
    auto cached = cache_.find(path);
    if (cached != cache_.end()) {
      file.text = cached->second;
      found = true;
    } else if (idl_read_file(path, true, file.text)) {
      bytes_read_ += file.text.size();
      cache_[path] = file.text;
      found = true;
    }
    if (found) {
      file.name = path;
      file.folder = folder_of(path);
      break;
    }
  }
  if (!found)
    fail(at, "cannot open include file \"" + name + "\"");
  file.includer = static_cast<int32_t>(from);
  file.include_line = at.line;
  // A file may be included again and again, each time read anew, but not so often that the
  // includes read far more than the files hold: a file that includes itself twice would
  // otherwise be read 2^64 times.
  included_bytes_ += file.text.size();
  if (included_bytes_ > (1u << 20) + kIncludedBytesPerByte * bytes_read_)
    fail(at, "files included too many times");
  files_.push_back(std::move(file));
  const auto index = static_cast<uint32_t>(files_.size() - 1);
  emit(IdlTok::kFileEnter, {index, 1, 1}, files_[index].name);
  run_file(index, depth + 1);
  emit(IdlTok::kFileExit, at, std::string());
}

} // namespace idlpp

void idl_preprocess(std::vector<IdlFile> &files, const IdlOptions &options,
                    std::vector<IdlToken> &tokens)
{
  idlpp::Preprocessor(files, options, tokens).run();
}

std::string idl_describe_chain(const std::vector<IdlFile> &files, const IdlPlace &place)
{
  std::string chain;
  if (place.file >= files.size())
    return chain;
  // Innermost first: "in file included from A.idl:3, from B.idl:7".
  int32_t at = static_cast<int32_t>(place.file);
  while (files[at].includer >= 0) {
    chain += chain.empty() ? " (in file included from " : ", from ";
    chain += files[files[at].includer].name + ":" + std::to_string(files[at].include_line);
    at = files[at].includer;
  }
  if (!chain.empty())
    chain += ")";
  return chain;
}
