// Writes a sample value of each type of recursive.idl as the peer ORB encodes it, one line each:
// the type's scoped name, then the value alone (no TypeCode) as a CDR encapsulation in hex. Built
// by regenerate.sh against that file's stubs; the values are those tests/idl/idl_recursive_test.cc
// expects.
#include <cstdio>

#include "recursive.hh"

namespace {

template <typename T> void write(const char *name, const T &value)
{
  cdrEncapsulationStream s;
  value >>= s;
  const auto *bytes = static_cast<const unsigned char *>(s.bufPtr());
  std::printf("%s ", name);
  for (CORBA::ULong i = 0; i < s.bufSize(); i++)
    std::printf("%02x", bytes[i]);
  std::printf("\n");
}

Rec::Node node(const char *name, CORBA::ULong children)
{
  Rec::Node n;
  n.name = name;
  n.children.length(children);
  return n;
}

} // namespace

int main(int argc, char **argv)
{
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);

  // { name: "root", children: [{ name: "a", children: [] }, { name: "b", children: [{ name:
  // "c", children: [] }] }] }
  Rec::Node root = node("root", 2);
  root.children[0] = node("a", 0);
  root.children[1] = node("b", 1);
  root.children[1].children[0] = node("c", 0);
  write("Rec::Node", root);

  Rec::Nodes nodes;
  nodes.length(2);
  nodes[0] = node("x", 0);
  nodes[1] = root;
  write("Rec::Nodes", nodes);

  // { _d: 2, args: [{ _d: 1, value: 7 }, { _d: 2, args: [{ _d: 9, symbol: "pi" }] }] }
  Rec::Exprs inner;
  inner.length(1);
  inner[0].symbol("pi");
  inner[0]._d(9);
  Rec::Exprs args;
  args.length(2);
  args[0].value(7);
  args[1].args(inner);
  Rec::Expr expr;
  expr.args(args);
  write("Rec::Expr", expr);

  // { title: "eng", boss: { name: "ada", heads: [{ title: "board", boss: { name: "", heads: [] },
  // staff: [], subs: [] }] }, staff: [{ name: "bob", heads: [] }], subs: [] }
  Rec::Dept dept;
  dept.title = "eng";
  dept.boss.name = "ada";
  dept.boss.heads.length(1);
  dept.boss.heads[0].title = "board";
  dept.boss.heads[0].boss.name = "";
  dept.staff.length(1);
  dept.staff[0].name = "bob";
  write("Rec::Dept", dept);
  write("Rec::Dept::Person", dept.boss);
  write("Rec::Depts", dept.boss.heads);

  // { v: 1, kids: [{ v: 2, kids: [] }, { v: 3, kids: [{ v: 4, kids: [] }] }] }
  Rec::Tree tree;
  tree.v = 1;
  tree.kids.length(2);
  tree.kids[0].v = 2;
  tree.kids[1].v = 3;
  tree.kids[1].kids.length(1);
  tree.kids[1].kids[0].v = 4;
  write("Rec::Tree", tree);

  Use::Forest forest;
  forest.first = root;
  forest.rest = nodes;
  forest.formula = expr;
  forest.tree = tree;
  write("Use::Forest", forest);

  Use::Either either;
  either.unit(dept);
  write("Use::Either", either);

  orb->destroy();
  return 0;
}
