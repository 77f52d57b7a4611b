// The IDL files of Debian's omniorb-idl package against the peer ORB's IDL compiler: every file
// it accepts parses here with the same options, every file it refuses is refused with an IDLError
// naming a file and line, and every TypeCode its C++ stubs define is CORBA_TypeCode_equal to ours.
// tests/data/idl-golden/ holds what the peer gave (tests/idl/peer/regenerate.sh writes it):
// accepted.txt, refused.txt and one NAME.tc per accepted file, a line per TypeCode constant
// with its C++ name and its CDR encapsulation in hex.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nuvak/idl.h"
#include "support/support.h"

namespace {

const std::string kIdlDir = "/usr/share/idl/omniORB";
const std::string kGolden = std::string(NUVAK_TEST_DATA_DIR) + "/idl-golden/";

struct CorpusFile {
  std::string path; // relative to kIdlDir
  bool omniidl_macro = false;
};
// Printed by its path (googletest would otherwise print its bytes, padding included).
[[maybe_unused]] void PrintTo(const CorpusFile &f, std::ostream *os)
{
  *os << f.path;
}

std::vector<CorpusFile> read_list(const std::string &name)
{
  std::vector<CorpusFile> files;
  std::ifstream in(kGolden + name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    CorpusFile f;
    std::string flag;
    words >> f.path >> flag;
    f.omniidl_macro = flag == "-D__OMNIIDL__";
    if (!f.path.empty())
      files.push_back(f);
  }
  return files;
}

Nuvak_IDL_Repository parse_corpus_file(const CorpusFile &f, CORBA_Environment *ev)
{
  const std::string inc1 = "-I" + kIdlDir, inc2 = "-I" + kIdlDir + "/COS";
  std::vector<const char *> options = {inc1.c_str(), inc2.c_str()};
  if (f.omniidl_macro)
    options.push_back("-D__OMNIIDL__");
  options.push_back(nullptr);
  return Nuvak_IDL_parse_file((kIdlDir + "/" + f.path).c_str(), options.data(), ev);
}

std::string describe(CORBA_Environment &ev)
{
  if (ev._major == CORBA_USER_EXCEPTION && std::string(ev._id) == ex_Nuvak_IDLError) {
    const auto *err = static_cast<const Nuvak_IDLError *>(ev._value);
    return std::string(err->file) + ":" + std::to_string(err->line) + ":" +
           std::to_string(err->column) + ": " + err->message;
  }
  return ev._id ? ev._id : "no exception";
}

// The scoped name of a peer constant: CosNaming::_tc_Name is CosNaming::Name; a name the C++
// mapping escaped (_cxx_) is the IDL name again.
std::string scoped_of(const std::string &cxx)
{
  const size_t at = cxx.rfind("_tc_");
  std::string name = cxx.substr(0, at) + cxx.substr(at + 4);
  for (size_t k; (k = name.find("_cxx_")) != std::string::npos;)
    name.erase(k, 5);
  return name;
}

std::vector<CORBA_octet> from_hex(const std::string &hex)
{
  std::vector<CORBA_octet> bytes;
  for (size_t k = 0; k + 1 < hex.size(); k += 2)
    bytes.push_back(static_cast<CORBA_octet>(std::stoi(hex.substr(k, 2), nullptr, 16)));
  return bytes;
}

class IdlCorpus : public ::testing::TestWithParam<CorpusFile> {
protected:
  void SetUp() override
  {
    CORBA_exception_init(&ev);
    if (!std::ifstream(kIdlDir + "/orb.idl"))
      GTEST_FAIL() << kIdlDir << " is missing: scripts/deps.sh installs omniorb-idl";
  }
  void TearDown() override
  {
    CORBA_exception_free(&ev);
  }
  CORBA_Environment ev;
};

class IdlCorpusRefused : public IdlCorpus {};

TEST_P(IdlCorpus, ParsesWithTheTypeCodesOfThePeer)
{
  Nuvak_IDL_Repository repo = parse_corpus_file(GetParam(), &ev);
  ASSERT_NE(repo, nullptr) << describe(ev);
  const std::string base = GetParam().path.substr(GetParam().path.rfind('/') + 1);
  std::ifstream golden(kGolden + base.substr(0, base.size() - 4) + ".tc");
  ASSERT_TRUE(golden.good());
  std::string cxx, hex;
  while (golden >> cxx >> hex) {
    const std::string name = scoped_of(cxx);
    SCOPED_TRACE(name);
    std::vector<CORBA_octet> bytes = from_hex(hex);
    CORBA_sequence_octet data = {static_cast<CORBA_unsigned_long>(bytes.size()),
                                 static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                                 CORBA_FALSE};
    CORBA_any *theirs = Nuvak_cdr_decode_value(&data, TC_CORBA_TypeCode, &ev);
    ASSERT_NE(theirs, nullptr) << ev._id << " "
                               << (Nuvak_exception_detail(&ev) ? Nuvak_exception_detail(&ev) : "");
    CORBA_TypeCode their_tc = *static_cast<CORBA_TypeCode *>(theirs->_value);
    CORBA_TypeCode ours = Nuvak_IDL_lookup(repo, name.c_str(), &ev);
    if (!ours) {
      ADD_FAILURE() << "no TypeCode for " << name << ": " << ev._id << " "
                    << (Nuvak_exception_detail(&ev) ? Nuvak_exception_detail(&ev) : "");
      CORBA_exception_free(&ev);
    } else {
      EXPECT_TRUE(CORBA_TypeCode_equal(ours, their_tc, &ev))
          << "ours:   " << Nuvak_TypeCode_to_string(ours, &ev)
          << "\ntheirs: " << Nuvak_TypeCode_to_string(their_tc, &ev);
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(ours), nullptr);
    }
    CORBA_free(theirs);
  }
  Nuvak_IDL_free(repo);
}

TEST_P(IdlCorpusRefused, IsRefusedNamingFileAndLine)
{
  Nuvak_IDL_Repository repo = parse_corpus_file(GetParam(), &ev);
  EXPECT_EQ(repo, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_IDLError);
  const auto *err = static_cast<const Nuvak_IDLError *>(ev._value);
  EXPECT_NE(std::string(err->file), "");
  EXPECT_GT(err->line, 0u);
  Nuvak_IDL_free(repo);
}

std::string row_name(const ::testing::TestParamInfo<CorpusFile> &info)
{
  std::string name = info.param.path;
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Accepted, IdlCorpus, ::testing::ValuesIn(read_list("accepted.txt")),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Refused, IdlCorpusRefused, ::testing::ValuesIn(read_list("refused.txt")),
                         row_name);

} // namespace
