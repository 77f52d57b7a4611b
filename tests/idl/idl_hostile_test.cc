// IDL crafted to make the front end crash or take time and memory far past its size: macros
// that double, includes that double, inheritance with exponentially many paths, markers where
// the parser looks back at tokens. Each parse must end at once, with a repository or an
// IDLError. The inputs are in tests/data/hostile/*.idl; the include trees are built here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "nuvak/idl.h"
#include "support/support.h"

namespace {

// Against a blow-up exponential in the input: each parse here takes milliseconds once bounded,
// while the unbounded work is 2^40 steps or more.
constexpr double kGuardSeconds = 5;

class Stopwatch {
public:
  double seconds() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct HostileCase {
  const char *name;
  const char *file;    // in tests/data/hostile/
  const char *message; // contained in the IDLError's message; null: the parse succeeds
};

class IdlHostile : public ::testing::TestWithParam<HostileCase> {
protected:
  void SetUp() override
  {
    CORBA_exception_init(&ev);
  }
  void TearDown() override
  {
    Nuvak_IDL_free(repo);
    CORBA_exception_free(&ev);
  }
  std::string message() const
  {
    if (ev._major != CORBA_USER_EXCEPTION || std::string(ev._id) != ex_Nuvak_IDLError)
      return ev._id ? ev._id : "no exception";
    return static_cast<const Nuvak_IDLError *>(ev._value)->message;
  }

  CORBA_Environment ev;
  Nuvak_IDL_Repository repo = nullptr;
};

TEST_P(IdlHostile, EndsAtOnce)
{
  const std::string path = std::string(NUVAK_TEST_DATA_DIR) + "/hostile/" + GetParam().file;
  Stopwatch clock;
  repo = Nuvak_IDL_parse_file(path.c_str(), nullptr, &ev);
  EXPECT_LT(clock.seconds(), kGuardSeconds);
  if (!GetParam().message) {
    ASSERT_NE(repo, nullptr) << message();
    return;
  }
  ASSERT_EQ(repo, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_IDLError);
  EXPECT_NE(message().find(GetParam().message), std::string::npos) << message();
  EXPECT_GT(static_cast<const Nuvak_IDLError *>(ev._value)->line, 0u);
}

const HostileCase kHostile[] = {
    {"empty_macros_doubling", "empty_macros.idl", "macros expand too many times"},
    {"conditional_macros_doubling", "if_macros.idl", "macros give too many tokens"},
    {"inheritance_with_2_40_paths", "inherits_twice.idl", nullptr},
    {"pragma_before_a_member_type_name", "struct_after_pragma.idl", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, IdlHostile, ::testing::ValuesIn(kHostile),
                         [](const auto &info) { return std::string(info.param.name); });

// A name from the outer scope and the bases' operations are found through the lattice.
TEST_F(IdlHostile, InheritanceLatticeIsSearchedOncePerBase)
{
  const std::string path = std::string(NUVAK_TEST_DATA_DIR) + "/hostile/inherits_twice.idl";
  repo = Nuvak_IDL_parse_file(path.c_str(), nullptr, &ev);
  ASSERT_NE(repo, nullptr) << message();
  for (const char *name : {"g", "f"}) {
    Nuvak_IDL_Operation *op = Nuvak_IDL_operation(repo, "J", name, &ev);
    ASSERT_NE(op, nullptr) << name;
    CORBA_free(op);
  }
}

// An operation is found however far up the bases it stands, and no interface holds a copy of
// each one it inherits (which would make a chain of n interfaces hold n^2 / 2 records).
TEST_F(IdlHostile, InheritedOperationsAreFoundAtAnyDepth)
{
  std::string text = "interface I0 { void f0(); };\n";
  for (int i = 1; i < 300; i++)
    text += "interface I" + std::to_string(i) + " : I" + std::to_string(i - 1) + " { void f" +
            std::to_string(i) + "(); };\n";
  repo = Nuvak_IDL_parse_string(text.c_str(), nullptr, nullptr, &ev);
  ASSERT_NE(repo, nullptr) << message();
  for (const char *name : {"f0", "f150", "f299"}) {
    Nuvak_IDL_Operation *op = Nuvak_IDL_operation(repo, "I299", name, &ev);
    ASSERT_NE(op, nullptr) << name;
    EXPECT_STREQ(op->name, name);
    CORBA_free(op);
  }
  EXPECT_EQ(Nuvak_IDL_operation(repo, "I0", "f1", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// A prefix or scope written once and repeated in each declaration's name or id: 1,000
// declarations under a prefix of 100,000 bytes would hold 100 MB of ids, five times over.
TEST_F(IdlHostile, NamesAndIdsAreBoundedByTheInput)
{
  std::string structs;
  for (int i = 0; i < 1000; i++)
    structs += "struct S" + std::to_string(i) + " { long a; };\n";
  const std::string prefix(100000, 'p');
  const struct {
    const char *name;
    std::string text;
    const char *message;
  } cases[] = {
      {"pragma_prefix", "#pragma prefix \"" + prefix + "\"\n" + structs, "names and prefixes"},
      {"typeprefix", "module M {\n" + structs + "};\ntypeprefix M \"" + prefix + "\";\n",
       "repository ids"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    repo = Nuvak_IDL_parse_string(c.text.c_str(), nullptr, nullptr, &ev);
    EXPECT_EQ(repo, nullptr);
    ASSERT_RAISED(ev, ex_Nuvak_IDLError);
    EXPECT_NE(message().find(c.message), std::string::npos) << message();
    CORBA_exception_free(&ev);
  }
}

// Every id Nuvak_IDL_type_ids gives is looked up, one that starts like a scoped name too.
TEST_F(IdlHostile, AnIdOfAnyFormIsLookedUp)
{
  repo = Nuvak_IDL_parse_string("struct S { long a; };\n#pragma ID S \"::odd\"\n", nullptr, nullptr,
                                &ev);
  ASSERT_NE(repo, nullptr) << message();
  CORBA_TypeCode tc = Nuvak_IDL_lookup(repo, "::odd", &ev);
  ASSERT_NE(tc, nullptr);
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), &ev);
}

TEST_F(IdlHostile, TypeDeclaredAfterAPragmaIsTheMembersType)
{
  const std::string path = std::string(NUVAK_TEST_DATA_DIR) + "/hostile/struct_after_pragma.idl";
  repo = Nuvak_IDL_parse_file(path.c_str(), nullptr, &ev);
  ASSERT_NE(repo, nullptr) << message();
  CORBA_TypeCode t = Nuvak_IDL_lookup(repo, "T", &ev);
  ASSERT_NE(t, nullptr);
  CORBA_TypeCode member = CORBA_TypeCode_member_type(t, 0, &ev);
  ASSERT_NE(member, nullptr);
  CORBA_char *id = CORBA_TypeCode_id(member, &ev);
  EXPECT_STREQ(id, "IDL:p/S:1.0");
  CORBA_free(id);
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(member), &ev);
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(t), &ev);
}

// Files t1 ... t40, each including the next twice (2^40 reads of t40), and one including a file
// of /proc, whose size says nothing of what it gives.
TEST_F(IdlHostile, IncludesAreBounded)
{
  char dir_template[] = "/tmp/nuvak-idl-hostile-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  for (int i = 1; i < 40; i++)
    std::ofstream(dir + "/t" + std::to_string(i) + ".idl")
        << "#include \"t" << i + 1 << ".idl\"\n#include \"t" << i + 1 << ".idl\"\n";
  std::ofstream(dir + "/t40.idl") << "// the last\n";
  std::ofstream(dir + "/proc.idl") << "#include \"/proc/self/pagemap\"\n";

  Stopwatch clock;
  repo = Nuvak_IDL_parse_file((dir + "/t1.idl").c_str(), nullptr, &ev);
  EXPECT_LT(clock.seconds(), kGuardSeconds);
  EXPECT_EQ(repo, nullptr);
  EXPECT_RAISED(ev, ex_Nuvak_IDLError);
  CORBA_exception_free(&ev);

  repo = Nuvak_IDL_parse_file((dir + "/proc.idl").c_str(), nullptr, &ev);
  EXPECT_EQ(repo, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_IDLError);
  EXPECT_NE(message().find("cannot open include file"), std::string::npos) << message();
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

} // namespace
