// The checker run in-process: an outside resource loader in place of the
// library's, and the counting allocator behind the memory limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "xml_compat.h"
#include "xmlcheck.h"

namespace xmlcheck::test {
namespace {

// What the outside loader was asked for, and where the virtual DTD lives.
std::vector<std::string> gRequests;
std::string gRealDtd;

xmlParserErrors mappingLoader(void *ctxt, const char *url, const char *publicId, xmlResourceType type,
                              xmlParserInputFlags flags, xmlParserInputPtr *out) {
  (void)publicId;
  (void)type;
  // The checker hands the loader no context, so the loader can reach its test data only through
  // the globals above.
  EXPECT_EQ(ctxt, nullptr);
  // Recorded before any mapping, so the list holds the URL as the library asked for it and not the
  // file that was served. A null URL is stored as text, since a string cannot be built from it.
  gRequests.push_back(url != nullptr ? url : "(null)");
  std::string name = url != nullptr ? url : "";
  // The URL arrives already resolved against the document's directory, so only its ending is
  // compared. The size test comes first because the unsigned subtraction would wrap for a name
  // shorter than the eleven characters of virtual.dtd.
  if (name.size() >= 11 && name.compare(name.size() - 11, 11, "virtual.dtd") == 0) {
    return xmlNewInputFromUrl(gRealDtd.c_str(), flags, out);
  }
  return xmlNewInputFromUrl(url, flags, out);
}

struct Outcome {
  int status;
  std::string err;
};

// The arguments are taken by value because argv needs writable strings. The program name must be
// inserted before any pointer is taken, since the insertion may move the strings. The closing null
// pointer is not part of the count passed on.
Outcome runChecker(std::vector<std::string> args, xmlResourceLoader loader) {
  args.insert(args.begin(), "xmlcheck");
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  FILE *err = tmpfile();
  int status = xmlcheckRun(static_cast<int>(args.size()), argv.data(), err, loader);
  std::string text;
  // The checker leaves the position at the end of what it wrote, so reading has to start with a
  // rewind.
  rewind(err);
  for (int c; (c = fgetc(err)) != EOF;) text += static_cast<char>(c);
  fclose(err);
  return {status, text};
}

// Two requests are expected, first the document and then its DTD. The trace names virtual.dtd, the
// URL asked for, although the text came from real.dtd; status 0 shows that the served declaration
// was really used for validation.
TEST(XmlcheckInProcessTest, OutsideLoaderServesEveryResource) {
  tlx::test::TempDir dir;
  gRealDtd = (dir / "real.dtd").string();
  tlx::test::write_file(gRealDtd, "<!ELEMENT doc (#PCDATA)>\n");
  std::string doc = (dir / "d.xml").string();
  tlx::test::write_file(doc, "<!DOCTYPE doc SYSTEM \"virtual.dtd\"><doc>t</doc>");
  gRequests.clear();
  Outcome r = runChecker({"--noout", "--valid", "--load-trace", doc}, mappingLoader);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(gRequests.size(), 2u);
  EXPECT_EQ(gRequests[0], doc);
  EXPECT_EQ(gRequests[1], (dir / "virtual.dtd").string());
  EXPECT_EQ(r.err, "Loaded URL=\"" + doc + "\" ID=\"(null)\"\nLoaded URL=\"" + (dir / "virtual.dtd").string() +
                       "\" ID=\"(null)\"\n");

  // Without the outside loader the virtual DTD does not exist.
  Outcome plain = runChecker({"--noout", "--valid", doc}, nullptr);
  EXPECT_EQ(plain.status, 3);
}

// The balance goes from before to before + 10 with blocks of 10 and 0 bytes, to before + 100 when
// the first grows, and back to before once both are freed. An empty request still yields a block
// that has to be freed, and null is accepted by both memSize and memFree.
TEST(XmlcheckInProcessTest, CountingAllocatorKnowsEveryBlockSize) {
  size_t before = xmlcompat::memUsed();
  void *a = xmlcompat::memMalloc(10);
  void *b = xmlcompat::memMalloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(xmlcompat::memSize(a), 10u);
  EXPECT_EQ(xmlcompat::memSize(b), 0u);
  EXPECT_EQ(xmlcompat::memSize(nullptr), 0u);
  EXPECT_EQ(xmlcompat::memUsed(), before + 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
  a = xmlcompat::memRealloc(a, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(xmlcompat::memSize(a), 100u);
  EXPECT_EQ(xmlcompat::memUsed(), before + 100);
  xmlcompat::memFree(a);
  xmlcompat::memFree(b);
  xmlcompat::memFree(nullptr);
  EXPECT_EQ(xmlcompat::memUsed(), before);
  // Any bookkeeping bytes added to SIZE_MAX would wrap to a tiny size, so such a request must be
  // refused.
  EXPECT_EQ(xmlcompat::memMalloc(SIZE_MAX), nullptr);
}

}  // namespace
}  // namespace xmlcheck::test
